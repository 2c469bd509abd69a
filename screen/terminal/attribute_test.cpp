// Attribute bytes against what the PC showed: the colour order, one pair for each combination
// within 64, the monochrome looks, and colours swapped only under the cursor on a light background.
#include "screen/terminal/attribute.h"

#include <gtest/gtest.h>

#include <set>

TEST(Attribute, IbmColourOrderBecomesAnsiOrder)
{
    // IBM: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 white.
    const int ansi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                         COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (int ibm = 0; ibm < 8; ++ibm)
        EXPECT_EQ(ibm_to_ansi_colour(ibm), ansi[ibm]) << ibm;
}

TEST(Attribute, ColourPairsCoverEveryCombinationOnceWithinSixtyFourPairs)
{
    // With white on black left out, 63 combinations remain. Each must give a new number from 1 to
    // 63, so every number in that range is used exactly once.
    std::set<short> pairs;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
            if (fg == COLOR_WHITE && bg == COLOR_BLACK)
                continue;  // the terminal's own pair 0
            short p = colour_pair_number(fg, bg);
            EXPECT_GE(p, 1);
            EXPECT_LE(p, 63);
            EXPECT_TRUE(pairs.insert(p).second) << fg << "," << bg;
        }
}

struct colour_case {
    int attr;
    int fg, bg;  // ANSI; -1 for pair 0
    attr_t attrs;
};

TEST(Attribute, ColourTerminalShowsThePcColours)
{
    // For 0x1E the low three bits are 6, which becomes ANSI 3 (yellow), the background 1 becomes 4
    // (blue), and bit 3 adds bold; the pair is 4 * 8 + 3 = 35.
    const colour_case cases[] = {
        {0x07, -1, -1, A_NORMAL},
        {0x0F, -1, -1, A_BOLD},
        {0x70, -1, -1, A_REVERSE},
        {0x1E, COLOR_YELLOW, COLOR_BLUE, A_BOLD},
        {0x4F, COLOR_WHITE, COLOR_RED, A_BOLD},
        {0x01, COLOR_BLUE, COLOR_BLACK, A_NORMAL},
        {0x00, COLOR_BLACK, COLOR_BLACK, A_NORMAL},
        {0x8E, COLOR_YELLOW, COLOR_BLACK, A_BOLD | A_BLINK},
        {0x74, COLOR_RED, COLOR_WHITE, A_NORMAL},
        {0x36, COLOR_YELLOW, COLOR_CYAN, A_NORMAL},
    };
    for (const auto& c : cases) {
        cell_look look = colour_look(c.attr);
        // A negative foreground marks the rows that must use the terminal's own pair.
        short want = c.fg < 0 ? 0 : colour_pair_number(c.fg, c.bg);
        EXPECT_EQ(look.pair, want) << std::hex << c.attr;
        EXPECT_EQ(look.attrs, c.attrs) << std::hex << c.attr;
        EXPECT_FALSE(look.hidden);
    }
}

struct mono_case {
    int attr;
    attr_t attrs;
    bool hidden;
};

TEST(Attribute, TerminalWithoutColoursShowsTheMonochromeAdapter)
{
    // 0x1E matches neither the reverse nor the underline pattern: its background is 1, not 7, and
    // its low three bits are 6, not 1. Only the intensity bit shows, as bold.
    const mono_case cases[] = {
        {0x07, A_NORMAL, false},    {0x0F, A_BOLD, false},
        {0x01, A_UNDERLINE, false}, {0x09, A_UNDERLINE | A_BOLD, false},
        {0x70, A_REVERSE, false},   {0xF0, A_REVERSE | A_BLINK, false},
        {0x00, A_NORMAL, true},     {0x88, A_NORMAL, true},
        {0x87, A_BLINK, false},     {0x1E, A_BOLD, false},  // colours read as normal text
    };
    for (const auto& c : cases) {
        cell_look look = mono_look(c.attr);
        EXPECT_EQ(look.pair, 0) << std::hex << c.attr;
        EXPECT_EQ(look.hidden, c.hidden) << std::hex << c.attr;
        // A hidden cell is drawn as a blank, so its attributes are not compared.
        if (!c.hidden) {
            EXPECT_EQ(look.attrs, c.attrs) << std::hex << c.attr;
        }
    }
}

struct cursor_case {
    int attr;
    bool colour;
    attr_t attrs;  // of the cell under the cursor
};

// Only a light background, which hides a thin cursor, is swapped under it.
TEST(Attribute, ThinCursorShowsOnLightBackgroundsOnly)
{
    const cursor_case cases[] = {
        // The monochrome adapter: reverse (the active field) swaps back, the rest stays.
        {0x70, false, A_NORMAL},
        {0xF8, false, A_BOLD | A_BLINK},
        {0x07, false, A_NORMAL},
        {0x0F, false, A_BOLD},
        {0x01, false, A_UNDERLINE},
        // Colours: any white background.
        {0x70, true, A_NORMAL},
        {0x74, true, A_REVERSE},
        {0x7F, true, A_REVERSE | A_BOLD},
        {0x07, true, A_NORMAL},
        {0x1E, true, A_BOLD},
        {0x47, true, A_NORMAL},
    };
    for (const cursor_case& c : cases) {
        const cell_look plain = c.colour ? colour_look(c.attr) : mono_look(c.attr);
        const cell_look under = cursor_look(plain, c.attr, c.colour);
        EXPECT_EQ(under.attrs, c.attrs) << std::hex << c.attr << (c.colour ? " colour" : " mono");
        EXPECT_EQ(under.pair, plain.pair) << std::hex << c.attr;
    }
    // An invisible cell stays invisible.
    EXPECT_TRUE(cursor_look(mono_look(0x00), 0x00, false).hidden);
}
