// The headless platform itself: key values as console bytes, idle polls, scrolling, and code 0
// shown as a blank.
#include <gtest/gtest.h>

#include "screen/testing/headless.h"

namespace {

// The five bytes are 0x61 for 'a', then 0 and 0x44 (68) for 0x144, which is above 0xFF, then the
// two bytes of the text. 0xE1 has to come back as a positive value, not sign-extended.
TEST(Headless, KeyValuesGoInAsConsoleBytes)
{
    headless_platform p;
    p.push_keys({'a', 0x144});
    p.push_text("\xE1z");
    EXPECT_EQ(p.bytes_left(), 5u);
    for (int want : {0x61, 0, 68, 0xE1, 0x7A})
        EXPECT_EQ(p.read_byte(), want);
    EXPECT_TRUE(p.key_ready());  // a drained script has ended, and says so on reading
    EXPECT_EQ(p.read_byte(), PLATFORM_INPUT_ENDED);
}

TEST(Headless, IdlePollsComeBeforeTheNextByte)
{
    headless_platform p;
    // Idle entries wait in the same queue as the bytes, so two polls report false and the third
    // finds 'k'.
    p.push_idle(2);
    p.push_byte('k');
    EXPECT_FALSE(p.key_ready());
    EXPECT_FALSE(p.key_ready());
    EXPECT_TRUE(p.key_ready());
    EXPECT_EQ(p.read_byte(), 'k');
}

TEST(Headless, ScrollUpMovesRowsAndBlanksTheNewOnes)
{
    headless_platform p;
    p.put_text(0, 0, "abcd", 0x07);
    p.put_text(1, 0, "efgh", 0x07);
    p.put_text(2, 0, "ijkl", 0x07);
    // The rectangle covers columns 0 to 2 only, so column 3 keeps d, h and l in attribute 07 while
    // the rest moves up a row.
    p.scroll_up(0, 0, 2, 2, 1, 0x1E);
    EXPECT_EQ(p.text_at(0, 0, 4), "efgd");
    EXPECT_EQ(p.text_at(1, 0, 4), "ijkh");
    EXPECT_EQ(p.text_at(2, 0, 4), "   l");
    EXPECT_EQ(p.attr_at(2, 0), 0x1E);
    EXPECT_EQ(p.attr_at(2, 3), 0x07);
}

TEST(Headless, ZeroLinesBlankTheWholeRectangleAndCode0ShowsBlank)
{
    headless_platform p;
    p.fill(make_cell('x', 0x07));
    p.set_cell(0, 0, make_cell(0, 0x07));
    // Zero lines means blank it all: rows 1 to 2, columns 1 to 3, with the x cells around them
    // untouched.
    p.scroll_up(1, 1, 2, 3, 0, 0x70);
    EXPECT_EQ(p.row_text(0).substr(0, 5), " xxxx");
    EXPECT_EQ(p.row_text(1).substr(0, 5), "x   x");
    EXPECT_EQ(p.row_text(2).substr(0, 5), "x   x");
    EXPECT_EQ(p.attr_at(2, 3), 0x70);
    EXPECT_EQ(p.row_text(3).substr(0, 5), "xxxxx");
    EXPECT_EQ(p.picture().size(), 25u * 81u);
}

}  // namespace
