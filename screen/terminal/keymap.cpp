#include "screen/terminal/keymap.h"

#include <cstring>

#include "term/cp437.h"

// clang-format off
const key_sequence extra_key_sequences[] = {
    {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},  {"\033[H", KEY_HOME},  {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},   {"\033[8~", KEY_END},   {"\033[F", KEY_END},   {"\033OF", KEY_END},
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},
    {"\033[B", KEY_DOWN},   {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},  {"\033OC", KEY_RIGHT},
    {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},  {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033[Z", KEY_BTAB},
    {"\033OM", KEY_ENTER},
};
const int extra_key_sequence_count = sizeof extra_key_sequences / sizeof extra_key_sequences[0];

namespace {

// A key that gives a character byte (byte != 0) or an extended key (scan).
struct key_entry {
    int code;
    int byte;
    int scan;
};

const key_entry key_table[] = {
    {KEY_F(1), 0, 59},  {KEY_F(2), 0, 60},  {KEY_F(3), 0, 61},  {KEY_F(4), 0, 62},
    {KEY_F(5), 0, 63},  {KEY_F(6), 0, 64},  {KEY_F(7), 0, 65},  {KEY_F(8), 0, 66},
    {KEY_F(9), 0, 67},  {KEY_F(10), 0, 68}, {KEY_F(11), 0, 133}, {KEY_F(12), 0, 134},
    {KEY_HOME, 0, 71},  {KEY_A1, 0, 71},    {KEY_FIND, 0, 71},
    {KEY_UP, 0, 72},
    {KEY_PPAGE, 0, 73}, {KEY_A3, 0, 73},
    {KEY_LEFT, 0, 75},
    {KEY_RIGHT, 0, 77},
    {KEY_END, 0, 79},   {KEY_C1, 0, 79},    {KEY_SELECT, 0, 79}, {KEY_LL, 0, 79},
    {KEY_DOWN, 0, 80},
    {KEY_NPAGE, 0, 81}, {KEY_C3, 0, 81},
    {KEY_IC, 0, 82},
    {KEY_DC, 0, 83},
    {KEY_BTAB, 0, 15},
    {KEY_BACKSPACE, 8, 0},
    {KEY_ENTER, 13, 0},
};

// Alt scan codes follow the rows of the PC keyboard.
const struct {
    const char* keys;
    int first_scan;
} alt_rows[] = {
    {"1234567890", 120},
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
};
// clang-format on

console_key byte_key(int b)
{
    console_key k;
    k.count = 1;
    k.bytes[0] = static_cast<unsigned char>(b);
    return k;
}

console_key extended_key(int scan)
{
    console_key k;
    k.count = 2;
    k.bytes[0] = 0;
    k.bytes[1] = static_cast<unsigned char>(scan);
    return k;
}

console_key no_key(int unread = ERR)
{
    console_key k;
    k.unread = unread;
    return k;
}

// The rest of a control sequence curses did not decode: parameters and intermediates up to the
// final byte. Swallowed whole, so that it does not arrive as a row of typed characters.
console_key swallow_csi(const std::function<int()>& next)
{
    for (;;) {
        int c = next();
        if (c == ERR)
            return no_key();
        if (c >= 0x40 && c <= 0x7E)
            return no_key();
        if (c < 0x20 || c > 0x3F)
            return no_key(c);
    }
}

console_key after_escape(const std::function<int()>& next)
{
    int n = next();
    if (n == ERR)
        return byte_key(27);
    if (n == 27) {
        console_key k = byte_key(27);
        k.unread = 27;
        return k;
    }
    if (n == '[')
        return swallow_csi(next);
    if (n == 'O') {
        int c = next();
        if (c == ERR)
            return extended_key(alt_scan_code('o'));
        if (c >= 0x40 && c <= 0x7E)
            return no_key();
        return no_key(c);
    }
    if (n >= KEY_MIN)
        return no_key(n);  // Alt with a special key: the key alone
    if (int scan = alt_scan_code(n))
        return extended_key(scan);
    // Alt with a key the PC gave no Alt code for.
    return no_key();
}

console_key utf8_character(int first, const std::function<int()>& next)
{
    int more;
    wchar_t u;
    if (first >= 0xC2 && first <= 0xDF) {
        more = 1;
        u = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        more = 2;
        u = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        more = 3;
        u = first & 0x07;
    } else {
        return no_key();
    }
    for (int i = 0; i < more; ++i) {
        int c = next();
        if (c == ERR)
            return no_key();
        if (c < 0x80 || c > 0xBF)
            return no_key(c);
        u = static_cast<wchar_t>((u << 6) | (c & 0x3F));
    }
    // A value spelled in more bytes than it needs is malformed, not that character.
    static const wchar_t least[] = {0x80, 0x800, 0x10000};
    if (u < least[more - 1])
        return no_key();
    int b = cp437_from_unicode(u);
    return b > 0 ? byte_key(b) : no_key();
}

}  // namespace

int alt_scan_code(int ch)
{
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    // strchr looks at the value as a char: anything past ASCII would match by its low byte.
    if (ch <= 0 || ch > 0x7F)
        return 0;
    for (const auto& row : alt_rows) {
        const char* p = std::strchr(row.keys, ch);
        if (p != nullptr)
            return row.first_scan + static_cast<int>(p - row.keys);
    }
    return 0;
}

console_key console_key_of(int code)
{
    if (code == 0)
        return extended_key(3);  // Ctrl-@: the PC's Ctrl-2
    if (code == '\n')
        return byte_key(13);
    if (code == 127)
        return byte_key(8);
    if (code > 0 && code < 256)
        return byte_key(code);
    for (const auto& e : key_table)
        if (e.code == code)
            return e.byte != 0 ? byte_key(e.byte) : extended_key(e.scan);
    return no_key();
}

console_key decode_input(int first, const std::function<int()>& next, bool utf8)
{
    if (first == 27)
        return after_escape(next);
    if (utf8 && first >= 0x80 && first < 256)
        return utf8_character(first, next);
    return console_key_of(first);
}
