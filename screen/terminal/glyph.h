// What a code page 437 character is drawn with on a curses terminal.
#pragma once

#include <curses.h>

struct cell_glyph {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;  // A_ALTCHARSET: `ch` names a character of the line-drawing set
};

// The character's Unicode glyph where the locale's character set holds it (in a UTF-8 locale
// every one). Curses can write nothing else, and the rest would come out blank: lines, corners,
// blocks and the few symbols that the terminal's line-drawing set (terminfo acsc) holds are drawn
// from it, everything else as its nearest ASCII (cp437_ascii). Curses must be running.
cell_glyph terminal_glyph(int code, bool utf8);
