#include "screen/terminal/giveback_bytes.h"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <initializer_list>

namespace {

// DECSCUSR (ESC [ n SP q): 3 is the blinking underline, as the PC's cursor; 0 is whatever the
// user has set up. Entries' Se asks for a steady block instead, which need not be the user's.
constexpr int BLINKING_UNDERLINE = 3;
constexpr const char* DECSCUSR_UNDERLINE = "\x1b[3 q";
constexpr const char* DECSCUSR_USERS_OWN = "\x1b[0 q";

// Entries that leave Ss out although their terminal understands DECSCUSR.
constexpr const char* decscusr_without_ss[] = {"rxvt-unicode"};

const char* string_capability(const char* name)
{
    const char* s = tigetstr(name);
    return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// tputs hands out one character at a time: they gather here.
std::string* gathered = nullptr;

int gather(int c)
{
    gathered->push_back(static_cast<char>(c));
    return c;
}

// The bytes curses sends for these capabilities, padding included.
std::string capability_bytes(std::initializer_list<const char*> names)
{
    std::string bytes;
    gathered = &bytes;
    for (const char* name : names)
        if (const char* s = string_capability(name))
            tputs(s, 1, gather);
    gathered = nullptr;
    return bytes;
}

}  // namespace

std::string curses_give_back_bytes() { return capability_bytes({"sgr0", "cnorm", "rmkx", "rmcup"}); }

std::string curses_take_bytes() { return capability_bytes({"smcup", "smkx"}); }

cursor_shape underline_cursor(const char* name, const char* set_shape, const char* reset_shape)
{
    if (set_shape != nullptr) {
        const char* request = tiparm(set_shape, BLINKING_UNDERLINE);
        if (request == nullptr)
            return {};
        if (std::strcmp(request, DECSCUSR_UNDERLINE) == 0)
            return {request, DECSCUSR_USERS_OWN};
        // A shape of some other kind, asked for only where it can be undone.
        if (reset_shape != nullptr)
            return {request, reset_shape};
        return {};
    }
    for (const char* prefix : decscusr_without_ss)
        if (name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return {DECSCUSR_UNDERLINE, DECSCUSR_USERS_OWN};
    return {};
}

cursor_shape terminal_underline_cursor()
{
    return underline_cursor(termname(), string_capability("Ss"), string_capability("Se"));
}
