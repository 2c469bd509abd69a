// The character engine and the text operations built on it, in windows and on the bare screen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/screen_internal.h"

namespace {

// Entry i is column 8i.
constexpr int TAB_STOP_COUNT = 20;
// The tab search starts at entry 1, so 8 is the smallest column a tab can reach; beyond column 152
// no stop is left.
constexpr int TAB_STOPS[TAB_STOP_COUNT] = {0,  8,  16, 24,  32,  40,  48,  56,  64,  72,
                                           80, 88, 96, 104, 112, 120, 128, 136, 144, 152};

constexpr int LINE_FEED = 10;

// The margin is held to the last buffer column: a left margin of 20 in a 10-column buffer gives 9.
int left_edge(const window_record& r)
{
    return (r.flags & WIN_MARGINS) != 0 ? std::min<int>(r.margin_left, r.buf_cols - 1) : 0;
}

// The edge is inclusive: a character may still be stored in this column, and the step after it
// starts a new row.
int right_edge(const window_record& r)
{
    return (r.flags & WIN_MARGINS) != 0 ? std::min<int>(r.margin_right, r.buf_cols - 1) : r.buf_cols - 1;
}

std::size_t buffer_cells(const window_record& r) { return static_cast<std::size_t>(r.buf_rows) * r.buf_cols; }

// Rows lie one after another, so (1, 3) in a 10-column buffer is cell 13. The position must
// already be inside the buffer: a negative row would become a huge unsigned index.
std::size_t cell_index(const window_record& r, int row, int col)
{
    return static_cast<std::size_t>(row) * r.buf_cols + col;
}

bool in_buffer(const window_record& r, int row, int col)
{
    return row >= 0 && row < r.buf_rows && col >= 0 && col < r.buf_cols;
}

// Cells from `from` to the end of the buffer move `by` cells later; what passes the end is
// lost and the cells left behind keep their old content.
void shift_later(window_record& r, std::size_t from, std::size_t by)
{
    const std::size_t total = buffer_cells(r);
    // The first test keeps `total - from` from wrapping below zero. A shift that would push every
    // cell off the end moves nothing.
    if (from >= total || by >= total - from)
        return;
    cell* c = r.cells.get();
    // The two ranges overlap, hence memmove. In 10 cells, from 2 by 1 moves cells 2 to 8 onto 3 to
    // 9; cell 2 is left for the caller to overwrite.
    std::memmove(c + from + by, c + from, (total - from - by) * sizeof(cell));
}

void set_char_keep_attr(cell& c, int ch) { c = make_cell(ch, cell_attr(c)); }

// One stored cell reaches the image and the screen where it is in view and not covered.
void show_cell(int w, const window_record& r)
{
    const int b = border_width(r);
    // The view starts at the scroll position: with scroll_col 8 and an inner width of 20, buffer
    // columns 8 to 27 are in view.
    if (r.cur_row < r.scroll_row || r.cur_row >= r.scroll_row + inner_height(r) || r.cur_col < r.scroll_col ||
        r.cur_col >= r.scroll_col + inner_width(r))
        return;
    // In a borderless window with left 2 and scroll_col 8, buffer column 10 lands on screen column
    // 4.
    const int row = r.top + b - r.scroll_row + r.cur_row;
    const int col = r.left + b - r.scroll_col + r.cur_col;
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || !win_cell_exposed(w, row, col))
        return;
    const cell c = r.cells[cell_index(r, r.cur_row, r.cur_col)];
    // The image is updated even while the display is suspended; only the write to the screen is
    // held back.
    g_screen.screen_image[row][col] = c;
    if (!g_screen.display_suspended)
        screen_write(row, col, &c, 1);
}

// Carriage return in insert mode: the row is split at the cursor. Always redraws.
bool insert_newline(int w, window_record& r)
{
    // The split indexes the buffer at the cursor, so a cursor left outside comes back first.
    normalise_cursor(r);
    bool split = true;
    if (r.cur_row == r.buf_rows - 1) {
        if ((r.flags & WIN_SCROLL) != 0) {
            win_buffer_scroll(w);
            // The scroll moved the cursor's text up one row, so the cursor goes with it before the
            // split.
            --r.cur_row;
        } else {
            // No row below can take the tail, so it is not moved and the clear further down wipes
            // it.
            split = false;
        }
    }
    // In a one-row buffer the scroll took the row away; there is nothing left to split.
    if (r.cur_row >= 0) {
        // The shift is the distance to the end of the row, so the cell under the cursor becomes
        // column 0 of the next row. With 12 columns and the cursor at 6, cell 6 moves to cell 12.
        if (split)
            shift_later(r, cell_index(r, r.cur_row, r.cur_col), r.buf_cols - r.cur_col);
        // The old value is kept and put back after the clear, so a suspension begun by an outer
        // caller survives.
        const int suspended = g_screen.display_suspended;
        g_screen.display_suspended = 1;
        win_clear_to_eol(w, r.attr_text);
        g_screen.display_suspended = suspended;
    }
    r.cur_col = static_cast<std::int16_t>(left_edge(r));
    // After a scroll this returns to the last row, or from -1 to 0 in a one-row buffer. In the
    // last row without scrolling it steps outside the buffer, and normalising later brings the
    // cursor to row 0.
    ++r.cur_row;
    return true;
}

// The cursor to the next row; true when the buffer scrolled for it.
bool new_line_row(int w, window_record& r)
{
    // The column is left alone, which is what a line feed needs; a carriage return sets it before
    // calling. When the buffer scrolls, the cursor row stays, because the text moves instead.
    if (r.cur_row == r.buf_rows - 1) {
        if ((r.flags & WIN_SCROLL) != 0) {
            win_buffer_scroll(w);
            return true;
        }
        r.cur_row = 0;
    } else {
        ++r.cur_row;
    }
    return false;
}

}  // namespace

// ---- The character engine ---------------------------------------------------------------------

int win_write_char(int w, int ch, int attr)
{
    if (!window_open(w))
        return -1;
    window_record& r = g_screen.window_table[w];
    bool redraw = false;
    // This must come before normalise_cursor: a cursor at column -1 is held at the left edge of
    // its own row, where normalising would carry it to the end of the row above.
    if ((r.flags & WIN_MARGINS) != 0 && r.cur_col < left_edge(r)) {
        r.cur_col = static_cast<std::int16_t>(left_edge(r));
        win_follow_cursor(w);
    }
    // The whole int is tested, so a sign-extended byte such as -0x78 matches no control value and
    // prints.
    if ((r.flags & WIN_CONTROL) != 0 && win_is_control(ch)) {
        redraw = win_control_char(w, ch);
    } else {
        // Cursor keys and backspace can leave the cursor outside the buffer, and the index below
        // needs it inside.
        normalise_cursor(r);
        const std::size_t at = cell_index(r, r.cur_row, r.cur_col);
        if ((r.flags & WIN_INSERT) != 0) {
            redraw = true;
            shift_later(r, at, 1);
        }
        r.cells[at] = make_cell(ch, attr);
        if ((r.flags & WIN_SHOWN) != 0)
            show_cell(w, r);
        // Only a non-blank at the edge can leave a word cut in two; a blank there already ends it.
        if ((r.flags & WIN_WRAP) != 0 && (ch & 0xFF) != ' ' &&
            (r.cur_col == right_edge(r) || r.cur_col == r.buf_cols - 1)) {
            win_word_wrap(w);
            redraw = true;
        }
        // win_word_wrap leaves the cursor on the last character of the word it moved, so the same
        // step serves both cases and ends up behind that character.
        redraw = win_advance(w, redraw);
    }
    if ((r.flags & WIN_SHOWN) != 0) {
        // win_follow_cursor stands first so that it runs even when a redraw is already due.
        if (win_follow_cursor(w) || redraw) {
            image_compose_all();
            win_display(w);
        }
        // String writers switch cursor_follow off, so the hardware cursor is placed once for a
        // string and not once per character.
        if ((r.flags & WIN_CURSOR) != 0 && g_screen.cursor_follow)
            win_sync_cursor(g_screen.current_window);
    }
    return 0;
}

bool win_is_control(int ch)
{
    switch (ch) {
    case KEY_BACKSPACE:
    case KEY_TAB:
    case LINE_FEED:
    case KEY_ENTER:
    case KEY_UP:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_DOWN:
        return true;
    default:
        return false;
    }
}

bool win_control_char(int w, int ch)
{
    if (!window_open(w))
        return false;
    window_record& r = g_screen.window_table[w];
    bool redraw = false;
    // These moves change the cursor and erase nothing. They are unchecked: a backspace at column 0
    // gives -1, which is put right when the cursor is next normalised.
    switch (ch) {
    case KEY_DOWN:
        ++r.cur_row;
        break;
    case KEY_UP:
        --r.cur_row;
        break;
    case KEY_RIGHT:
        ++r.cur_col;
        break;
    case KEY_LEFT:
    case KEY_BACKSPACE:
        --r.cur_col;
        break;
    case KEY_TAB: {
        // This stands when no stop lies beyond the cursor: from column 152 or later a tab goes
        // back to column 8 of the same row.
        int next = TAB_STOPS[1];
        for (int i = 1; i < TAB_STOP_COUNT; ++i) {
            if (TAB_STOPS[i] > r.cur_col) {
                next = TAB_STOPS[i];
                break;
            }
        }
        r.cur_col = static_cast<std::int16_t>(next);
        break;
    }
    case KEY_ENTER:
        if ((r.flags & WIN_INSERT) != 0) {
            redraw = insert_newline(w, r);
        } else {
            r.cur_col = static_cast<std::int16_t>(left_edge(r));
            redraw = new_line_row(w, r);
        }
        break;
    case LINE_FEED:
        redraw = new_line_row(w, r);
        break;
    default:
        break;
    }
    // If the view moved, a redraw is due even though no cell changed.
    if (win_follow_cursor(w))
        redraw = true;
    return redraw;
}

bool win_advance(int w, bool redraw)
{
    if (!window_open(w))
        return redraw;
    window_record& r = g_screen.window_table[w];
    if (r.cur_col < right_edge(r)) {
        ++r.cur_col;
        return redraw;
    }
    r.cur_col = static_cast<std::int16_t>(left_edge(r));
    if (r.cur_row < r.buf_rows - 1) {
        ++r.cur_row;
    } else if ((r.flags & WIN_SCROLL) != 0) {
        // The cursor stays in the last row, which is now blank, and the result is true whatever
        // was passed in, since every row moved.
        win_buffer_scroll(w);
        return true;
    } else {
        r.cur_row = 0;
    }
    return redraw;
}

// Only the buffer changes; the caller adjusts the cursor and redraws.
void win_buffer_scroll(int w)
{
    if (!window_open(w))
        return;
    window_record& r = g_screen.window_table[w];
    const std::size_t total = buffer_cells(r);
    cell* c = r.cells.get();
    // In a one-row buffer the length is 0, so nothing moves and the fill below blanks the row.
    std::memmove(c, c + r.buf_cols, (total - r.buf_cols) * sizeof(cell));
    std::fill_n(c + total - r.buf_cols, r.buf_cols, make_cell(r.fill_char, r.attr_text));
}

void win_word_wrap(int w)
{
    if (!window_open(w))
        return;
    window_record& r = g_screen.window_table[w];
    // A one-row buffer has no next row to carry the word to.
    if (r.buf_rows < 2 || !in_buffer(r, r.cur_row, r.cur_col))
        return;
    const int row = r.cur_row, col = r.cur_col;
    int blank = -1;
    // The search starts before the character just stored and runs to column 0, whatever the left
    // margin.
    for (int c = col - 1; c >= 0; --c) {
        if (cell_char(r.cells[cell_index(r, row, c)]) == ' ') {
            blank = c;
            break;
        }
    }
    // A word that fills the row from its start stays and simply breaks at the edge.
    if (blank < 0)
        return;
    const int k = blank + 1;
    const int left = left_edge(r);
    int word_row = row;
    if (row + 1 >= r.buf_rows) {
        if ((r.flags & WIN_SCROLL) == 0) {
            // No scrolling: the word goes where the cursor goes, to the start of row 0, over
            // what stands there, as typing it there would.
            const std::vector<cell> word(&r.cells[cell_index(r, row, k)], &r.cells[cell_index(r, row, col)] + 1);
            for (int c = k; c < r.buf_cols; ++c)
                set_char_keep_attr(r.cells[cell_index(r, row, c)], ' ');
            // The copy stops at the last column. In 10 columns "ab cdefghi" gives k = 3 and col =
            // 9, so seven cells go to columns 0 to 6 and the cursor to 6.
            for (std::size_t i = 0; i < word.size() && left + static_cast<int>(i) < r.buf_cols; ++i)
                r.cells[cell_index(r, 0, left + static_cast<int>(i))] = word[i];
            r.cur_row = 0;
            r.cur_col = static_cast<std::int16_t>(left + (col - k));
            return;
        }
        win_buffer_scroll(w);
        // The scroll carried the word up a row, while the cursor's row number already names the
        // new last row.
        --word_row;
    } else {
        ++r.cur_row;
    }
    // The shift takes column k to the left edge of the next row: with 10 columns, k = 3 and left 0
    // it is 7, so cell 3 goes to cell 10. The blank before the word moves too.
    shift_later(r, cell_index(r, word_row, k - 1), r.buf_cols - k + left);
    for (int c = k; c < r.buf_cols; ++c)
        set_char_keep_attr(r.cells[cell_index(r, word_row, c)], ' ');
    r.cur_col = static_cast<std::int16_t>(left + (col - k));
}

void win_clear_to_eol(int w, int attr)
{
    if (!window_open(w))
        return;
    window_record& r = g_screen.window_table[w];
    if (attr < 0)
        attr = r.attr_text;
    // The cell count below is right only for a cursor inside the row.
    normalise_cursor(r);
    std::fill_n(&r.cells[cell_index(r, r.cur_row, r.cur_col)], r.buf_cols - r.cur_col, make_cell(r.fill_char, attr));
    if ((r.flags & WIN_SHOWN) != 0) {
        image_compose_all();
        win_display(w);
        win_sync_cursor(g_screen.current_window);
    }
}

void screen_step_cursor()
{
    // Compared before stepping, so a caller's far-off position cannot overflow.
    if (g_screen.screen_col < SCREEN_COLS - 1) {
        ++g_screen.screen_col;
        return;
    }
    // A row at or past the last goes to 0, but one above the screen only steps down: -3 becomes
    // -2.
    g_screen.screen_col = 0;
    g_screen.screen_row = g_screen.screen_row < SCREEN_ROWS - 1 ? g_screen.screen_row + 1 : 0;
}

bool win_set_cursor_follow(bool on)
{
    const bool previous = g_screen.cursor_follow;
    g_screen.cursor_follow = on;
    return previous;
}

// ---- Window operations ------------------------------------------------------------------------

void win_write_string(int w, const char* text, int attr)
{
    const bool follow = win_set_cursor_follow(false);
    // A null text counts as empty. The signed cast makes bytes from 0x80 up negative, which keeps
    // them from being taken for control values.
    for (; text != nullptr && *text != '\0'; ++text)
        win_write_char(w, static_cast<signed char>(*text), attr);
    win_set_cursor_follow(follow);
    win_sync_cursor(g_screen.current_window);
}

void win_print_at(int w, int row, int col, const char* text, int attr)
{
    if (window_open(w)) {
        window_record& r = g_screen.window_table[w];
        r.cur_row = static_cast<std::int16_t>(row);
        r.cur_col = static_cast<std::int16_t>(col);
        win_sync_cursor(w);
    }
    win_write_string(w, text, attr);
    win_sync_cursor(g_screen.current_window);
}

int win_goto(int w, int row, int col)
{
    if (!window_open(w))
        return -1;
    window_record& r = g_screen.window_table[w];
    r.cur_row = static_cast<std::int16_t>(row);
    r.cur_col = static_cast<std::int16_t>(col);
    win_sync_cursor(g_screen.current_window);
    return 0;
}

void win_clear_window(int w, int attr)
{
    if (!window_open(w))
        return;
    window_record& r = g_screen.window_table[w];
    win_buffer_fill(w, attr);
    // The view goes home together with the cursor, also in a window that is not shown.
    r.scroll_row = r.scroll_col = r.cur_row = r.cur_col = 0;
    if ((r.flags & WIN_SHOWN) != 0) {
        image_compose_all();
        win_display(w);
        win_sync_cursor(g_screen.current_window);
    }
}

// ---- Plain operations: the current window, or the bare screen ---------------------------------

void win_put_char(int ch, int attr)
{
    if (g_screen.open_count != 0) {
        const int w = g_screen.current_window;
        win_write_char(w, ch, attr);
        // The logical screen position follows the window's cursor, so plain output goes on from
        // there once the last window has closed.
        if (window_valid(w)) {
            g_screen.screen_row = g_screen.window_table[w].cur_row;
            g_screen.screen_col = g_screen.window_table[w].cur_col;
        }
        return;
    }
    const cell c = make_cell(ch, attr);
    screen_write(g_screen.screen_row, g_screen.screen_col, &c, 1);
    screen_step_cursor();
    win_set_cursor(g_screen.screen_row, g_screen.screen_col);
}

void win_put_string(const char* text, int attr)
{
    if (g_screen.open_count == 0) {
        for (; text != nullptr && *text != '\0'; ++text)
            win_put_char(static_cast<signed char>(*text), attr);
        return;
    }
    const int w = g_screen.current_window;
    const bool follow = win_set_cursor_follow(false);
    for (; text != nullptr && *text != '\0'; ++text)
        win_write_char(w, static_cast<signed char>(*text), attr);
    win_set_cursor_follow(follow);
    // This also runs for an empty string, which therefore still places the cursor.
    if (window_valid(w))
        win_set_cursor(g_screen.window_table[w].cur_row, g_screen.window_table[w].cur_col);
}

void win_set_cursor(int row, int col)
{
    // The position is stored unchecked and in both modes, before it is known whether a window
    // takes it.
    g_screen.screen_row = row;
    g_screen.screen_col = col;
    if (g_screen.open_count == 0) {
        bios_set_cursor(row, col);
        return;
    }
    const int w = g_screen.current_window;
    if (!window_valid(w))
        return;
    g_screen.window_table[w].cur_row = static_cast<std::int16_t>(row);
    g_screen.window_table[w].cur_col = static_cast<std::int16_t>(col);
    win_sync_cursor(w);
}

void win_clear()
{
    if (g_screen.open_count != 0)
        win_clear_window(g_screen.current_window, ATTR_WINDOW);
    else
        win_clear_attr(ATTR_NORMAL);
}

void win_clear_attr(int attr)
{
    if (g_screen.open_count != 0) {
        win_clear_window(g_screen.current_window, attr);
    } else {
        // The bare screen's text colour stands in for "the window's own".
        if (attr == ATTR_WINDOW)
            attr = ATTR_NORMAL;
        // A scroll by 0 lines blanks the whole rectangle.
        platform().scroll_up(0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, 0, attr);
    }
    win_set_cursor(0, 0);
}
