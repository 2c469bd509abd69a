#include "screen/terminal/entry.h"

#include "screen/terminal/giveback_bytes.h"

#include <unistd.h>

// term.h last: its capability macros would rewrite the names of anything after it.
#include <curses.h>
#include <term.h>

bool terminal_places_cursor()
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return true;
    const char* cup = tigetstr("cup");
    const bool places = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    return places;
}

cursor_shape entry_underline_cursor()
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return {};
    cursor_shape shape = terminal_underline_cursor();
    del_curterm(cur_term);
    return shape;
}
