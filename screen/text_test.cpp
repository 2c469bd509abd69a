// The character engine: control values, tabs, scrolling, insert mode, word wrap and margins, in
// windows and on the bare screen, and what each character costs in screen cells.
#include <string>

#include "screen/testing/test_support.h"

namespace {

class Text : public screen_test {
protected:
    // The text of buffer row `row` of window w, fill and code 0 as blanks.
    std::string buffer_row(int w, int row) const
    {
        // Reads the buffer and not the screen, so it also shows cells that are out of view or
        // covered.
        std::string out;
        for (int c = 0; c < rec(w).buf_cols; ++c) {
            const int ch = buffer_char(w, row, c);
            out += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        return out;
    }
    // The position is in buffer cells; the hardware cursor is checked separately, with the
    // window's corner added.
    void expect_cursor(int w, int row, int col) const
    {
        EXPECT_EQ(rec(w).cur_row, row);
        EXPECT_EQ(rec(w).cur_col, col);
    }
    static std::string padded(const char* s, int width)
    {
        // A text longer than the width would be cut, not only a shorter one filled up.
        std::string out(s);
        out.resize(width, ' ');
        return out;
    }
};

// The editor's own window.
constexpr std::uint16_t EDITOR_FLAGS = WIN_FIXED | WIN_CONTROL | WIN_SCROLL | WIN_CURSOR | WIN_SHOWN;

TEST_F(Text, EditorWindowScrollsOnACarriageReturnInItsLastRow)
{
    ASSERT_EQ(EDITOR_FLAGS, 0x109C);
    // Rows 3 to 21 and columns 3 to 78 without a border give a 19 x 76 buffer, so row 18 is the
    // last. The two zeros at the end let the buffer take the window's size.
    const int w = win_open(3, 3, 21, 78, nullptr, EDITOR_FLAGS, 0, 0);
    win_print_at(w, 0, 0, "top row", 0x07);
    win_print_at(w, 18, 5, "last row", 0x07);
    win_put_char(KEY_ENTER, 0x07);
    expect_cursor(w, 18, 0);
    EXPECT_EQ(buffer_row(w, 17), padded("     last row", 76));
    EXPECT_EQ(buffer_row(w, 18), std::string(76, ' '));
    // The new row has the window's own attribute, not the one passed with the carriage return.
    for (int c = 0; c < 76; ++c)
        ASSERT_EQ(cell_attr(rec(w).cells[18 * 76 + c]), rec(w).attr_text);
    // Buffer row 17 stands on screen row 3 + 17 = 20.
    EXPECT_EQ(hp.text_at(20, 3, 13), "     last row");
    EXPECT_EQ(hp.text_at(3, 3, 7), "       ");  // the top row scrolled away
    EXPECT_EQ(hp.cursor_row(), 21);
    EXPECT_EQ(hp.cursor_col(), 3);
}

TEST_F(Text, PrintingInTheLastCellScrollsOrGoesHome)
{
    const int s = win_open(0, 0, 2, 9, nullptr, WIN_SHOWN | WIN_SCROLL, 0, 0);
    win_print_at(s, 0, 0, "first", 0x07);
    // The X goes into the last cell of a 3 x 10 buffer. The step after it scrolls, so the X is
    // found in row 1 and "first" is gone.
    win_print_at(s, 2, 9, "X", 0x07);
    expect_cursor(s, 2, 0);
    EXPECT_EQ(buffer_row(s, 1), padded("         X", 10));
    EXPECT_EQ(buffer_row(s, 2), std::string(10, ' '));

    const int n = win_open(5, 0, 7, 9, nullptr, WIN_SHOWN, 0, 0);
    win_print_at(n, 0, 0, "first", 0x07);
    win_print_at(n, 2, 9, "X", 0x07);
    expect_cursor(n, 0, 0);
    // With the cursor home again, the next character overwrites the f of "first".
    win_put_char('Y', 0x07);
    EXPECT_EQ(buffer_row(n, 0), padded("Yirst", 10));
    EXPECT_EQ(hp.char_at(5, 0), 'Y');
}

// One start position, one value sent, and where the cursor must be afterwards, in buffer cells.
struct control_case {
    const char* what;
    int start_row, start_col;
    int ch;
    int want_row, want_col;
};

// A 10 x 76 buffer in a window with WIN_CONTROL.
TEST_F(Text, ControlValuesMoveTheCursor)
{
    const control_case cases[] = {
        {"line feed keeps the column", 2, 5, 10, 3, 5},
        {"carriage return", 2, 5, KEY_ENTER, 3, 0},
        {"line feed in the last row, no scroll", 9, 5, 10, 0, 5},
        {"carriage return in the last row, no scroll", 9, 5, KEY_ENTER, 0, 0},
        {"tab from 0", 1, 0, KEY_TAB, 1, 8},
        {"tab from 8", 1, 8, KEY_TAB, 1, 16},
        {"tab from 3", 1, 3, KEY_TAB, 1, 8},
        {"tab from 72 reaches 80: column 4 of the next row", 1, 72, KEY_TAB, 2, 4},
        {"backspace at column 0", 3, 0, KEY_BACKSPACE, 2, 75},
        {"backspace at home", 0, 0, KEY_BACKSPACE, 9, 75},
        {"left", 3, 4, KEY_LEFT, 3, 3},
        {"right at the last column", 3, 75, KEY_RIGHT, 4, 0},
        {"up from row 0", 0, 4, KEY_UP, 9, 4},
        {"down from the last row", 9, 4, KEY_DOWN, 0, 4},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its window on a fresh layer state, so no cursor or text is left from the
        // case before.
        screen_state_reset();
        const int w = win_open(0, 0, 9, 75, nullptr, WIN_SHOWN | WIN_CONTROL | WIN_CURSOR, 0, 0);
        // Row 3 holds text so that a control value which erased or overwrote something would show;
        // the backspace case starts right on it.
        win_print_at(w, 3, 0, "row three", 0x07);
        const auto before = buffer_row(w, 2) + buffer_row(w, 3);
        win_goto(w, c.start_row, c.start_col);
        win_put_char(c.ch, 0x07);
        expect_cursor(w, c.want_row, c.want_col);
        // The window stands at the screen's corner without a border, so hardware and buffer
        // positions are equal.
        EXPECT_EQ(hp.cursor_row(), c.want_row);
        EXPECT_EQ(hp.cursor_col(), c.want_col);
        EXPECT_EQ(buffer_row(w, 2) + buffer_row(w, 3), before);  // nothing erased
    }
}

TEST_F(Text, TabPastTheLastStopGoesToEight)
{
    // The buffer is 3 x 200, wider than the last stop at 152, and has further rows, so a tab that
    // moved on to the next row would be noticed.
    const int w = win_open(0, 0, 0, 9, nullptr, WIN_SHOWN | WIN_CONTROL, 3, 200);
    win_goto(w, 0, 152);
    win_write_char(w, KEY_TAB, 0x07);
    expect_cursor(w, 0, 8);
    // Column 170 lies between no two stops; the result is the same as from 152 itself.
    win_goto(w, 0, 170);
    win_write_char(w, KEY_TAB, 0x07);
    expect_cursor(w, 0, 8);
}

TEST_F(Text, WithoutControlFlagControlValuesPrint)
{
    const int w = win_open(0, 0, 2, 19, nullptr, WIN_SHOWN, 0, 0);
    // The four values are stored as characters 8, 9, 10 and 13, one cell each, so the cursor ends
    // in column 4.
    win_put_string("\b\t\n\r", 0x07);
    EXPECT_EQ(buffer_char(w, 0, 0), 8);
    EXPECT_EQ(buffer_char(w, 0, 1), 9);
    EXPECT_EQ(buffer_char(w, 0, 2), 10);
    EXPECT_EQ(buffer_char(w, 0, 3), 13);
    EXPECT_EQ(hp.char_at(0, 2), 10);
    expect_cursor(w, 0, 4);
}

// Bytes 0x80 to 0xFF arrive sign-extended; they are characters, never control values.
TEST_F(Text, HighBytesPrintAsTheirCharacters)
{
    const int w = win_open(0, 0, 2, 19, nullptr, WIN_SHOWN | WIN_CONTROL, 0, 0);
    win_put_string("\xC9\xCD\xBB\xFF", 0x0F);
    EXPECT_EQ(hp.char_at(0, 0), 0xC9);
    EXPECT_EQ(hp.char_at(0, 3), 0xFF);
    EXPECT_EQ(hp.attr_at(0, 3), 0x0F);
    expect_cursor(w, 0, 4);
    // -0x78 is 0x88 in its low byte, and only that byte is stored.
    win_put_char(-0x78, 0x07);  // 0x88
    EXPECT_EQ(hp.char_at(0, 4), 0x88);
}

TEST_F(Text, OneCharacterCostsOneScreenCell)
{
    win_open(0, 0, 9, 39, nullptr, WIN_SHOWN | WIN_CURSOR, 0, 0);
    hp.reset_counters();
    win_put_char('a', 0x07);
    // The character goes out as a single cell; a redraw of the whole window would count its 400
    // cells.
    EXPECT_EQ(hp.cells_written(), 1);
    EXPECT_EQ(hp.cursor_moves(), 1);

    // A string places the hardware cursor once.
    hp.reset_counters();
    // Five cells but one cursor move, because following is switched off until the string is done.
    // The cursor ends at 1 + 5 = 6.
    win_put_string("hello", 0x07);
    EXPECT_EQ(hp.cells_written(), 5);
    EXPECT_EQ(hp.cursor_moves(), 1);
    EXPECT_EQ(hp.cursor_col(), 6);
}

TEST_F(Text, EmptyStringOnlyPlacesTheCursor)
{
    const int w = win_open(2, 2, 9, 39, nullptr, WIN_SHOWN | WIN_CURSOR, 0, 0);
    // The fields are set directly, so the hardware cursor still stands elsewhere and only the
    // empty string can bring it to (2 + 3, 2 + 4).
    g_screen.window_table[w].cur_row = 3;
    g_screen.window_table[w].cur_col = 4;
    const auto before = screen_cells();
    hp.reset_counters();
    win_put_string("", 0x07);
    EXPECT_EQ(screen_cells(), before);
    EXPECT_EQ(hp.cursor_row(), 5);
    EXPECT_EQ(hp.cursor_col(), 6);
}

TEST_F(Text, TypingAlongAWideBufferMovesTheViewEightColumnsAtATime)
{
    const int w = win_open(0, 0, 0, 19, nullptr, WIN_SHOWN | WIN_CURSOR, 0, 60);
    // The view shows columns 0 to 19 of 60. After the twentieth character the cursor is in column
    // 20, the view moves to 8, and the cursor shows at 20 - 8 = 12.
    win_put_string("abcdefghijklmnopqrst", 0x07);  // 20 characters: the cursor leaves the view
    EXPECT_EQ(rec(w).scroll_col, 8);
    EXPECT_EQ(hp.text_at(0, 0, 12), "ijklmnopqrst");
    EXPECT_EQ(hp.cursor_col(), 12);
}

TEST_F(Text, InsertModePushesTheRestOfTheBufferOn)
{
    const int w = win_open(0, 0, 1, 4, nullptr, WIN_SHOWN | WIN_INSERT, 0, 0);
    win_print_at(w, 0, 0, "abcdeVWXYZ", 0x07);  // fills the 2 x 5 buffer; cursor home again
    win_goto(w, 0, 2);
    // Cell 2 is opened: c, d and e move on, e crosses into row 1, and the Z in the last cell is
    // lost.
    win_put_char('+', 0x07);
    EXPECT_EQ(buffer_row(w, 0), "ab+cd");
    EXPECT_EQ(buffer_row(w, 1), "eVWXY");  // the last cell dropped off
    EXPECT_EQ(hp.text_at(1, 0, 5), "eVWXY");
}

TEST_F(Text, InsertModeNewlineSplitsTheRow)
{
    const std::uint16_t flags = WIN_SHOWN | WIN_CONTROL | WIN_INSERT;
    const int w = win_open(0, 0, 3, 11, nullptr, flags, 0, 0);  // 4 x 12
    // Insert mode is off while the rows are filled, or printing row 0 would push on the cells
    // after it.
    g_screen.window_table[w].flags &= ~WIN_INSERT;
    win_print_at(w, 0, 0, "HELLO WORLD", 0x07);
    win_print_at(w, 1, 0, "second", 0x07);
    g_screen.window_table[w].flags |= WIN_INSERT;
    win_goto(w, 0, 6);
    // The cursor is at column 6 of 12, so everything from the W on moves 6 cells: WORLD and a
    // blank fill half of row 1, and "second" follows from its column 6.
    win_put_char(KEY_ENTER, 0x07);
    // The buffer is one run of cells: the rows below move on by the same cells.
    EXPECT_EQ(buffer_row(w, 0), "HELLO       ");
    EXPECT_EQ(buffer_row(w, 1), "WORLD second");
    EXPECT_EQ(buffer_row(w, 2), "            ");
    expect_cursor(w, 1, 0);
    EXPECT_EQ(hp.row_text(1).substr(0, 12), "WORLD second");
    // The newline raises this flag while it clears, and must put it back.
    EXPECT_EQ(g_screen.display_suspended, 0);
}

TEST_F(Text, InsertModeNewlineInTheLastRow)
{
    const std::uint16_t base = WIN_SHOWN | WIN_CONTROL | WIN_CURSOR;
    // With scrolling the rows move up and the split continues on the last row.
    const int s = win_open(0, 0, 2, 9, nullptr, base | WIN_SCROLL, 0, 0);
    win_print_at(s, 0, 0, "row0", 0x07);
    win_print_at(s, 2, 0, "left righ", 0x07);
    g_screen.window_table[s].flags |= WIN_INSERT;
    win_goto(s, 2, 5);
    // The scroll drops "row0" and brings "left righ" to row 1. The five cells from column 5 then
    // move on to the start of row 2.
    win_put_char(KEY_ENTER, 0x07);
    EXPECT_EQ(buffer_row(s, 0), std::string(10, ' '));
    EXPECT_EQ(buffer_row(s, 1), "left      ");
    EXPECT_EQ(buffer_row(s, 2), "righ      ");
    expect_cursor(s, 2, 0);

    // Without it the rest of the row is blanked and the cursor goes to row 0.
    const int n = win_open(5, 0, 7, 9, nullptr, base, 0, 0);
    win_print_at(n, 0, 0, "row0", 0x07);
    win_print_at(n, 2, 0, "left righ", 0x07);
    g_screen.window_table[n].flags |= WIN_INSERT;
    win_goto(n, 2, 5);
    win_put_char(KEY_ENTER, 0x07);
    // The cursor arrives in row 0 without touching its text, and "righ" is dropped instead of
    // carried there.
    EXPECT_EQ(buffer_row(n, 0), "row0      ");
    EXPECT_EQ(buffer_row(n, 2), "left      ");
    expect_cursor(n, 0, 0);
}

// A cursor left outside the buffer by backspace is brought back before the row is split.
TEST_F(Text, InsertModeNewlineAfterBackspaceAtColumn0)
{
    const int w = win_open(0, 0, 1, 4, nullptr, WIN_SHOWN | WIN_CONTROL, 0, 0);
    win_print_at(w, 0, 0, "abcdefghij", 0x07);
    g_screen.window_table[w].flags |= WIN_INSERT;
    win_goto(w, 1, 0);
    g_screen.cursor_follow = 0;  // as inside a string: no normalisation between the two
    // This leaves the cursor at (1, -1). The newline takes that as (0, 4), so the split starts at
    // the e; the cells from there move on by one and the j is lost.
    win_write_char(w, KEY_BACKSPACE, 0x07);
    win_write_char(w, KEY_ENTER, 0x07);
    g_screen.cursor_follow = 1;
    EXPECT_EQ(buffer_row(w, 0), "abcd ");
    EXPECT_EQ(buffer_row(w, 1), "efghi");
    expect_cursor(w, 1, 0);

    // In a one-row buffer that scrolls the row goes and the cursor comes back to its start.
    const int one = win_open(5, 0, 5, 4, nullptr, WIN_SHOWN | WIN_CONTROL | WIN_SCROLL, 0, 0);
    win_print_at(one, 0, 0, "abc", 0x07);
    g_screen.window_table[one].flags |= WIN_INSERT;
    win_goto(one, 0, 1);
    // The scroll blanks the only row and the cursor row becomes -1, so the split is skipped and
    // the final step returns to row 0.
    win_put_char(KEY_ENTER, 0x07);
    expect_cursor(one, 0, 0);
    EXPECT_EQ(buffer_row(one, 0), "     ");
}

TEST_F(Text, WordWrapCarriesTheWordToTheNextRow)
{
    const int w = win_open(0, 0, 2, 9, nullptr, WIN_SHOWN | WIN_WRAP, 0, 0);
    // The i lands in column 9 and triggers the wrap: the seven characters from column 3 go to row
    // 1 with the cursor behind them, and the j then follows in column 7.
    win_put_string("ab cdefghij", 0x07);
    EXPECT_EQ(buffer_row(w, 0), "ab        ");
    EXPECT_EQ(buffer_row(w, 1), "cdefghij  ");
    expect_cursor(w, 1, 8);
    EXPECT_EQ(hp.text_at(0, 0, 10), "ab        ");
    EXPECT_EQ(hp.text_at(1, 0, 10), "cdefghij  ");
}

// As with the insert-mode newline, the rest of the buffer moves on as one run of cells.
TEST_F(Text, WordWrapPushesTheCellsBelowOn)
{
    const int w = win_open(0, 0, 2, 9, nullptr, WIN_SHOWN | WIN_WRAP, 0, 0);
    win_print_at(w, 1, 0, "row one", 0x07);
    // The last y fills column 9. The word moves 7 cells on to row 1, and the old row 1 moves by
    // the same 7, so its " one" spills into row 2.
    win_print_at(w, 0, 0, "xx yyyyyyy", 0x07);
    EXPECT_EQ(buffer_row(w, 0), "xx        ");
    EXPECT_EQ(buffer_row(w, 1), "yyyyyyyrow");
    EXPECT_EQ(buffer_row(w, 2), " one      ");
}

TEST_F(Text, AWordWithoutABlankBeforeItBreaksAtTheEdge)
{
    const int w = win_open(0, 0, 2, 4, nullptr, WIN_SHOWN | WIN_WRAP, 0, 0);
    // The e reaches the edge, but no blank stands before it, so the cursor steps on to row 1 as
    // without wrapping.
    win_put_string("abcdefg", 0x07);
    EXPECT_EQ(buffer_row(w, 0), "abcde");
    EXPECT_EQ(buffer_row(w, 1), "fg   ");
}

TEST_F(Text, WordWrapInTheLastRow)
{
    // Scrolling: the word moves up with the buffer and goes on in the new last row.
    const int s = win_open(0, 0, 1, 9, nullptr, WIN_SHOWN | WIN_WRAP | WIN_SCROLL, 0, 0);
    win_print_at(s, 0, 0, "top", 0x07);
    // The wrap at the i scrolls "top" away; "ab" is then in row 0 and the word in row 1.
    win_print_at(s, 1, 0, "ab cdefghij", 0x07);
    EXPECT_EQ(buffer_row(s, 0), "ab        ");
    EXPECT_EQ(buffer_row(s, 1), "cdefghij  ");
    expect_cursor(s, 1, 8);

    // No scrolling: the word goes with the cursor to the start of row 0.
    const int n = win_open(5, 0, 6, 9, nullptr, WIN_SHOWN | WIN_WRAP, 0, 0);
    win_print_at(n, 0, 0, "0123456789", 0x07);
    // The seven characters of the word cover 0 to 6 of row 0, so 789 stays; the cursor stands
    // behind the word.
    win_print_at(n, 1, 0, "ab cdefghi", 0x07);
    EXPECT_EQ(buffer_row(n, 0), "cdefghi789");
    EXPECT_EQ(buffer_row(n, 1), "ab        ");
    expect_cursor(n, 0, 7);
}

TEST_F(Text, WritingToAWindowThatIsNotOpen)
{
    // No window is open here: 3 is an unused number, while -1 and 99 lie outside the table. Each
    // is refused in the same way.
    EXPECT_EQ(win_write_char(3, 'a', 0x07), -1);
    EXPECT_EQ(win_write_char(-1, 'a', 0x07), -1);
    EXPECT_EQ(win_write_char(99, 'a', 0x07), -1);
    EXPECT_EQ(win_goto(3, 1, 1), -1);
    const auto before = screen_cells();
    // These calls return nothing, so an unchanged screen is the proof that they were refused.
    win_write_string(3, "nothing", 0x07);
    win_print_at(77, 0, 0, "nothing", 0x07);
    win_clear_window(3, 0x70);
    EXPECT_EQ(screen_cells(), before);
}

TEST_F(Text, ClearingAWindowAndTheRestOfARow)
{
    const int w = win_open(2, 2, 6, 21, nullptr, WIN_SHOWN | WIN_CURSOR, 0, 0);
    win_print_at(w, 1, 0, "some text here", 0x07);
    win_goto(w, 1, 5);
    // A negative attribute stands for the window's own text attribute.
    win_clear_to_eol(w, -1);
    EXPECT_EQ(buffer_row(w, 1), padded("some", 20));
    EXPECT_EQ(hp.text_at(3, 2, 20), padded("some", 20));
    EXPECT_EQ(hp.attr_at(3, 10), rec(w).attr_text);
    EXPECT_EQ(hp.cursor_row(), 3);
    EXPECT_EQ(hp.cursor_col(), 7);

    // A cursor a caller left below the buffer is brought back before the row is cleared.
    g_screen.window_table[w].cur_row = 5;
    // The buffer has rows 0 to 4, so row 5 comes back as row 0. Clearing starts at column 2, which
    // is screen column 4; column 3 keeps its attribute.
    g_screen.window_table[w].cur_col = 2;
    win_clear_to_eol(w, 0x70);
    EXPECT_EQ(hp.text_at(2, 2, 3), "   ");
    EXPECT_EQ(hp.attr_at(2, 4), 0x70);
    EXPECT_EQ(hp.attr_at(2, 3), rec(w).attr_text);

    win_clear_attr(0x4F);
    expect_cursor(w, 0, 0);
    EXPECT_EQ(hp.text_at(3, 2, 4), "    ");
    // (6, 21) is the window's last cell, so the whole window was filled.
    EXPECT_EQ(hp.attr_at(6, 21), 0x4F);
    win_clear();
    EXPECT_EQ(hp.attr_at(6, 21), rec(w).attr_text);
}

// ---- The bare screen --------------------------------------------------------------------------

TEST_F(Text, BareScreenOutputPrintsEveryByteAndWrapsTheCursor)
{
    win_set_cursor(24, 78);
    // Without a window the line feed is printed as a character. It fills the last cell of the
    // screen, and the cursor goes home.
    win_put_string("A\n", 0x1F);
    EXPECT_EQ(hp.char_at(24, 78), 'A');
    EXPECT_EQ(hp.char_at(24, 79), '\n');
    EXPECT_EQ(hp.attr_at(24, 79), 0x1F);
    EXPECT_EQ(g_screen.screen_row, 0);
    EXPECT_EQ(g_screen.screen_col, 0);
    EXPECT_EQ(hp.cursor_row(), 0);
    EXPECT_EQ(hp.cursor_col(), 0);

    win_set_cursor(3, 79);
    win_put_char('B', 0x07);
    EXPECT_EQ(hp.cursor_row(), 4);
    EXPECT_EQ(hp.cursor_col(), 0);
}

TEST_F(Text, BareScreenCursorOffTheScreenWritesNothing)
{
    const auto before = screen_cells();
    win_set_cursor(30, 100);
    win_put_char('X', 0x07);
    // The largest int in the column must not be stepped, only replaced by 0. The row goes from -3
    // to -2, and nothing is drawn.
    win_set_cursor(-3, 2147483647);
    win_put_char('X', 0x07);
    EXPECT_EQ(screen_cells(), before);
    EXPECT_EQ(g_screen.screen_row, -2);
    EXPECT_EQ(g_screen.screen_col, 0);
}

TEST_F(Text, BareScreenClear)
{
    // With no blank cells beforehand, one that the clear missed would show in the comparison.
    draw_backdrop();
    win_set_cursor(10, 10);
    win_clear();
    std::string blank_screen;
    for (int r = 0; r < 25; ++r)
        blank_screen += std::string(80, ' ') + '\n';
    EXPECT_EQ(hp.picture(), blank_screen);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(hp.attr_at(r, c), 0x07);
    EXPECT_EQ(hp.cursor_row(), 0);
    EXPECT_EQ(hp.cursor_col(), 0);

    win_clear_attr(0x1E);
    EXPECT_EQ(hp.attr_at(24, 79), 0x1E);
}

// After the last window closes, plain output goes to the screen at the logical cursor.
TEST_F(Text, PlainOutputReturnsToTheScreenWhenTheLastWindowCloses)
{
    const int w = win_open(0, 0, 4, 9, nullptr, WIN_SHOWN, 0, 0);
    // The position is stored for the window and for the screen alike, so it outlives the window
    // and the Q lands there.
    win_set_cursor(2, 3);
    win_close(w);
    win_put_char('Q', 0x07);
    EXPECT_EQ(hp.char_at(2, 3), 'Q');
}

// With margins a cursor left of the left edge stays on its row instead of going to the row above.
TEST_F(Text, MarginsHoldTheCursorAtTheLeftEdge)
{
    const int w = win_open(0, 0, 2, 9, nullptr, WIN_SHOWN | WIN_CONTROL | WIN_MARGINS, 0, 0);
    win_goto(w, 1, 0);
    g_screen.cursor_follow = 0;
    // The cursor is now at (1, -1). Without margins the m would go to the end of row 0; the left
    // edge holds it in row 1, column 0.
    win_write_char(w, KEY_BACKSPACE, 0x07);
    win_write_char(w, 'm', 0x07);
    g_screen.cursor_follow = 1;
    EXPECT_EQ(buffer_char(w, 1, 0), 'm');
    EXPECT_EQ(hp.char_at(1, 0), 'm');
    expect_cursor(w, 1, 1);
}

}  // namespace
