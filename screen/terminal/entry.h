// What the terminal's entry (terminfo, for TERM) says the terminal can do.
#pragma once

// Whether the terminal can place the cursor anywhere (cup): a full-screen program needs that.
// True for a type without an entry, whose start then fails with its own words. Call it before
// curses starts.
bool terminal_places_cursor();

// The underline cursor for the terminal's entry (screen/terminal/giveback_bytes.h), known before
// curses starts; nothing for a type without an entry.
struct cursor_shape entry_underline_cursor();
