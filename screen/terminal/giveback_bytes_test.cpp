#include "screen/terminal/giveback_bytes.h"

#include <gtest/gtest.h>

namespace {

struct shape_case {
    const char* name;
    const char* set_shape;
    const char* reset_shape;
    const char* request;
    const char* reset;
};

// Ss and Se in the forms terminfo entries give them (infocmp -x).
const shape_case cases[] = {
    // DECSCUSR: the user's own shape back (0), not the steady block of Se.
    {"xterm-256color", "\x1b[%p1%d q", "\x1b[2 q", "\x1b[3 q", "\x1b[0 q"},
    {"tmux-256color", "\x1b[%p1%d q", "\x1b[2 q", "\x1b[3 q", "\x1b[0 q"},
    {"foot", "\x1b[%p1%d q", nullptr, "\x1b[3 q", "\x1b[0 q"},
    // rxvt-unicode understands DECSCUSR; its entry does not say so.
    {"rxvt-unicode-256color", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q"},
    {"rxvt-unicode", nullptr, nullptr, "\x1b[3 q", "\x1b[0 q"},
    // A request of another kind: only with its own undoing.
    {"other", "\x1b]50;CursorShape=%p1%d\x07", "\x1b]50;CursorShape=0\x07", "\x1b]50;CursorShape=3\x07",
     "\x1b]50;CursorShape=0\x07"},
    {"other", "\x1b]50;CursorShape=%p1%d\x07", nullptr, "", ""},
    // Nothing suggests a shape request is understood: nothing is sent.
    {"screen-256color", nullptr, nullptr, "", ""},
    {"screen", nullptr, nullptr, "", ""},
    {"linux", nullptr, nullptr, "", ""},
    {"vt100", nullptr, nullptr, "", ""},
    {"rxvt", nullptr, nullptr, "", ""},
};

TEST(CursorShape, UnderlineWhereTheEntrySuggestsItAndTheUsersOwnShapeBack)
{
    for (const shape_case& c : cases) {
        const cursor_shape shape = underline_cursor(c.name, c.set_shape, c.reset_shape);
        EXPECT_EQ(shape.request, c.request) << c.name;
        EXPECT_EQ(shape.reset, c.reset) << c.name;
    }
}

}  // namespace
