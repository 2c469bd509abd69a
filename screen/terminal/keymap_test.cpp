#include "screen/terminal/keymap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

// The console bytes a key gives, as a key value: the byte, or 0x100 plus the scan code.
int value_of(const console_key& k)
{
    if (k.count == 1)
        return k.bytes[0];
    if (k.count == 2 && k.bytes[0] == 0)
        return 0x100 + k.bytes[1];
    return -1;
}

struct scripted {
    std::deque<int> waiting;
    int operator()()
    {
        if (waiting.empty())
            return ERR;
        int c = waiting.front();
        waiting.pop_front();
        return c;
    }
};

console_key decode(std::vector<int> input, bool utf8, std::deque<int>* left = nullptr)
{
    scripted s;
    s.waiting.assign(input.begin() + 1, input.end());
    console_key k = decode_input(input[0], std::ref(s), utf8);
    if (left != nullptr)
        *left = s.waiting;
    return k;
}

}  // namespace

TEST(Keymap, CursesKeysGiveIbmKeyValues)
{
    const struct {
        int code;
        int value;
    } cases[] = {
        {KEY_F(1), 0x13B},    {KEY_F(2), 0x13C},     {KEY_F(9), 0x143},   {KEY_F(10), 0x144},
        {KEY_F(11), 0x185},   {KEY_F(12), 0x186},    {KEY_HOME, 0x147},   {KEY_UP, 0x148},
        {KEY_PPAGE, 0x149},   {KEY_LEFT, 0x14B},     {KEY_RIGHT, 0x14D},  {KEY_END, 0x14F},
        {KEY_DOWN, 0x150},    {KEY_NPAGE, 0x151},    {KEY_IC, 0x152},     {KEY_DC, 0x153},
        {KEY_BTAB, 0x10F},    {KEY_FIND, 0x147},     {KEY_SELECT, 0x14F}, {KEY_A1, 0x147},
        {KEY_C1, 0x14F},      {KEY_A3, 0x149},       {KEY_C3, 0x151},
        {KEY_BACKSPACE, 8},   {127, 8},              {8, 8},
        {KEY_ENTER, 13},      {'\r', 13},            {'\n', 13},
        {'a', 0x61},          {3, 3},                {9, 9},              {0xE9, 0xE9},
        {0, 0x103},  // Ctrl-@ as the PC gave it, never a lone 0 byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_of(console_key_of(c.code)), c.value) << c.code;
}

TEST(Keymap, UnknownCursesKeysGiveNothing)
{
    for (int code : {KEY_MOUSE, KEY_F(13), KEY_SLEFT, KEY_MAX + 20})
        EXPECT_EQ(console_key_of(code).count, 0) << code;
}

TEST(Keymap, AltWithLettersAndDigitsGivesTheirScanCodes)
{
    const struct {
        int ch;
        int scan;
    } cases[] = {{'q', 16}, {'p', 25}, {'a', 30}, {'l', 38}, {'z', 44}, {'m', 50},
                 {'X', 45}, {'1', 120}, {'9', 128}, {'0', 129}, {'-', 0}, {0, 0},
                 // Values past a byte are no letter, whatever their low byte holds.
                 {0x100, 0}, {0x100 + 'q', 0}, {0x200 + '1', 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(alt_scan_code(c.ch), c.scan) << c.ch;
}

TEST(Keymap, EscapeAloneOrFollowedByAKey)
{
    const struct {
        std::vector<int> input;
        int value;  // -1: no key
        std::vector<int> left;
        int unread;
    } cases[] = {
        {{27}, 27, {}, ERR},                            // Esc alone
        {{27, 'a'}, 0x11E, {}, ERR},                    // Alt+a
        {{27, 'F'}, 0x121, {}, ERR},                    // Alt+Shift+f
        {{27, '5'}, 0x17C, {}, ERR},                    // Alt+5
        {{27, 'O'}, 0x118, {}, ERR},                    // Alt+Shift+o
        {{27, 27}, 27, {}, 27},                         // Esc, then Esc again
        {{27, '[', '1', ';', '5', 'D'}, -1, {}, ERR},   // an undecoded sequence is swallowed
        {{27, '[', '2', '0', ';', '2', '~', 'x'}, -1, {'x'}, ERR},
        {{27, 'O', 'x'}, -1, {}, ERR},
        {{27, KEY_UP}, -1, {}, KEY_UP},                 // Alt+Up: the Up key alone
        {{27, ','}, -1, {}, ERR},                       // Alt+, has no PC code
    };
    for (const auto& c : cases) {
        std::deque<int> left;
        console_key k = decode(c.input, true, &left);
        EXPECT_EQ(k.count == 0 ? -1 : value_of(k), c.value) << c.input[1 % c.input.size()];
        EXPECT_EQ(std::vector<int>(left.begin(), left.end()), c.left);
        EXPECT_EQ(k.unread, c.unread);
    }
}

TEST(Keymap, TypedUtf8CharactersBecomeCodePageBytes)
{
    EXPECT_EQ(value_of(decode({0xC3, 0xA9}, true)), 0x82);              // é
    EXPECT_EQ(value_of(decode({0xE2, 0x95, 0x94}, true)), 0xC9);        // ╔
    EXPECT_EQ(decode({0xE2, 0x82, 0xAC}, true).count, 0);               // € has no code
    EXPECT_EQ(decode({0xC3}, true).count, 0);                           // cut short
    console_key broken = decode({0xC3, 'x'}, true);
    EXPECT_EQ(broken.count, 0);
    EXPECT_EQ(broken.unread, 'x');  // the next key is kept
    EXPECT_EQ(value_of(decode({0xE9}, false)), 0xE9);  // not a UTF-8 terminal: the byte as is
    // Overlong forms are no characters, even where the value they spell has a glyph.
    EXPECT_EQ(decode({0xE0, 0x81, 0x80}, true).count, 0);        // '@' in three bytes
    EXPECT_EQ(decode({0xE0, 0x83, 0xA9}, true).count, 0);        // é in three bytes
    EXPECT_EQ(decode({0xF0, 0x82, 0x95, 0x94}, true).count, 0);  // ╔ in four bytes
}

TEST(Keymap, ExtraSequencesAreEscapeSequencesForKnownKeys)
{
    std::set<std::string> seen;
    for (int i = 0; i < extra_key_sequence_count; ++i) {
        const key_sequence& s = extra_key_sequences[i];
        EXPECT_EQ(s.bytes[0], '\033') << i;
        EXPECT_GE(std::strlen(s.bytes), 3u) << i;
        EXPECT_TRUE(seen.insert(s.bytes).second) << "twice: " << s.bytes + 1;
        EXPECT_GT(console_key_of(s.code).count, 0) << s.bytes + 1;
    }
}
