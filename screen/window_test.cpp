// The window stack: numbering, refused rectangles, fifty windows at most, covered cells and
// raising, borders and titles, colour classes, the hardware cursor and the view that follows it.
#include <algorithm>
#include <array>
#include <string>

#include "screen/testing/test_support.h"

namespace {

using Windows = screen_test;

constexpr std::uint16_t SHOWN = WIN_SHOWN | WIN_FIXED;
// No style bits are set, and the tests below expect the BORDER_DOUBLE characters from it. Another
// style is added shifted left by 5.
constexpr std::uint16_t BOXED = WIN_SHOWN | WIN_BORDER | WIN_FIXED;

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(Windows, NumbersAndColourRowsComeFromTheLowestFreeRecord)
{
    const int first = win_open(2, 2, 10, 30, nullptr, SHOWN, 0, 0);
    ASSERT_EQ(first, 1);
    EXPECT_EQ(rec(1).attr_border, START_COLOUR_TABLE[1][0]);
    EXPECT_EQ(rec(1).attr_text, START_COLOUR_TABLE[1][1]);
    EXPECT_EQ(rec(1).attr_say, START_COLOUR_TABLE[1][2]);
    EXPECT_EQ(rec(1).attr_get, START_COLOUR_TABLE[1][3]);
    EXPECT_EQ(rec(1).attr_get_active, START_COLOUR_TABLE[1][4]);
    EXPECT_EQ(rec(1).attr_title, START_COLOUR_TABLE[1][5]);
    EXPECT_EQ(rec(1).fill_char, ' ');
    EXPECT_EQ(hp.attr_at(2, 2), 0x1E);  // the window is on the screen in its text colour

    // With 1 and 2 open, closing 1 frees the lower record, so the next open gets 1 and the one
    // after it 3. Window 3 asks for colour row 7, so the row need not follow the number.
    ASSERT_EQ(win_open(5, 5, 12, 40, nullptr, SHOWN, 0, 0), 2);
    ASSERT_EQ(win_close(1), 0);
    EXPECT_EQ(win_open(0, 0, 3, 3, nullptr, SHOWN, 0, 0), 1);
    EXPECT_EQ(win_open_ex(0, 0, 3, 3, nullptr, SHOWN, 0, 0, 7, '.'), 3);
    EXPECT_EQ(rec(3).attr_text, START_COLOUR_TABLE[7][1]);
    EXPECT_EQ(hp.char_at(0, 0), '.');
    EXPECT_EQ(g_screen.open_count, 3);
}

// Corners are inclusive, so on the 25 by 80 screen the last valid bottom is 24 and the last valid
// right is 79.
struct rectangle_case {
    const char* what;
    int top, left, bottom, right;
    std::uint16_t flags;
    bool accepted;
};

TEST_F(Windows, RectanglesOutsideTheScreenOrTooSmallForABorderAreRefused)
{
    // A border takes a cell on both sides: rows 3 to 4 leave 4 - 3 + 1 - 2 = 0 inner rows and are
    // refused, while rows 3 to 5 leave one.
    const rectangle_case cases[] = {
        // clang-format off
        {"whole screen", 0, 0, 24, 79, SHOWN, true},
        {"bottom 25", 0, 0, 25, 79, SHOWN, false},
        {"right 80", 0, 0, 24, 80, SHOWN, false},
        {"negative top", -1, 0, 5, 5, SHOWN, false},
        {"negative left", 0, -1, 5, 5, SHOWN, false},
        {"upside down", 6, 0, 5, 5, SHOWN, false},
        {"single cell", 7, 7, 7, 7, SHOWN, true},
        {"bordered 2 rows", 3, 3, 4, 20, BOXED, false},
        {"bordered 2 columns", 3, 3, 10, 4, BOXED, false},
        {"bordered 3x3", 3, 3, 5, 5, BOXED, true},
        // clang-format on
    };
    for (const rectangle_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting over gives an accepted window number 1 whatever the case before it opened, and
        // the fill wipes that case's drawing before the snapshot.
        screen_state_reset();
        hp.fill(make_cell(' ', 0x07));
        const auto before = screen_cells();
        const int w = win_open(c.top, c.left, c.bottom, c.right, nullptr, c.flags, 0, 0);
        if (c.accepted) {
            EXPECT_EQ(w, 1);
        } else {
            EXPECT_EQ(w, -1);
            EXPECT_EQ(g_screen.open_count, 0);
            EXPECT_EQ(g_screen.stack_count, 0);
            EXPECT_EQ(screen_cells(), before);
        }
    }
}

TEST_F(Windows, FiftyWindowsAtMost)
{
    // i % 20 keeps the rows within 0 to 19, so windows 1, 21 and 41 share row 1. What runs out is
    // records, not room.
    for (int i = 1; i <= MAX_WINDOWS; ++i)
        ASSERT_EQ(win_open(i % 20, 0, i % 20, 10, nullptr, SHOWN, 0, 0), i);
    EXPECT_EQ(win_open(0, 0, 1, 1, nullptr, SHOWN, 0, 0), -1);
    EXPECT_EQ(win_open_ex(0, 0, 1, 1, nullptr, SHOWN, 0, 0, -1, ' '), -1);
    EXPECT_EQ(g_screen.stack_count, MAX_WINDOWS);
    win_shutdown(1);
    EXPECT_EQ(g_screen.open_count, 0);
}

TEST_F(Windows, BufferSizeIsAtLeastTheInnerArea)
{
    // The rectangle is 10 by 20 and its border leaves 8 by 18, so the requested 3 rows and 5
    // columns are raised to that. margin_right is a column index, hence 17 and not 18.
    ASSERT_EQ(win_open(0, 0, 9, 19, nullptr, BOXED, 3, 5), 1);
    EXPECT_EQ(rec(1).buf_rows, 8);
    EXPECT_EQ(rec(1).buf_cols, 18);
    EXPECT_EQ(rec(1).margin_right, 17);
    ASSERT_EQ(win_open(0, 0, 9, 19, nullptr, SHOWN, 40, 100), 2);
    EXPECT_EQ(rec(2).buf_rows, 40);
    EXPECT_EQ(rec(2).buf_cols, 100);
}

TEST_F(Windows, RefusedBufferLeavesTheRecordFree)
{
    // Wider than the cursor fields can address.
    EXPECT_EQ(win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 40000), -1);
    EXPECT_EQ(win_open_ex(0, 0, 5, 5, nullptr, SHOWN, 0, 0, 10, ' '), -1);  // no colour row 10
    EXPECT_EQ(rec(1).flags & WIN_OPEN, 0);
    EXPECT_EQ(g_screen.open_count, 0);
    EXPECT_EQ(win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 0), 1);
}

TEST_F(Windows, WindowWithoutShownTakesOutputButStaysOffTheScreen)
{
    const auto before = screen_cells();
    // Without WIN_SHOWN the window becomes current but gets no place on the stack. Output follows
    // the current window, so the text reaches its buffer and nothing reaches the screen.
    const int w = win_open(2, 2, 5, 20, nullptr, WIN_CONTROL, 0, 0);
    ASSERT_EQ(w, 1);
    EXPECT_EQ(g_screen.current_window, 1);
    EXPECT_EQ(g_screen.stack_count, 0);
    win_put_string("hidden", ATTR_NORMAL);
    EXPECT_EQ(buffer_char(w, 0, 0), 'h');
    EXPECT_EQ(screen_cells(), before);
    EXPECT_EQ(win_close(w), 0);
    EXPECT_EQ(screen_cells(), before);
}

TEST_F(Windows, CloseAndSelectRefuseWindowsThatAreNotOpen)
{
    // 1 is a possible number with nothing open under it, 0 is an index of window_table but not a
    // window, and 51 is the first number past MAX_WINDOWS.
    for (int w : {1, 0, 51, -1, 1000}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(win_close(w), -1);
        EXPECT_EQ(win_select(w), -1);
    }
}

// ---- Composition and restoration --------------------------------------------------------------

struct window_spec {
    int top, left, bottom, right;
    std::uint16_t flags;
    const char* title;
    int colour_row;
    const char* text;
};

// Rows 9 to 12, columns 20 to 30 belong to all three rectangles, so closing one must uncover the
// right one of the others. The colour rows are fixed because the same window can get different
// numbers: the third is number 3 when all are open but 1 when opened alone.
const window_spec OVERLAPPING[3] = {
    {2, 5, 12, 40, BOXED, "ONE", 1, "first window text"},
    {6, 20, 18, 60, BOXED | (BORDER_SINGLE << 5), "TWO", 2, "second window"},
    {9, 0, 14, 30, SHOWN, nullptr, 3, "third, no border"},
};

int open_spec(const window_spec& s)
{
    const int w = win_open_ex(s.top, s.left, s.bottom, s.right, s.title, s.flags, 0, 0, s.colour_row, ' ');
    // The open has just made w the current window, and that is where win_put_string() writes.
    win_put_string(s.text, ATTR_NORMAL + 8);
    return w;
}

// What the screen shows with only the windows of `mask` open, built on a screen of its own.
std::vector<cell> picture_with(unsigned mask)
{
    // p ends with this call and platform_set() is not undone here, so the caller must set its own
    // platform before it draws again.
    headless_platform p;
    screen_test::draw_backdrop(p);
    platform_set(&p);
    screen_state_reset();
    // Opening in table order puts a later window above an earlier one. Mask 5 opens the first and
    // third, stacked as they are when all three are open.
    for (int i = 0; i < 3; ++i)
        if ((mask & (1u << i)) != 0)
            open_spec(OVERLAPPING[i]);
    return screen_test::screen_cells(p);
}

// Closing in every order: after each close the screen is exactly what opening only the windows
// still open would have drawn, and after the last close it is the backdrop again.
TEST_F(Windows, ClosingInAnyOrderRestoresExactly)
{
    std::vector<cell> expected[8];
    for (unsigned mask = 0; mask < 8; ++mask)
        expected[mask] = picture_with(mask);
    platform_set(&hp);

    // next_permutation() ends after the highest order, so the start has to be ascending for all
    // six to be tried. The do loop makes sure that the starting order runs too.
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << "closing order " << order[0] << order[1] << order[2]);
        screen_state_reset();
        draw_backdrop();
        const auto backdrop = screen_cells();
        int number[3];
        for (int i = 0; i < 3; ++i)
            number[i] = open_spec(OVERLAPPING[i]);
        ASSERT_EQ(screen_cells(), expected[7]);

        // For the closing order 1, 0, 2 the mask goes 7, 5, 4, 0, and each value picks the picture
        // expected after that close.
        unsigned mask = 7;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(win_close(number[order[k]]), 0);
            mask &= ~(1u << order[k]);
            ASSERT_EQ(screen_cells(), expected[mask]) << "after closing window " << order[k];
        }
        EXPECT_EQ(screen_cells(), backdrop);
        EXPECT_EQ(g_screen.open_count, 0);
        EXPECT_EQ(g_screen.stack_count, 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Windows, TextInACoveredCellWaitsInTheBuffer)
{
    const int low = win_open(2, 2, 10, 30, nullptr, SHOWN, 0, 0);
    const int high = win_open(4, 10, 8, 20, nullptr, SHOWN, 0, 0);
    hp.reset_counters();
    win_print_at(low, 3, 12, "Z", 0x4F);  // screen (5, 14), under the upper window
    EXPECT_EQ(buffer_char(low, 3, 12), 'Z');
    EXPECT_EQ(hp.char_at(5, 14), ' ');
    EXPECT_EQ(hp.attr_at(5, 14), rec(high).attr_text);
    EXPECT_EQ(hp.cells_written(), 0);
    win_print_at(low, 0, 0, "A", 0x4F);  // exposed: one cell reaches the screen
    EXPECT_EQ(hp.cells_written(), 1);
    EXPECT_EQ(hp.char_at(2, 2), 'A');
    win_close(high);
    EXPECT_EQ(hp.char_at(5, 14), 'Z');
    EXPECT_EQ(hp.attr_at(5, 14), 0x4F);
}

TEST_F(Windows, SelectingACoveredWindowRaisesItInFull)
{
    const int a = win_open(2, 2, 10, 30, "A", BOXED, 0, 0);
    win_print_at(a, 4, 0, "aaaaaaaaaaaaaaaaaaaa", 0x1E);  // screen row 7, columns 3 to 22
    const int b = win_open(5, 10, 15, 40, "B", BOXED, 0, 0);
    // b starts at column 10, so of the text only columns 3 to 9, seven cells, are still in view.
    EXPECT_EQ(hp.text_at(7, 3, 7), "aaaaaaa");
    EXPECT_EQ(hp.char_at(7, 10), box_chars[BORDER_DOUBLE][0]);  // b's left edge
    EXPECT_NE(hp.char_at(10, 30), box_chars[BORDER_DOUBLE][5]);

    EXPECT_EQ(win_select(a), b);
    EXPECT_EQ(hp.text_at(7, 3, 20), std::string(20, 'a'));
    EXPECT_EQ(g_screen.current_window, a);
    // The stack counts from 1 at the bottom, and window_stack[stack_count] is the window on top.
    EXPECT_EQ(g_screen.window_stack[g_screen.stack_count], a);
    EXPECT_EQ(g_screen.window_stack[1], b);
    EXPECT_EQ(hp.char_at(10, 30), box_chars[BORDER_DOUBLE][5]);
    EXPECT_EQ(hp.char_at(10, 29), box_chars[BORDER_DOUBLE][1]);
    // b still shows outside a.
    EXPECT_EQ(hp.char_at(15, 40), box_chars[BORDER_DOUBLE][5]);

    // Selecting the current window again changes nothing on the screen.
    const auto before = screen_cells();
    EXPECT_EQ(win_select(a), a);
    EXPECT_EQ(screen_cells(), before);
}

TEST_F(Windows, WhichWindowIsCurrentAfterAClose)
{
    const int a = win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 0);
    const int b = win_open(0, 10, 5, 15, nullptr, SHOWN, 0, 0);
    const int c = win_open(0, 20, 5, 25, nullptr, SHOWN, 0, 0);
    win_select(b);  // order now a, c, b
    ASSERT_EQ(win_close(b), 0);
    EXPECT_EQ(g_screen.current_window, c);
    ASSERT_EQ(win_close(a), 0);
    EXPECT_EQ(g_screen.current_window, c);
    ASSERT_EQ(win_close(c), 0);
    // The last close leaves its number in current_window, so a number there does not prove that a
    // window is open; open_count tells.
    EXPECT_EQ(g_screen.current_window, c);
    EXPECT_EQ(g_screen.open_count, 0);
}

TEST_F(Windows, BorderStylesAndTitlePlacement)
{
    struct style_case {
        int style;
        std::uint8_t chars[6];
    };
    // The characters stand in the order vertical, horizontal, top left, top right, bottom left,
    // bottom right.
    const style_case styles[] = {
        {BORDER_DOUBLE, {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC}},
        {BORDER_SINGLE, {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9}},
        {BORDER_MIXED, {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE}},
        {3, {0xBA, 0xC4, 0xD6, 0xB7, 0xD3, 0xBD}},  // double vertical, single horizontal
    };
    for (const style_case& s : styles) {
        SCOPED_TRACE(s.style);
        screen_state_reset();
        const int w = win_open(1, 2, 5, 22, "ABC", WIN_SHOWN | WIN_BORDER | (s.style << 5), 0, 0);
        ASSERT_GT(w, 0);
        EXPECT_EQ(hp.char_at(3, 2), s.chars[0]);
        EXPECT_EQ(hp.char_at(3, 22), s.chars[0]);
        EXPECT_EQ(hp.char_at(5, 10), s.chars[1]);
        EXPECT_EQ(hp.char_at(1, 2), s.chars[2]);
        EXPECT_EQ(hp.char_at(1, 22), s.chars[3]);
        EXPECT_EQ(hp.char_at(5, 2), s.chars[4]);
        EXPECT_EQ(hp.char_at(5, 22), s.chars[5]);
        EXPECT_EQ(hp.attr_at(1, 2), rec(w).attr_border);
        // 21 columns wide: a three-letter title starts 9 columns right of the corner.
        EXPECT_EQ(hp.text_at(1, 11, 3), "ABC");
        EXPECT_EQ(hp.char_at(1, 10), s.chars[1]);
        EXPECT_EQ(hp.attr_at(1, 11), rec(w).attr_title);
    }

    // A title longer than the border fills the top edge between the corners, for even and odd
    // widths, and leaves the corners alone.
    for (int right : {12, 13}) {
        SCOPED_TRACE(right);
        screen_state_reset();
        win_open(0, 0, 4, right, "A TITLE FAR TOO LONG", BOXED, 0, 0);
        // The title has 20 characters. With right at 12 there are 11 cells between the corners, so
        // "A TITLE FAR" is kept and the rest is cut off.
        EXPECT_EQ(hp.text_at(0, 1, right - 1), std::string("A TITLE FAR TOO LONG", right - 1));
        EXPECT_EQ(hp.char_at(0, 0), 0xC9);
        EXPECT_EQ(hp.char_at(0, right), 0xBB);
    }
}

TEST_F(Windows, ColourClasses)
{
    EXPECT_EQ(colour_class_set(4, 0x1F), -1);
    EXPECT_EQ(colour_class_set(0, 0x1F), -1);
    EXPECT_EQ(g_screen.global_class_colour[1], 0x70);
    EXPECT_EQ(g_screen.global_class_colour[2], 0x07);
    EXPECT_EQ(g_screen.global_class_colour[3], 0x07);

    // With no window open this changes the global colour; once one is open, the calls below change
    // its own slot instead. The return value is the colour replaced.
    EXPECT_EQ(colour_class_set(CLASS_GET, 0x0F), 0x07);
    EXPECT_EQ(g_screen.global_class_colour[CLASS_GET], 0x0F);

    const int w = win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 0);
    EXPECT_EQ(colour_class_set(CLASS_GET, 0x4E), START_COLOUR_TABLE[1][3]);
    EXPECT_EQ(colour_class_set(CLASS_GET_ACTIVE, 0x4F), START_COLOUR_TABLE[1][4]);
    EXPECT_EQ(colour_class_set(CLASS_SAY, 0x3F), START_COLOUR_TABLE[1][2]);
    EXPECT_EQ(rec(w).attr_get, 0x4E);
    EXPECT_EQ(rec(w).attr_get_active, 0x4F);
    EXPECT_EQ(rec(w).attr_say, 0x3F);
    win_close(w);
    // Closing w does not carry its colours back: CLASS_GET keeps the 0x0F set before w was opened,
    // not the window's 0x4E.
    EXPECT_EQ(g_screen.global_class_colour[CLASS_GET], 0x0F);
    EXPECT_EQ(g_screen.global_class_colour[CLASS_GET_ACTIVE], 0x70);
    // A window opened later takes its slots from the table again.
    const int v = win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 0);
    EXPECT_EQ(rec(v).attr_get, START_COLOUR_TABLE[1][3]);
}

TEST_F(Windows, MonoColoursReachOnlyWindowsOpenedAfterwards)
{
    const int before = win_open(0, 0, 5, 5, nullptr, SHOWN, 0, 0);
    colours_use_mono();
    const int after = win_open(0, 10, 5, 15, nullptr, SHOWN, 0, 0);
    // The colours were copied into the record when the window opened, so a later change of scheme
    // does not reach it.
    EXPECT_EQ(rec(before).attr_text, START_COLOUR_TABLE[1][1]);
    EXPECT_EQ(rec(after).attr_border, 0x0F);
    EXPECT_EQ(rec(after).attr_text, 0x07);
    EXPECT_EQ(rec(after).attr_get, 0x01);
    EXPECT_EQ(rec(after).attr_get_active, 0x70);
}

// ---- Cursor and view --------------------------------------------------------------------------

struct cursor_case {
    int row, col;            // asked for
    int want_row, want_col;  // after normalisation
};

TEST_F(Windows, CursorNormalisationAndHardwareCursor)
{
    // Inner area rows 6-10, columns 11-30: a 5 x 20 buffer.
    const int w = win_open(5, 10, 11, 31, nullptr, BOXED | WIN_CURSOR, 0, 0);
    // The column is settled first and may carry into the row, which is then wrapped. (12, 41)
    // carries one row, not two, although 41 spans two widths of 20.
    const cursor_case cases[] = {
        // clang-format off
        {2, 7, 2, 7},
        {2, 20, 3, 0},    // one past the last column: next row
        {4, 20, 0, 0},    // and past the last row: row 0
        {0, -1, 4, 19},   // before the first column of row 0: the last cell
        {3, -1, 2, 19},
        {5, 3, 0, 3},
        {12, 41, 3, 1},   // column 41 is 1 of row 13, and row 13 is row 3
        {-2, 4, 4, 4},
        // clang-format on
    };
    for (const cursor_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        win_set_cursor(c.row, c.col);
        EXPECT_EQ(rec(w).cur_row, c.want_row);
        EXPECT_EQ(rec(w).cur_col, c.want_col);
        EXPECT_EQ(hp.cursor_row(), 6 + c.want_row);
        EXPECT_EQ(hp.cursor_col(), 11 + c.want_col);
        EXPECT_EQ(g_screen.screen_row, c.row);  // the logical cursor keeps what was asked
    }
}

TEST_F(Windows, CursorHidesOffTheScreen)
{
    cursor_hide();
    EXPECT_EQ(hp.cursor_row(), 25);
    EXPECT_EQ(hp.cursor_col(), 81);
    EXPECT_FALSE(hp.cursor_visible());

    g_screen.screen_row = 4;
    g_screen.screen_col = 9;
    cursor_show(1);  // no window: the logical screen cursor
    EXPECT_EQ(hp.cursor_row(), 4);
    EXPECT_EQ(hp.cursor_col(), 9);

    // A current window without WIN_CURSOR hides it.
    win_open(2, 2, 8, 20, nullptr, SHOWN, 0, 0);
    win_set_cursor(1, 1);
    EXPECT_EQ(hp.cursor_row(), 25);
    EXPECT_EQ(hp.cursor_col(), 81);
}

struct view_case {
    int col;
    int want_scroll_col;
};

// Columns move 8 at a time; the view ends at the buffer's last column when the cursor is near it.
TEST_F(Windows, ViewFollowsTheCursorInStepsOfEight)
{
    const int w = win_open(2, 0, 6, 19, nullptr, SHOWN | WIN_CURSOR, 0, 60);  // iw 20
    // The steps run in sequence, and whether the view moves depends on where the step before left
    // it. Past the right edge the expected start is col - 20 + 8, at most 60 - 20 = 40: column 51
    // gives 39, while 55 would give 43 and stops at 40. Past the left edge it is col - 8, at least
    // 0: column 30 gives 22. Column 40 is still in view after 59, so nothing moves.
    const view_case steps[] = {{19, 0},  {20, 8}, {55, 40}, {59, 40}, {40, 40},
                               {30, 22}, {5, 0},  {52, 40}, {3, 0},   {51, 39}};
    for (const view_case& v : steps) {
        SCOPED_TRACE(v.col);
        win_set_cursor(0, v.col);
        EXPECT_EQ(rec(w).scroll_col, v.want_scroll_col);
        EXPECT_EQ(hp.cursor_col(), v.col - v.want_scroll_col);
    }

    // Narrower than 8: steps of one.
    const int n = win_open(10, 0, 10, 4, nullptr, SHOWN | WIN_CURSOR, 0, 30);  // iw 5
    win_set_cursor(0, 5);
    EXPECT_EQ(rec(n).scroll_col, 1);
    win_set_cursor(0, 10);
    EXPECT_EQ(rec(n).scroll_col, 6);
    win_set_cursor(0, 3);
    EXPECT_EQ(rec(n).scroll_col, 2);
    win_set_cursor(0, 0);
    EXPECT_EQ(rec(n).scroll_col, 0);

    // A window exactly one step wide (8 columns, or 1): stepping back a full step would leave
    // the cursor just right of the view, so it stops on the view's last column.
    struct narrow_case {
        int right;  // iw = right + 1
        int from, to;
        int want_scroll_col;
    };
    // With iw 8, going back to column 20 would give a start of 20 - 8 = 12 and a view of 12 to 19;
    // 13 is the smallest start that still shows column 20. Column 7 needs no such shift, since its
    // start stops at 0.
    const narrow_case narrow[] = {{7, 30, 20, 13}, {7, 30, 8, 1}, {7, 30, 7, 0}, {0, 5, 2, 2}};
    for (const narrow_case& c : narrow) {
        SCOPED_TRACE(testing::Message() << "iw " << c.right + 1 << " to " << c.to);
        const int e = win_open(12, 0, 12, c.right, nullptr, SHOWN | WIN_CURSOR, 0, 40);
        win_set_cursor(0, c.from);
        win_set_cursor(0, c.to);
        EXPECT_EQ(rec(e).scroll_col, c.want_scroll_col);
        EXPECT_EQ(hp.cursor_col(), c.to - c.want_scroll_col);
        EXPECT_EQ(hp.cursor_row(), 12);
        win_close(e);
    }
}

TEST_F(Windows, RowsScrollByTheLeastAmountAndTheViewShowsTheBufferThere)
{
    const int w = win_open(0, 0, 3, 9, nullptr, SHOWN | WIN_CURSOR, 20, 0);  // ih 4, 20 rows
    for (int r = 0; r < 20; ++r)
        win_print_at(w, r, 0, std::to_string(r).c_str(), 0x07);
    win_set_cursor(0, 0);
    EXPECT_EQ(rec(w).scroll_row, 0);
    win_set_cursor(10, 0);
    // Row 10 becomes the last of the four rows in view, 10 - 4 + 1 = 7. Rows have no step of 8 as
    // columns do.
    EXPECT_EQ(rec(w).scroll_row, 7);
    EXPECT_EQ(hp.text_at(0, 0, 2), "7 ");
    EXPECT_EQ(hp.text_at(3, 0, 2), "10");
    EXPECT_EQ(hp.cursor_row(), 3);
    win_set_cursor(5, 0);
    EXPECT_EQ(rec(w).scroll_row, 5);
    EXPECT_EQ(hp.text_at(0, 0, 2), "5 ");
    EXPECT_EQ(hp.cursor_row(), 0);
}

TEST_F(Windows, AViewBeyondTheBufferIsPulledBackWhenComposed)
{
    const int w = win_open(0, 0, 4, 9, nullptr, SHOWN, 8, 16);  // inner 5 x 10
    win_print_at(w, 7, 15, "E", 0x07);
    // Written straight into the record to get a start outside the buffer. The last valid start is
    // 8 - 5 = 3 for rows and 16 - 10 = 6 for columns, so 30 becomes 3, -4 becomes 0 and, further
    // down, 12 becomes 6.
    g_screen.window_table[w].scroll_row = 30;
    g_screen.window_table[w].scroll_col = -4;
    image_compose_all();
    win_display(w);
    EXPECT_EQ(rec(w).scroll_row, 3);
    EXPECT_EQ(rec(w).scroll_col, 0);
    g_screen.window_table[w].scroll_col = 12;
    image_compose_all();
    win_display(w);
    EXPECT_EQ(rec(w).scroll_col, 6);
    // Buffer cell (7, 15) less the start (3, 6) is inner cell (4, 9), the last one of the window.
    EXPECT_EQ(hp.char_at(4, 9), 'E');
}

}  // namespace
