// The underline cursor for each kind of entry and the user's own shape given back, a reported shape
// asked for again, and the fresh line where no alternate screen hides the program's screen.
#include "screen/terminal/giveback_bytes.h"

#include <unistd.h>

#include <gtest/gtest.h>

// term.h last: its capability macros would rewrite the names of anything after it.
#include <curses.h>
#include <term.h>

namespace {

struct shape_case {
    const char* name;
    const char* set_shape;
    const char* reset_shape;
    const char* request;
    const char* reset;
    const char* query;
};

const char* const QUERY = "\x1bP$q q\x1b\\";

// Ss and Se in the forms terminfo entries give them (infocmp -x).
const shape_case cases[] = {
    // DECSCUSR: the terminal is asked for its shape; the user's own shape back (0), not the
    // steady block of Se, where it does not say.
    {"xterm-256color", "\x1b[%p1%d q", "\x1b[2 q", "\x1b[3 q", "\x1b[0 q", QUERY},
    {"tmux-256color", "\x1b[%p1%d q", "\x1b[2 q", "\x1b[3 q", "\x1b[0 q", QUERY},
    {"foot", "\x1b[%p1%d q", nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    // These understand DECSCUSR; their entries do not say so.
    {"rxvt-unicode-256color", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    {"rxvt-unicode", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    {"xterm-kitty", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    {"mlterm", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    {"mlterm-256color", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q", QUERY},
    // A request of another kind: only with its own undoing, and nothing asked.
    {"other", "\x1b]50;CursorShape=%p1%d\x07", "\x1b]50;CursorShape=0\x07", "\x1b]50;CursorShape=3\x07",
     "\x1b]50;CursorShape=0\x07", ""},
    {"other", "\x1b]50;CursorShape=%p1%d\x07", nullptr, "", "", ""},
    // Nothing suggests a shape request is understood: nothing is sent.
    {"screen-256color", nullptr, nullptr, "", "", ""},
    {"screen", nullptr, nullptr, "", "", ""},
    {"linux", nullptr, nullptr, "", "", ""},
    {"vt100", nullptr, nullptr, "", "", ""},
    {"rxvt", nullptr, nullptr, "", "", ""},
    {"xterm", nullptr, nullptr, "", "", ""},
};

TEST(CursorShape, UnderlineWhereTheEntrySuggestsItAndTheUsersOwnShapeBack)
{
    for (const shape_case& c : cases) {
        const cursor_shape shape = underline_cursor(c.name, c.set_shape, c.reset_shape);
        EXPECT_EQ(shape.request, c.request) << c.name;
        EXPECT_EQ(shape.reset, c.reset) << c.name;
        EXPECT_EQ(shape.query, c.query) << c.name;
    }
}

TEST(CursorShape, TheReportedShapeIsAskedForAgain)
{
    EXPECT_EQ(cursor_shape_bytes(2), "\x1b[2 q");
    EXPECT_EQ(cursor_shape_bytes(1), "\x1b[0 q");  // the blinking block, as the terminal has it
    EXPECT_EQ(cursor_shape_bytes(0), "\x1b[0 q");
    EXPECT_EQ(cursor_shape_bytes(12), "\x1b[12 q");
}

struct fresh_line_case {
    const char* name;
    int rows;
    const char* bytes;
};

const fresh_line_case fresh_line_cases[] = {
    // No alternate screen: to the bottom row, then a new line.
    {"linux", 25, "\x1b[25;1H\r\n"},
    {"linux", 24, "\x1b[24;1H\r\n"},
    {"linux", 60, "\x1b[60;1H\r\n"},
    // The alternate screen takes the program's screen away: nothing.
    {"xterm-256color", 25, ""},
    {"tmux-256color", 24, ""},
    {"screen", 25, ""},
};

TEST(FreshLine, WhereNoAlternateScreenHidesTheProgramsScreen)
{
    for (const fresh_line_case& c : fresh_line_cases) {
        int error = 0;
        ASSERT_EQ(setupterm(c.name, STDOUT_FILENO, &error), OK) << c.name;
        EXPECT_EQ(fresh_line_bytes(c.rows), c.bytes) << c.name << " " << c.rows;
        del_curterm(cur_term);
    }
}

}  // namespace
