// What the editor's terminal adds to the shared decoder: its terminfo entry's own key strings,
// and Ctrl-C as F10.
#include "screen/terminal/keymap.h"

#include <gtest/gtest.h>

#include <string>

// term.h last: its capability macros would rewrite the names of anything after it.
#include <curses.h>
#include <term.h>

namespace {

int key_of(term_decoder& d, const std::string& bytes)
{
    term_decoder_feed(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    term_key_answer a = term_decoder_next(d, 0);
    if (a.key == TERM_NO_KEY && a.ask_again_at != TERM_NO_DEADLINE)
        a = term_decoder_next(d, a.ask_again_at);
    return a.key;
}

TEST(Keymap, TheTerminalsOwnKeyStringsWin)
{
    const struct {
        const char* term;
        const char* bytes;
        int key;
    } cases[] = {
        {"xterm-256color", "\033OF", TERM_KEY_END},  // kend, as the table has it
        {"xterm-256color", "\x03", TERM_KEY_F10},
        {"vt100", "\033Ox", TERM_KEY_F10},  // its entry names keypad 8 kf10
        // Entries that name the keypad's digits as its corners: the digits' own keys win.
        {"vt100", "\033Oq", TERM_KEY_END},    // keypad 1, named ka1
        {"mlterm", "\033Oq", TERM_KEY_END},   // keypad 1, named ka1
        {"mlterm", "\033Os", TERM_KEY_PGDN},  // keypad 3, named ka3
        {"mlterm", "\033Or", TERM_KEY_DOWN},  // keypad 2, named kb2
        {"mlterm", "\033Op", TERM_KEY_INS},   // keypad 0, named kc1
        {"mlterm", "\033On", TERM_KEY_DEL},   // keypad Del, named kc3
        {"mlterm", "\033Ow", TERM_KEY_HOME},
        {"mlterm", "\033Oy", TERM_KEY_PGUP},
        // Where the corners are named as the PC has them, the same keys.
        {"xterm-256color", "\033Ow", TERM_KEY_HOME},
        {"xterm-256color", "\033Os", TERM_KEY_PGDN},
        {"xterm-256color", "\033Ou", TERM_NO_KEY},
        // And a corner that is no keypad digit is the entry's own.
        {"xterm-256color", "\033OE", TERM_NO_KEY},
        {"vt100", "\x03", TERM_KEY_F10},
        {"linux", "\033\t", TERM_KEY_BACKTAB},  // kcbt, which no table entry has
        {"linux", "\033[[E", TERM_KEY_F5},
        {"rxvt-unicode-256color", "\033Ox", TERM_KEY_UP},  // not in its entry: the table's
        {"rxvt-unicode-256color", "\033[7~", TERM_KEY_HOME},
        {"dumb", "\x03", TERM_KEY_F10},  // no key strings at all
    };
    for (const auto& c : cases) {
        int err = 0;
        ASSERT_EQ(setupterm(c.term, 1, &err), OK) << c.term;
        term_decoder d;
        keymap_configure(d);
        del_curterm(cur_term);
        EXPECT_EQ(key_of(d, c.bytes), c.key) << c.term << " " << c.bytes + 1;
    }
}

}  // namespace
