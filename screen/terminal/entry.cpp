// The terminal's entry read once, before curses starts: whether it can place the cursor, and the
// underline cursor its capabilities suggest.
#include "screen/terminal/entry.h"

#include <unistd.h>

// term.h last: its capability macros would rewrite the names of anything after it.
#include <curses.h>
#include <term.h>

terminal_entry entry_read()
{
    terminal_entry entry;
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return entry;
    const char* cup = tigetstr("cup");
    entry.places_cursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    entry.underline = terminal_underline_cursor();
    del_curterm(cur_term);
    return entry;
}
