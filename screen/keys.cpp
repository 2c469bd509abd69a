// key_get: the console byte stream as key values, and the window-move key.
#include "screen/screen_internal.h"

namespace {

int read_console_byte()
{
    const int byte = platform().read_byte();
    // No more input can ever come (a closed terminal): the run ends instead of waiting forever.
    if (byte == PLATFORM_INPUT_ENDED)
        throw screen_ending{screen_ending::cause::input_ended};
    return byte & 0xFF;
}

}  // namespace

int key_get()
{
    if (g_screen.key_pending != 0) {
        const int key = g_screen.key_pending;
        g_screen.key_pending = 0;
        return key;
    }
    for (;;) {
        while (!platform().key_ready()) {
        }
        int byte = read_console_byte();
        g_screen.key_extended = byte == 0 ? 1 : 0;
        if (g_screen.key_extended)
            byte = read_console_byte();
        const int key = byte + (g_screen.key_extended ? KEY_EXTENDED : 0);
        if (g_screen.open_count == 0 || key != g_screen.move_key)
            return key;
        // Windows do not move, fixed or not (no window is opened movable); the key is
        // dropped and the cursor put back where it was.
        const int w = g_screen.current_window;
        if (window_valid(w))
            win_set_cursor(g_screen.window_table[w].cur_row, g_screen.window_table[w].cur_col);
    }
}

void key_put_back(int key) { g_screen.key_pending = key; }

int key_set_move_key(int key)
{
    const int previous = g_screen.move_key;
    g_screen.move_key = key;
    return previous;
}
