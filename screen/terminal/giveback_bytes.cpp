// The bytes the give-back stack holds for curses and for the cursor: capabilities gathered through
// tputs, the underline request, and the user's own shape asked for and given back.
#include "screen/terminal/giveback_bytes.h"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// DECSCUSR (ESC [ n SP q): 3 is the blinking underline, as the PC's cursor; 0 is whatever the
// user has set up. Entries' Se asks for a steady block instead, which need not be the user's.
constexpr int BLINKING_UNDERLINE = 3;
constexpr const char* DECSCUSR_UNDERLINE = "\x1b[3 q";
constexpr const char* DECSCUSR_USERS_OWN = "\x1b[0 q";
// DECRQSS for DECSCUSR: the answer, ESC P 1 $ r N SP q ST, tells the shape the user has. Where
// no answer comes (rxvt-unicode, st, alacritty), the request for the user's own shape has to do.
constexpr const char* DECSCUSR_QUERY = "\x1bP$q q\x1b\\";

// Entries that leave Ss out although their terminal understands DECSCUSR.
constexpr const char* decscusr_without_ss[] = {"rxvt-unicode", "xterm-kitty", "mlterm"};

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

// The bytes curses sends for a capability string, padding included.
void put_capability(std::string& bytes, const char* s)
{
    gathered = &bytes;
    tputs(s, 1, gather);
    gathered = nullptr;
}

std::string capability_bytes(std::initializer_list<const char*> names)
{
    std::string bytes;
    for (const char* name : names)
        if (const char* s = string_capability(name))
            put_capability(bytes, s);
    return bytes;
}

}  // namespace

std::string curses_give_back_bytes() { return capability_bytes({"sgr0", "cnorm", "rmkx", "rmcup"}); }

std::string curses_take_bytes() { return capability_bytes({"smcup", "smkx"}); }

std::string fresh_line_bytes(int rows)
{
    const char* leaves_alternate = string_capability("rmcup");
    const char* move_to = string_capability("cup");
    if ((leaves_alternate != nullptr && *leaves_alternate != '\0') || move_to == nullptr || rows < 1)
        return {};
    std::string bytes;
    if (const char* to_bottom = tiparm(move_to, rows - 1, 0))
        put_capability(bytes, to_bottom);
    // Both: the line discipline may or may not turn a line feed into a new line.
    return bytes + "\r\n";
}

cursor_shape underline_cursor(const char* name, const char* set_shape, const char* reset_shape)
{
    if (set_shape != nullptr) {
        const char* request = tiparm(set_shape, BLINKING_UNDERLINE);
        if (request == nullptr)
            return {};
        if (std::strcmp(request, DECSCUSR_UNDERLINE) == 0)
            return {request, DECSCUSR_USERS_OWN, DECSCUSR_QUERY};
        // A shape of some other kind, asked for only where it can be undone.
        if (reset_shape != nullptr)
            return {request, reset_shape, ""};
        return {};
    }
    for (const char* prefix : decscusr_without_ss)
        if (name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return {DECSCUSR_UNDERLINE, DECSCUSR_USERS_OWN, DECSCUSR_QUERY};
    return {};
}

cursor_shape terminal_underline_cursor()
{
    return underline_cursor(termname(), string_capability("Ss"), string_capability("Se"));
}

std::string cursor_shape_bytes(int shape)
{
    // 0 and 1 are both the blinking block, and 0 is also the terminal's own default: kitty
    // reports its default as 1, and a 1 asked for as 0 from then on.
    return shape == 1 ? DECSCUSR_USERS_OWN : "\x1b[" + std::to_string(shape) + " q";
}
