// Positioned text in the say colour, and boxes in the three styles, in a window or on the bare
// screen.
#include "forms/forms.h"
#include "forms/forms_internal.h"
#include "screen/screen.h"

using namespace forms_detail;

// Prints text and draws boxes at a given position, through the window layer's cursor and output
// calls. An attribute of ATTR_WINDOW is replaced by the say colour, taken from the current window
// or, with none open, from the global classes; other values are used as given. Text leaves the
// cursor after its last character, and a box after its last drawn cell.
void say(int row, int col, const char* text) { say_attr(row, col, text, ATTR_WINDOW); }

void say_attr(int row, int col, const char* text, int attr)
{
    win_set_cursor(row, col);
    if (attr == ATTR_WINDOW)
        attr = class_colour(CLASS_SAY);
    win_put_string(text, attr);
}

int draw_box(int top, int left, int bottom, int right, int style, int attr)
{
    if (style < 0 || style >= BOX_STYLES)
        return -1;  // no such row in the box table
    const std::uint8_t* chars = box_chars[style];
    win_set_cursor_follow(false);
    if (attr == ATTR_WINDOW)
        attr = class_colour(CLASS_SAY);
    auto put = [&](int role) { win_put_char(static_cast<signed char>(chars[role]), attr); };

    win_set_cursor(top, left);
    // Tested before the single column, so a box of one cell is drawn as a horizontal piece.
    if (top == bottom) {
        for (int c = left; c <= right; ++c)
            put(BOX_HORIZONTAL);
    } else if (left == right) {
        for (int r = top; r <= bottom; ++r) {
            win_set_cursor(r, left);
            put(BOX_VERTICAL);
        }
    } else {
        put(BOX_TOP_LEFT);
        for (int c = left + 1; c < right; ++c)
            put(BOX_HORIZONTAL);
        put(BOX_TOP_RIGHT);
        for (int r = top + 1; r < bottom; ++r) {
            win_set_cursor(r, left);
            put(BOX_VERTICAL);
            win_set_cursor(r, right);
            put(BOX_VERTICAL);
        }
        win_set_cursor(bottom, left);
        put(BOX_BOTTOM_LEFT);
        for (int c = left + 1; c < right; ++c)
            put(BOX_HORIZONTAL);
        put(BOX_BOTTOM_RIGHT);
    }
    win_set_cursor_follow(true);
    // Following was off while drawing, so this puts the cursor where the output ended: column 21
    // after a line from 10 to 20.
    win_set_cursor(g_screen.screen_row, g_screen.screen_col);
    return 0;
}
