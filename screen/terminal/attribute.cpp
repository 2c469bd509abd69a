// IBM attribute bytes as curses draws them: colour pairs in ANSI order, the monochrome adapter's
// looks, and the cell under a thin cursor.
#include "screen/terminal/attribute.h"

short colour_pair_number(int fg, int bg)
{
    // Yellow (3) on blue (4) gives 4 * 8 + 3 = 35.
    int n = bg * 8 + fg;
    if (n == 0)
        n = 7;
    return static_cast<short>(n);
}

cell_look colour_look(int attr)
{
    cell_look look;
    int fg = ibm_to_ansi_colour(attr & 7);
    int bg = ibm_to_ansi_colour((attr >> 4) & 7);
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) {
        look.pair = 0;
    } else if (fg == COLOR_BLACK && bg == COLOR_WHITE) {
        look.pair = 0;
        look.attrs |= A_REVERSE;
    } else {
        look.pair = colour_pair_number(fg, bg);
    }
    if (attr & 0x08)
        look.attrs |= A_BOLD;
    if (attr & 0x80)
        look.attrs |= A_BLINK;
    return look;
}

cell_look mono_look(int attr)
{
    cell_look look;
    // The mask ignores intensity and blink, so 0x88 is as invisible as 0x00.
    if ((attr & 0x77) == 0x00) {
        look.hidden = true;
        return look;
    }
    if ((attr & 0x77) == 0x70)
        look.attrs |= A_REVERSE;
    else if ((attr & 0x07) == 0x01)
        look.attrs |= A_UNDERLINE;
    if (attr & 0x08)
        look.attrs |= A_BOLD;
    if (attr & 0x80)
        look.attrs |= A_BLINK;
    return look;
}

cell_look cursor_look(cell_look look, int attr, bool colour)
{
    // With colours the attribute byte decides, not A_REVERSE: 0x74 has a white background but is
    // drawn through its own pair, without reverse.
    const bool light_background = colour ? (attr & 0x70) == 0x70 : (look.attrs & A_REVERSE) != 0;
    // The toggle works both ways: 0x70 on a colour terminal loses its reverse, 0x74 gains one.
    if (light_background && !look.hidden)
        look.attrs ^= A_REVERSE;
    return look;
}
