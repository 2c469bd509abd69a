// The decoder as the editor's terminal needs it: the entry's own key strings added over the table
// (the keypad's digits keep their own meaning), and Ctrl-C as F10.
#include "screen/terminal/keymap.h"

#include <cstring>

// term.h last: its capability macros would rewrite the names of anything after it.
#include <curses.h>
#include <term.h>

namespace {

// clang-format off
const struct {
    const char* capability;
    int key;
} terminfo_keys[] = {
    {"kcuu1", TERM_KEY_UP},    {"kcud1", TERM_KEY_DOWN}, {"kcub1", TERM_KEY_LEFT}, {"kcuf1", TERM_KEY_RIGHT},
    {"khome", TERM_KEY_HOME},  {"kend", TERM_KEY_END},   {"kich1", TERM_KEY_INS},  {"kdch1", TERM_KEY_DEL},
    {"kpp", TERM_KEY_PGUP},    {"knp", TERM_KEY_PGDN},
    {"kf1", TERM_KEY_F1},      {"kf2", TERM_KEY_F2},     {"kf3", TERM_KEY_F3},     {"kf4", TERM_KEY_F4},
    {"kf5", TERM_KEY_F5},      {"kf6", TERM_KEY_F6},     {"kf7", TERM_KEY_F7},     {"kf8", TERM_KEY_F8},
    {"kf9", TERM_KEY_F9},      {"kf10", TERM_KEY_F10},   {"kf11", TERM_KEY_F11},   {"kf12", TERM_KEY_F12},
    {"kcbt", TERM_KEY_BACKTAB}, {"kent", 13},
};

// The keypad's corners and centre, as a PC keypad gives them with NumLock off. Some entries
// (mlterm's, vt100's) give these names to the application keypad's digits, ESC O p to ESC O y,
// which mean the digits' own keys: there the digits' meaning wins.
const struct {
    const char* capability;
    int key;
} keypad_corners[] = {
    {"ka1", TERM_KEY_HOME},    {"ka3", TERM_KEY_PGUP},   {"kb2", TERM_NO_KEY},     {"kc1", TERM_KEY_END},
    {"kc3", TERM_KEY_PGDN},
};
// clang-format on

const char* key_string(const char* capability)
{
    const char* s = tigetstr(capability);
    // Strings the decoder cannot match are left to the table.
    return s != nullptr && s != reinterpret_cast<const char*>(-1) && s[0] == '\033' ? s : nullptr;
}

// ESC O and a digit of the keypad in application mode, or its Del (n).
bool keypad_digit(const char* s)
{
    return s[1] == 'O' && s[2] != '\0' && s[3] == '\0' && std::strchr("npqrstuvwxy", s[2]) != nullptr;
}

}  // namespace

void keymap_configure(term_decoder& keys)
{
    for (const auto& k : terminfo_keys)
        if (const char* s = key_string(k.capability))
            term_decoder_add(keys, s, k.key);
    for (const auto& k : keypad_corners)
        if (const char* s = key_string(k.capability); s != nullptr && !keypad_digit(s))
            term_decoder_add(keys, s, k.key);
    term_decoder_add(keys, "\x03", TERM_KEY_F10);
}
