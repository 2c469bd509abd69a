// key_get: the console byte stream as key values, and the window-move key.
#include "screen/screen_internal.h"

namespace {

// One byte of the console stream, or -1 once the run ends: the platform ended it while it waited
// (the size notice), or no more input can ever come (a closed terminal), which ends it here
// instead of waiting forever.
int read_console_byte()
{
    if (screen_ending_pending() != nullptr)
        return -1;
    const int byte = platform().read_byte();
    if (byte == PLATFORM_INPUT_ENDED) {
        screen_ending_record(screen_ending::cause::input_ended);
        return -1;
    }
    return byte & 0xFF;
}

}  // namespace

int key_get()
{
    // Once the run ends no key is read or handed back: nothing typed acts on a run that is over.
    if (screen_ending_pending() != nullptr)
        return KEY_RUN_ENDS;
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
        if (byte < 0)
            return KEY_RUN_ENDS;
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
