// How an IBM text attribute byte looks on a curses terminal.
#pragma once

#include <curses.h>

struct cell_look {
    short pair = 0;           // curses colour pair; 0 is the terminal's own pair (white on black)
    attr_t attrs = A_NORMAL;  // bold, blink, underline, reverse
    bool hidden = false;      // draw a blank instead of the character
};

// IBM colour numbers (1 blue, 4 red) to ANSI ones (1 red, 4 blue): bits 0 and 2 trade places.
constexpr int ibm_to_ansi_colour(int ibm) { return (ibm & 2) | ((ibm & 1) << 2) | ((ibm & 4) >> 2); }

// The colour pair that holds ANSI foreground `fg` on background `bg`. Pairs 1-63 cover the
// combinations; white on black is pair 0, so black on black takes its number, 7.
short colour_pair_number(int fg, int bg);

// A colour terminal: the colours the PC showed, intensity as bold, blink as blink. White on black
// and black on white, the commonest, use the terminal's own pair (plain or reversed), which costs
// no colour changes on the line.
cell_look colour_look(int attr);

// A terminal without colours shows what the monochrome adapter made of the byte: invisible,
// underline, normal or reverse, with intensity and blink.
cell_look mono_look(int attr);

// How the cell under a thin cursor (the underline the program asks for) is drawn. Terminals draw
// such a cursor in the text colour of their own pair, which a light background hides (measured in
// VTE, rxvt-unicode, kitty, st and mlterm): there the cell's colours are swapped while the cursor
// stands on it, so that the cursor's cell shows by itself. Any other cell is drawn as it is.
cell_look cursor_look(cell_look look, int attr, bool colour);
