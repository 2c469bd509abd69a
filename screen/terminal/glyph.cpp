// What each code page 437 glyph is drawn with: its Unicode character where the locale holds it,
// else the terminal's line-drawing set, else its nearest ASCII.
#include "screen/terminal/glyph.h"

#include <climits>
#include <cstddef>
#include <cwchar>

#include "term/cp437.h"

// term.h last: its capability macros would rewrite the names of anything after it.
#include <term.h>

namespace {

// Code page 437 glyphs and the VT100 line-drawing character that looks like each (the keys of
// terminfo's acsc). The set has single lines only: double lines and mixed corners take them.
struct line_drawing {
    unsigned char code;
    char vt100;
};

// clang-format off
const line_drawing line_drawing_set[] = {
    // │ ║   ─ ═
    {0xB3, 'x'}, {0xBA, 'x'}, {0xC4, 'q'}, {0xCD, 'q'},
    // ┌ ╔ ╒ ╓    ┐ ╗ ╕ ╖
    {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'}, {0xD6, 'l'}, {0xBF, 'k'}, {0xBB, 'k'}, {0xB8, 'k'}, {0xB7, 'k'},
    // └ ╚ ╘ ╙    ┘ ╝ ╛ ╜
    {0xC0, 'm'}, {0xC8, 'm'}, {0xD4, 'm'}, {0xD3, 'm'}, {0xD9, 'j'}, {0xBC, 'j'}, {0xBE, 'j'}, {0xBD, 'j'},
    // ├ ╠ ╞ ╟    ┤ ╣ ╡ ╢
    {0xC3, 't'}, {0xCC, 't'}, {0xC6, 't'}, {0xC7, 't'}, {0xB4, 'u'}, {0xB9, 'u'}, {0xB5, 'u'}, {0xB6, 'u'},
    // ┬ ╦ ╤ ╥    ┴ ╩ ╧ ╨    ┼ ╬ ╪ ╫
    {0xC2, 'w'}, {0xCB, 'w'}, {0xD1, 'w'}, {0xD2, 'w'}, {0xC1, 'v'}, {0xCA, 'v'}, {0xCF, 'v'}, {0xD0, 'v'},
    {0xC5, 'n'}, {0xCE, 'n'}, {0xD8, 'n'}, {0xD7, 'n'},
    // ░ ▒ ▓ the checker board, █ the solid block
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'},
    // ♦ ° ± ≥ ≤ π £ ∙ ·
    {0x04, '`'}, {0xF8, 'f'}, {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'}, {0xE3, '{'}, {0x9C, '}'}, {0xF9, '~'},
    {0xFA, '~'},
    // ← → ↑ ↓
    {0x1B, ','}, {0x1A, '+'}, {0x18, '-'}, {0x19, '.'},
};
// clang-format on

// Whether the terminal's line-drawing set has `vt100`: the keys of its acsc, which pairs each with
// the character that draws it there. (Curses' own map cannot tell: it takes the VT100 set for
// granted where an entry has none.)
bool terminal_draws(char vt100)
{
    const char* pairs = tigetstr("acsc");
    if (pairs == nullptr || pairs == reinterpret_cast<const char*>(-1))
        return false;
    for (std::size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2)
        if (pairs[i] == vt100)
            return true;
    return false;
}

// Whether the locale's character set holds `u` as one character of one column (ISO 8859-1 holds
// the accented letters, the C locale only ASCII).
bool locale_holds(wchar_t u)
{
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, u, &state) == 1 && wcwidth(u) == 1;
}

}  // namespace

cell_glyph terminal_glyph(int code, bool utf8)
{
    const int c = code & 0xFF;
    if (utf8 || locale_holds(cp437_unicode[c]))
        return {cp437_unicode[c], A_NORMAL};
    for (const line_drawing& d : line_drawing_set)
        if (d.code == c && terminal_draws(d.vt100))
            return {static_cast<wchar_t>(d.vt100), A_ALTCHARSET};
    return {static_cast<wchar_t>(cp437_ascii[c]), A_NORMAL};
}
