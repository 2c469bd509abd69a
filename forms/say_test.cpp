// say and draw_box on the headless screen: the colours, the cursor after the text, the box shapes
// and the editor's frame.
#include <string>
#include <vector>

#include "forms/testing/test_support.h"

namespace {

// The tests draw on the headless screen and compare characters, attributes and the final cursor.
// These values are used as column indexes into a row of box_chars, so their order must match the
// order of the characters there. The box test builds a full grid of expected roles and checks
// every cell, which also finds output outside the shape.
enum { VERTICAL, HORIZONTAL, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT };

TEST_F(FormsScreen, SayPrintsInTheSayColourAndLeavesTheCursorAfterTheText)
{
    colour_class_set(CLASS_SAY, 0x1F);
    say(3, 7, "Hello");
    // Reads one cell more on each side, so stray output next to the text would show.
    EXPECT_EQ(hp.text_at(3, 6, 7), " Hello ");
    for (int c = 7; c < 12; ++c)
        EXPECT_EQ(hp.attr_at(3, c), 0x1F);
    EXPECT_EQ(hp.cursor_row(), 3);
    EXPECT_EQ(hp.cursor_col(), 12);
    EXPECT_EQ(g_screen.screen_col, 12);
}

TEST_F(FormsScreen, SayAttrResolvesTheWindowAttributeToTheSayColour)
{
    colour_class_set(CLASS_SAY, 0x1F);
    say_attr(1, 0, "bare", ATTR_WINDOW);
    EXPECT_EQ(hp.attr_at(1, 0), 0x1F);
    say_attr(2, 0, "fixed", 0x4E);
    EXPECT_EQ(hp.attr_at(2, 4), 0x4E);

    win_open(5, 5, 15, 60, nullptr, FormsScreen::PLAIN_WINDOW, 0, 0);
    colour_class_set(CLASS_SAY, 0x3B);
    say_attr(1, 1, "win", ATTR_WINDOW);
    // The window's corner is at 5,5, so position 1,1 falls on screen cell 6,6.
    EXPECT_EQ(hp.text_at(6, 6, 3), "win");
    EXPECT_EQ(hp.attr_at(6, 6), 0x3B);
    say(2, 1, "say");
    EXPECT_EQ(hp.attr_at(7, 6), 0x3B);
    // Setting the colour with a window open changes that window only; the global class keeps its
    // earlier value.
    EXPECT_EQ(g_screen.global_class_colour[CLASS_SAY], 0x1F);
}

TEST_F(FormsScreen, SayOfAnEmptyTextOnlyPlacesTheCursor)
{
    const std::string before = hp.picture();
    say(10, 20, "");
    EXPECT_EQ(hp.picture(), before);
    EXPECT_EQ(hp.cursor_row(), 10);
    EXPECT_EQ(hp.cursor_col(), 20);
}

TEST_F(FormsScreen, DrawBoxShapes)
{
    struct {
        const char* name;
        int top, left, bottom, right, style;
        // the role expected at each drawn cell; every other cell keeps its dot
        std::vector<std::tuple<int, int, int>> drawn;
        // The cursor ends one column past the last cell drawn, on the bottom row: a box whose
        // corner is 12,33 leaves it at 12,34.
        int end_row, end_col;
    } cases[] = {
        // clang-format off
        {"horizontal line", 5, 10, 5, 20, 1, {}, 5, 21},
        {"vertical line", 5, 10, 9, 10, 0, {}, 9, 11},
        {"one cell", 7, 7, 7, 7, 2, {{7, 7, HORIZONTAL}}, 7, 8},
        {"two by two", 3, 3, 4, 4, 0,
         {{3, 3, TOP_LEFT}, {3, 4, TOP_RIGHT}, {4, 3, BOTTOM_LEFT}, {4, 4, BOTTOM_RIGHT}}, 4, 5},
        {"three by four", 10, 30, 12, 33, 2,
         {{10, 30, TOP_LEFT}, {10, 31, HORIZONTAL}, {10, 32, HORIZONTAL}, {10, 33, TOP_RIGHT},
          {11, 30, VERTICAL}, {11, 33, VERTICAL},
          {12, 30, BOTTOM_LEFT}, {12, 31, HORIZONTAL}, {12, 32, HORIZONTAL}, {12, 33, BOTTOM_RIGHT}},
         12, 34},
        // clang-format on
    };
    // The two lines get their cells by loop: 11 for columns 10 to 20, and 5 for rows 5 to 9.
    for (int c = 10; c <= 20; ++c)
        cases[0].drawn.emplace_back(5, c, HORIZONTAL);
    for (int r = 5; r <= 9; ++r)
        cases[1].drawn.emplace_back(r, 10, VERTICAL);

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a screen of dots, so cells left by the previous shape cannot pass
        // as drawn.
        hp.fill(make_cell('.', 0x07));
        EXPECT_EQ(draw_box(c.top, c.left, c.bottom, c.right, c.style, 0x1E), 0);
        // The value -1 marks a cell the box must not touch; it lies below every role, as those
        // start at 0.
        std::vector<std::vector<int>> want(SCREEN_ROWS, std::vector<int>(SCREEN_COLS, -1));
        for (auto [r, col, role] : c.drawn)
            want[r][col] = role;
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            for (int col = 0; col < SCREEN_COLS; ++col) {
                if (want[r][col] < 0) {
                    ASSERT_EQ(hp.cell_at(r, col), make_cell('.', 0x07)) << r << "," << col;
                } else {
                    ASSERT_EQ(hp.char_at(r, col), box_chars[c.style][want[r][col]]) << r << "," << col;
                    ASSERT_EQ(hp.attr_at(r, col), 0x1E) << r << "," << col;
                }
            }
        }
        EXPECT_EQ(hp.cursor_row(), c.end_row);
        EXPECT_EQ(hp.cursor_col(), c.end_col);
        // draw_box turns cursor following off while it draws, so this checks that it is on again.
        EXPECT_EQ(g_screen.cursor_follow, 1);
    }
}

TEST_F(FormsScreen, TheScreenFrame)
{
    // The frame fills all 25 rows and 80 columns, so its last corner goes into the screen's last
    // cell.
    EXPECT_EQ(draw_box(0, 0, 24, 79, 0, WHITE), 0);
    const auto* ch = box_chars[0];
    EXPECT_EQ(hp.char_at(0, 0), ch[TOP_LEFT]);
    EXPECT_EQ(hp.char_at(0, 79), ch[TOP_RIGHT]);
    EXPECT_EQ(hp.char_at(24, 0), ch[BOTTOM_LEFT]);
    EXPECT_EQ(hp.char_at(24, 79), ch[BOTTOM_RIGHT]);
    for (int c = 1; c <= 78; ++c) {
        EXPECT_EQ(hp.char_at(0, c), ch[HORIZONTAL]) << c;
        EXPECT_EQ(hp.char_at(24, c), ch[HORIZONTAL]) << c;
    }
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(hp.char_at(r, 0), ch[VERTICAL]) << r;
        EXPECT_EQ(hp.char_at(r, 79), ch[VERTICAL]) << r;
        // The 78 cells between the sides must stay blank, as only the border is drawn.
        EXPECT_EQ(hp.text_at(r, 1, 78), std::string(78, ' ')) << r;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            ASSERT_EQ(hp.attr_at(r, c), 0x07);
    // the output wrapped past the last cell back to the first
    EXPECT_EQ(hp.cursor_row(), 0);
    EXPECT_EQ(hp.cursor_col(), 0);
}

TEST_F(FormsScreen, DrawBoxInTheSayColourAndInAWindow)
{
    colour_class_set(CLASS_SAY, 0x2F);
    // Top and bottom are equal, so this is a plain line, and the cells at columns 9 and 21 just
    // beyond it must stay blank.
    draw_box(5, 10, 5, 20, 1, ATTR_WINDOW);
    EXPECT_EQ(hp.attr_at(5, 10), 0x2F);
    EXPECT_EQ(hp.char_at(5, 9), ' ');
    EXPECT_EQ(hp.char_at(5, 21), ' ');

    win_open(8, 8, 20, 60, nullptr, FormsScreen::PLAIN_WINDOW, 0, 0);
    colour_class_set(CLASS_SAY, 0x3C);
    // Positions count from the window's corner at 8,8, so 1,1 to 3,5 covers screen cells 9,9 to
    // 11,13.
    draw_box(1, 1, 3, 5, 1, ATTR_WINDOW);
    EXPECT_EQ(hp.char_at(9, 9), box_chars[1][TOP_LEFT]);
    EXPECT_EQ(hp.char_at(11, 13), box_chars[1][BOTTOM_RIGHT]);
    EXPECT_EQ(hp.attr_at(10, 9), 0x3C);
    EXPECT_EQ(hp.cursor_row(), 11);
    EXPECT_EQ(hp.cursor_col(), 14);
}

TEST_F(FormsScreen, DrawBoxOfAnUnknownStyleDrawsNothing)
{
    // The picture is taken before both calls, since a refused style must return before anything is
    // written.
    const std::string before = hp.picture();
    // Styles count from 0, so 3 is the first number past the three styles; the next call tries the
    // one below the range.
    EXPECT_EQ(draw_box(1, 1, 5, 5, 3, WHITE), -1);
    EXPECT_EQ(draw_box(1, 1, 5, 5, -1, WHITE), -1);
    EXPECT_EQ(hp.picture(), before);
}

}  // namespace
