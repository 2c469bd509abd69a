// The window layer's one state, and the start values a reset gives it: the colour table and the
// class colours.
#include <algorithm>

#include "screen/screen_internal.h"

namespace {

screen_state start_state()
{
    screen_state s;
    std::copy_n(&START_COLOUR_TABLE[0][0], COLOUR_ROWS * COLOUR_SLOTS, &s.window_colour_table[0][0]);
    s.global_class_colour[CLASS_GET_ACTIVE] = 0x70;
    s.global_class_colour[CLASS_GET] = 0x07;
    s.global_class_colour[CLASS_SAY] = 0x07;
    return s;
}

}  // namespace

screen_state g_screen = start_state();

// The assignment also frees the cell buffers owned by the old window records.
void screen_state_reset() { g_screen = start_state(); }
