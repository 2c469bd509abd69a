// Small helpers on window records shared by the window layer's own sources.
#pragma once

#include "screen/screen.h"

inline int border_width(const window_record& r) { return (r.flags & WIN_BORDER) != 0 ? 1 : 0; }
inline int inner_width(const window_record& r) { return r.right - r.left + 1 - 2 * border_width(r); }
inline int inner_height(const window_record& r)
{
    return r.bottom - r.top + 1 - 2 * border_width(r);
}

// A number that indexes window_table (0 to 50).
bool window_valid(int w);
// A window 1 to 50 with WIN_OPEN.
bool window_open(int w);
// Bring a cursor that has left the buffer back into it: past the last column to the next row,
// past the last row to row 0, and the reverse.
void normalise_cursor(window_record& r);
