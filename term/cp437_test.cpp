// Code page 437 against the PC's glyphs: the control codes' symbols, lines and blocks, one distinct
// single-column character each, typed characters back to their byte, and the ASCII stand-ins.
#include "term/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

TEST(Cp437, ShowsTheGlyphsThePcDrewForControlCodes)
{
    EXPECT_EQ(cp437_unicode[0x00], L' ');
    EXPECT_EQ(cp437_unicode[0x01], L'\u263A');  // smiling face
    EXPECT_EQ(cp437_unicode[0x07], L'\u2022');  // bullet, not a bell
    EXPECT_EQ(cp437_unicode[0x0A], L'\u25D9');  // not a line feed
    EXPECT_EQ(cp437_unicode[0x1B], L'\u2190');  // the arrow left, not an escape
    EXPECT_EQ(cp437_unicode[0x7F], L'\u2302');  // house
}

TEST(Cp437, LineAndBlockCharactersAreTheUnicodeOnes)
{
    EXPECT_EQ(cp437_unicode[0xB3], L'\u2502');
    EXPECT_EQ(cp437_unicode[0xC4], L'\u2500');
    EXPECT_EQ(cp437_unicode[0xC9], L'\u2554');
    EXPECT_EQ(cp437_unicode[0xBB], L'\u2557');
    EXPECT_EQ(cp437_unicode[0xDA], L'\u250C');
    EXPECT_EQ(cp437_unicode[0xD9], L'\u2518');
    EXPECT_EQ(cp437_unicode[0xDB], L'\u2588');  // the full block, not U+25AE
    EXPECT_EQ(cp437_unicode[0xB0], L'\u2591');
}

TEST(Cp437, PrintableAsciiIsItself)
{
    for (int b = 0x20; b < 0x7F; ++b)
        EXPECT_EQ(cp437_unicode[b], static_cast<wchar_t>(b)) << b;
}

TEST(Cp437, EveryCodeIsOneDistinctSingleColumnCharacter)
{
    // wcwidth() depends on the locale, and in the plain C locale the characters outside ASCII may
    // have no width. The assertion stops the test here if the locale is not installed.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::set<wchar_t> seen;
    // Starts at 1 because code 0 shows the same space as 0x20 and would count as a repeat.
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(wcwidth(cp437_unicode[b]), 1) << std::hex << b;
        EXPECT_TRUE(seen.insert(cp437_unicode[b]).second) << "repeated at " << std::hex << b;
    }
}

TEST(Cp437, TypedCharactersFindTheirCode)
{
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_unicode[b]), b);
    EXPECT_EQ(cp437_from_unicode(L' '), 0x20);
    EXPECT_EQ(cp437_from_unicode(L'\u20AC'), -1);  // the euro sign came later
}

TEST(Cp437Ascii, EveryGlyphHasAPrintableStandIn)
{
    for (int b = 0; b < 256; ++b) {
        const char c = cp437_ascii[b];
        // The range also rejects bytes from 0x80 up: where char is signed they are negative and
        // fail the first comparison.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << b;
        // Only what shows as a blank is a blank: a stand-in must never hide a character.
        const bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
        EXPECT_EQ(c == ' ', blank) << std::hex << b;
    }
    for (int b = 0x20; b < 0x7F; ++b)
        EXPECT_EQ(cp437_ascii[b], static_cast<char>(b));
}

TEST(Cp437Ascii, StandInsLookLikeTheGlyph)
{
    const struct {
        wchar_t glyph;
        char ascii;
    } cases[] = {
        // clang-format off
        {L'é', 'e'}, {L'ü', 'u'}, {L'Ç', 'C'}, {L'Ñ', 'N'}, {L'¢', 'c'}, {L'£', 'L'}, {L'ß', 's'},
        {L'☺', '?'}, {L'⌂', '?'}, {L'♥', '?'}, {L'←', '<'}, {L'→', '>'}, {L'↑', '^'}, {L'↓', 'v'},
        {L'│', '|'}, {L'║', '|'}, {L'─', '-'}, {L'═', '-'}, {L'╔', '+'}, {L'┘', '+'}, {L'╬', '+'},
        {L'├', '+'}, {L'╧', '+'}, {L'█', '#'}, {L'░', '#'}, {L'▀', '#'}, {L'■', '#'}, {L'±', '+'},
        {L'≤', '<'}, {L'°', 'o'}, {L'²', '2'}, {L'¿', '?'},
        // clang-format on
    };
    for (const auto& c : cases) {
        const int b = cp437_from_unicode(c.glyph);
        ASSERT_GE(b, 0) << static_cast<unsigned>(c.glyph);
        EXPECT_EQ(cp437_ascii[b], c.ascii) << std::hex << b;
    }
}
