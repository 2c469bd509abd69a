// The two ends of the screen system's life in a run.
#include <vector>

#include "screen/screen_internal.h"

namespace {

// Where the hardware cursor is left at the end of a run, column 0.
constexpr int END_CURSOR_ROW = 23;

}  // namespace

int video_init(int keep_screen)
{
    // Record 0 describes the whole screen; it is filled, never opened.
    win_init_record(0, 0, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, ' ', 0, nullptr, SCREEN_ROWS, SCREEN_COLS);
    window_record& full = g_screen.window_table[0];
    full.attr_border = 0;
    full.attr_text = ATTR_NORMAL;
    full.attr_say = g_screen.global_class_colour[CLASS_SAY];
    full.attr_get_active = g_screen.global_class_colour[CLASS_GET_ACTIVE];
    full.attr_get = g_screen.global_class_colour[CLASS_GET];
    full.attr_title = 0;

    video_apply(video_detect());
    if (keep_screen != 0)
        screen_capture();
    else
        win_clear();
    return screen_ending_pending() != nullptr ? -1 : 0;
}

void win_shutdown(int close_all)
{
    if (close_all == 1) {
        // Closing changes the stack, so work from a copy, top first.
        const std::vector<int> shown(g_screen.window_stack + 1, g_screen.window_stack + 1 + g_screen.stack_count);
        for (auto w = shown.rbegin(); w != shown.rend(); ++w)
            win_close(*w);
    }
    cursor_show(1);
    bios_set_cursor(END_CURSOR_ROW, 0);
}
