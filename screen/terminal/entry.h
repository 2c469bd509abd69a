// What the terminal's entry (terminfo, for TERM) says the terminal can do.
#pragma once

#include "screen/terminal/giveback_bytes.h"

// The entry's answers that the start needs before curses starts, read from it once.
struct terminal_entry {
    // Whether the terminal can place the cursor anywhere (cup): a full-screen program needs that.
    // True for a type without an entry, whose start then fails with its own words.
    bool places_cursor = true;
    // The underline cursor for the entry (screen/terminal/giveback_bytes.h); nothing for a type
    // without an entry.
    cursor_shape underline;
};

// Call it before curses starts.
terminal_entry entry_read();
