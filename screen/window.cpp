// The window stack: records, composition of screen_image, overlap, colour classes, the view
// and the hardware cursor.
#include <algorithm>
#include <cstring>
#include <new>

#include "screen/screen_internal.h"

// The row index is the border style and the column index a BOX_ role, so the column order must
// agree with those constants.
const std::uint8_t box_chars[BOX_STYLES][BOX_ROLES] = {
    // vertical horizontal top-left top-right bottom-left bottom-right
    {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC},  // BORDER_DOUBLE
    {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9},  // BORDER_SINGLE
    {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE},  // BORDER_MIXED
};

namespace {

// Style 3 has no place in box_chars; it draws the one mix the other three leave out: double
// vertical lines with single horizontal ones.
constexpr std::uint8_t BOX_STYLE_3[BOX_ROLES] = {0xBA, 0xC4, 0xD6, 0xB7, 0xD3, 0xBD};

// Any style outside the table, negative ones included, gets BOX_STYLE_3, so no value can index
// past box_chars.
const std::uint8_t* box_row(int style) { return style >= 0 && style < BOX_STYLES ? box_chars[style] : BOX_STYLE_3; }

// Cells off the screen are dropped silently. Drawing code relies on this, since win_init_record
// accepts rectangles that reach past the edges.
void image_set(int row, int col, cell c)
{
    if (row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS)
        g_screen.screen_image[row][col] = c;
}

// Corners are inclusive. A border must leave at least one inner cell each way: top 5 with bottom 7
// passes, bottom 6 does not.
bool rectangle_valid(std::uint16_t flags, int top, int left, int bottom, int right)
{
    const int b = (flags & WIN_BORDER) != 0 ? 1 : 0;
    return top >= 0 && left >= 0 && bottom <= SCREEN_ROWS - 1 && right <= SCREEN_COLS - 1 && top + 2 * b <= bottom &&
           left + 2 * b <= right;
}

// Record 0 is not handed out. The search reserves nothing: a record stays free until win_activate
// sets WIN_OPEN, so two searches in a row give the same number.
int lowest_free_record()
{
    for (int n = 1; n <= MAX_WINDOWS; ++n) {
        if ((g_screen.window_table[n].flags & WIN_OPEN) == 0)
            return n;
    }
    return -1;
}

// Position 1 is the bottom of the stack and stack_count the top; 0 means the window is not on it.
int stack_position(int w)
{
    for (int p = 1; p <= g_screen.stack_count; ++p) {
        if (g_screen.window_stack[p] == w)
            return p;
    }
    return 0;
}

// Rows from `first` towards `last` (either direction) of the outer rectangle go to the screen.
void display_rows(int w, int first, int last)
{
    // While the display is suspended, changes still gather in screen_image but are not sent to the
    // screen.
    if (g_screen.display_suspended || !window_valid(w))
        return;
    const window_record& r = g_screen.window_table[w];
    const int left = std::max<int>(r.left, 0);
    const int right = std::min<int>(r.right, SCREEN_COLS - 1);
    if (left > right)
        return;
    const int step = first <= last ? 1 : -1;
    // Both ends are included, so the test for the last row comes after the write; first equal to
    // last sends one row.
    for (int row = first;; row += step) {
        if (row >= 0 && row < SCREEN_ROWS)
            screen_write(row, left, &g_screen.screen_image[row][left], right - left + 1);
        if (row == last)
            break;
    }
}

// Largest buffer side: the cursor fields are 16-bit signed.
constexpr int MAX_BUFFER_SIDE = 0x7FFF;

// A cursor position off the screen, where the hardware cursor is out of sight.
constexpr int HIDDEN_CURSOR_ROW = SCREEN_ROWS;
constexpr int HIDDEN_CURSOR_COL = SCREEN_COLS + 1;

}  // namespace

// Checks the index alone. It lets record 0 through and says nothing about whether the window is
// open; window_open does that.
bool window_valid(int w) { return w >= 0 && w <= MAX_WINDOWS; }

bool window_open(int w) { return w >= 1 && w <= MAX_WINDOWS && (g_screen.window_table[w].flags & WIN_OPEN) != 0; }

// Wraps the cursor as running text does. In a buffer of 25 rows by 80 columns, row 24 column 80
// becomes row 0 column 0, and row 0 column -1 becomes row 24 column 79. Columns are settled before
// rows at each end because they can push the row out of range.
void normalise_cursor(window_record& r)
{
    if (r.buf_cols == 0 || r.buf_rows == 0)
        return;
    if (r.cur_col >= r.buf_cols) {
        // One row is added however far the column overshoots: column 165 of 80 becomes column 5 of
        // the next row.
        r.cur_col = static_cast<std::int16_t>(r.cur_col % r.buf_cols);
        ++r.cur_row;
    }
    if (r.cur_row >= r.buf_rows)
        r.cur_row = static_cast<std::int16_t>(r.cur_row % r.buf_rows);
    if (r.cur_col < 0) {
        r.cur_col = static_cast<std::int16_t>(r.buf_cols - 1);
        --r.cur_row;
    }
    if (r.cur_row < 0)
        r.cur_row = static_cast<std::int16_t>(r.buf_rows - 1);
}

// ---- Opening, closing, selecting --------------------------------------------------------------

int win_open(int top, int left, int bottom, int right, const char* title, std::uint16_t flags, int buf_rows,
             int buf_cols)
{
    const int n = lowest_free_record();
    if (n < 0)
        return -1;
    // The number found here serves to pick the colour row; win_open_ex searches again and arrives
    // at the same record.
    return win_open_ex(top, left, bottom, right, title, flags, buf_rows, buf_cols, n % COLOUR_ROWS, ' ');
}

int win_open_ex(int top, int left, int bottom, int right, const char* title, std::uint16_t flags, int buf_rows,
                int buf_cols, int colour_row, int fill_char)
{
    // The first window needs a picture of what was on the screen before it, as closing windows
    // puts that picture back.
    if (g_screen.open_count == 0)
        screen_capture();
    // A record counts as open from win_activate onwards, so a caller's own WIN_OPEN bit is
    // dropped.
    flags &= static_cast<std::uint16_t>(~WIN_OPEN);
    if (!rectangle_valid(flags, top, left, bottom, right))
        return -1;
    const int n = lowest_free_record();
    if (n < 0)
        return -1;
    // -1 picks colours by window number, so windows COLOUR_ROWS apart look alike.
    if (colour_row == -1)
        colour_row = n % COLOUR_ROWS;
    if (win_init_record(n, flags, top, left, bottom, right, fill_char, colour_row, title, buf_rows, buf_cols) != 0)
        return -1;
    win_activate(n);
    return n;
}

// Fills a record without opening or drawing it. All checks and the allocation come before the
// first store, so a failure returns -1 and leaves the record as it was. The rectangle is not held
// against the screen here; win_open_ex does that.
int win_init_record(int n, std::uint16_t flags, int top, int left, int bottom, int right, int fill_char, int colour_row,
                    const char* title, int buf_rows, int buf_cols)
{
    // A colour row outside the table would read past it.
    if (!window_valid(n) || colour_row < 0 || colour_row >= COLOUR_ROWS)
        return -1;
    window_record& r = g_screen.window_table[n];
    if ((r.flags & WIN_OPEN) != 0)
        return -1;
    const int b = (flags & WIN_BORDER) != 0 ? 1 : 0;
    // Inner size from inclusive corners: top 2, bottom 10 with a border gives 10 - 2 + 1 - 2 = 7
    // rows.
    const int ih = bottom - top + 1 - 2 * b;
    const int iw = right - left + 1 - 2 * b;
    // The buffer is at least as large as the inner area, so a request of 0 gives one that fits
    // exactly and cannot scroll.
    const int rows = std::max(buf_rows, ih);
    const int cols = std::max(buf_cols, iw);
    if (rows < 1 || cols < 1 || rows > MAX_BUFFER_SIDE || cols > MAX_BUFFER_SIDE)
        return -1;
    // The nothrow form turns a lack of memory into the -1 return instead of an exception.
    std::unique_ptr<cell[]> cells(new (std::nothrow) cell[static_cast<std::size_t>(rows) * cols]());
    if (!cells)
        return -1;

    r.flags = flags;
    r.top = static_cast<std::int16_t>(top);
    r.left = static_cast<std::int16_t>(left);
    r.bottom = static_cast<std::int16_t>(bottom);
    r.right = static_cast<std::int16_t>(right);
    r.fill_char = static_cast<std::uint8_t>(fill_char);
    // The pointer alone is kept, and the border is redrawn from it whenever windows are composed,
    // so the string must outlive the window.
    r.title = title;
    r.buf_rows = static_cast<std::uint16_t>(rows);
    r.buf_cols = static_cast<std::uint16_t>(cols);
    r.margin_left = 0;
    r.margin_right = static_cast<std::uint16_t>(cols - 1);
    // The colours are copied into the record, so later changes to the table do not touch this
    // window.
    const std::uint16_t* colours = g_screen.window_colour_table[colour_row];
    r.attr_border = colours[SLOT_BORDER];
    r.attr_text = colours[SLOT_TEXT];
    r.attr_say = colours[SLOT_SAY];
    r.attr_get = colours[SLOT_GET];
    r.attr_get_active = colours[SLOT_GET_ACTIVE];
    r.attr_title = colours[SLOT_TITLE];
    r.cur_row = r.cur_col = r.scroll_row = r.scroll_col = 0;
    r.cells = std::move(cells);
    return 0;
}

// Second half of opening: needs the buffer from win_init_record and does nothing without it. A
// window without WIN_SHOWN becomes current and is counted as open, but does not enter the stack or
// the image.
void win_activate(int n)
{
    if (!window_valid(n) || !g_screen.window_table[n].cells)
        return;
    window_record& r = g_screen.window_table[n];
    r.flags |= WIN_OPEN;
    win_buffer_fill(n, r.attr_text);
    g_screen.current_window = n;
    if ((r.flags & WIN_SHOWN) != 0) {
        if ((r.flags & WIN_BORDER) != 0)
            image_draw_border(n, -1);
        image_put_window(n);
        // The count goes up first because stack_raise writes to the slot at stack_count; otherwise
        // the new window would replace the one that was on top.
        ++g_screen.stack_count;
        stack_raise(n);
        win_display(n);
        win_sync_cursor(n);
    }
    ++g_screen.open_count;
}

int win_close(int w)
{
    if (!window_open(w))
        return -1;
    window_record& r = g_screen.window_table[w];
    r.flags &= static_cast<std::uint16_t>(~WIN_OPEN);
    if ((r.flags & WIN_SHOWN) != 0 && stack_contains(w)) {
        // The saved background goes in first, then the remaining windows over it, so whatever lay
        // beneath this one reappears.
        image_restore_background(w);
        if (g_screen.stack_count > 1) {
            image_compose_others(w);
            // stack_remove closes the gap using the old stack_count, so the count is lowered after
            // it. The record still holds its rectangle, which win_display_upward needs to repaint
            // the right area.
            stack_remove(w);
            win_display_upward(w);
            --g_screen.stack_count;
            // Closing the current window passes the selection to the new top of the stack;
            // otherwise the cursor is just placed again.
            if (w == g_screen.current_window)
                win_select(g_screen.window_stack[g_screen.stack_count]);
            else
                win_sync_cursor(g_screen.current_window);
        } else {
            stack_remove(w);
            win_display_upward(w);
            --g_screen.stack_count;
        }
    }
    --g_screen.open_count;
    r.cells.reset();
    return 0;
}

// Makes a window current, brings it to the top and returns the number of the one current before,
// or -1 if it is not open.
int win_select(int w)
{
    if (!window_open(w))
        return -1;
    const int previous = g_screen.current_window;
    window_record& r = g_screen.window_table[w];
    if ((r.flags & WIN_SHOWN) != 0 && w != g_screen.current_window && stack_contains(w)) {
        // The window's area is rebuilt from the background up, then its border and buffer are laid
        // over everything. Sending its own rectangle is enough, because raising it changes no cell
        // outside.
        image_restore_background(w);
        image_compose_others(w);
        if ((r.flags & WIN_BORDER) != 0)
            image_draw_border(w, -1);
        image_put_window(w);
        stack_raise(w);
        win_display(w);
        // Must precede win_sync_cursor, which places the hardware cursor for the current window.
        g_screen.current_window = w;
        win_sync_cursor(w);
    } else {
        // The window is already current, or is not on display, so nothing is redrawn; at most its
        // place in the stack changes.
        g_screen.current_window = w;
        if (stack_contains(w))
            stack_raise(w);
    }
    // cursor_show falls back on this saved position when no window is open.
    g_screen.screen_row = r.cur_row;
    g_screen.screen_col = r.cur_col;
    return previous;
}

// ---- Composition ------------------------------------------------------------------------------

void image_restore_background(int w)
{
    if (!window_valid(w))
        return;
    const window_record& r = g_screen.window_table[w];
    // The rectangle is cut to the screen so a record partly outside copies its visible part; if
    // nothing is visible, the loop does not run.
    const int top = std::max<int>(r.top, 0), bottom = std::min<int>(r.bottom, SCREEN_ROWS - 1);
    const int left = std::max<int>(r.left, 0), right = std::min<int>(r.right, SCREEN_COLS - 1);
    for (int row = top; row <= bottom && left <= right; ++row)
        std::copy_n(&g_screen.screen_background[row][left], right - left + 1, &g_screen.screen_image[row][left]);
}

// Copies the part of the buffer that starts at the scroll position into the inner area of
// screen_image. It also corrects the scroll position in the record, even when there is no buffer
// to copy.
int image_put_window(int w)
{
    if (!window_valid(w))
        return -1;
    window_record& r = g_screen.window_table[w];
    const int b = border_width(r);
    const int iw = inner_width(r), ih = inner_height(r);
    if (iw < 0 || ih < 0)
        return -1;
    // The view may not run past the buffer: 100 columns with 78 visible turn a scroll of 30 into
    // 22. A buffer smaller than the view gives a negative value here, so the clamp to 0 has to
    // come afterwards.
    if (r.scroll_col + iw > r.buf_cols)
        r.scroll_col = static_cast<std::int16_t>(r.buf_cols - iw);
    if (r.scroll_row + ih > r.buf_rows)
        r.scroll_row = static_cast<std::int16_t>(r.buf_rows - ih);
    r.scroll_col = std::max<std::int16_t>(r.scroll_col, 0);
    r.scroll_row = std::max<std::int16_t>(r.scroll_row, 0);
    if (!r.cells)
        return 0;
    // A buffer smaller than the inner area (only a hand-made record) shows what it has.
    const int rows = std::min(ih, r.buf_rows - r.scroll_row);
    const int cols = std::min(iw, r.buf_cols - r.scroll_col);
    for (int i = 0; i < rows; ++i) {
        const cell* src = &r.cells[static_cast<std::size_t>(r.scroll_row + i) * r.buf_cols + r.scroll_col];
        for (int j = 0; j < cols; ++j)
            image_set(r.top + b + i, r.left + b + j, src[j]);
    }
    return 0;
}

void image_draw_border(int w, int style)
{
    if (!window_valid(w))
        return;
    const window_record& r = g_screen.window_table[w];
    // -1 takes the style from the window's own flags, where it is stored from bit 5 upwards.
    if (style == -1)
        style = (r.flags & WIN_BORDER_STYLE) >> 5;
    const std::uint8_t* box = box_row(style);
    const int a = r.attr_border;
    image_set(r.top, r.left, make_cell(box[BOX_TOP_LEFT], a));
    image_set(r.top, r.right, make_cell(box[BOX_TOP_RIGHT], a));
    image_set(r.bottom, r.left, make_cell(box[BOX_BOTTOM_LEFT], a));
    image_set(r.bottom, r.right, make_cell(box[BOX_BOTTOM_RIGHT], a));
    for (int col = r.left + 1; col < r.right; ++col) {
        image_set(r.top, col, make_cell(box[BOX_HORIZONTAL], a));
        image_set(r.bottom, col, make_cell(box[BOX_HORIZONTAL], a));
    }
    for (int row = r.top + 1; row < r.bottom; ++row) {
        image_set(row, r.left, make_cell(box[BOX_VERTICAL], a));
        image_set(row, r.right, make_cell(box[BOX_VERTICAL], a));
    }
    if (r.title == nullptr || r.title[0] == '\0')
        return;
    // One less than the outer width, as the title shares the top line with the corners.
    const int avail = r.right - r.left;
    int len = static_cast<int>(std::strlen(r.title));
    // len is used for centring, not as the limit on what is drawn: the loop below runs on until
    // the title ends or the right corner is reached. With avail 19 and a 40-character title, len
    // becomes 17, start is 9 - 8 = 1, and 18 characters appear.
    if (len > avail)
        len = avail % 2 != 0 ? avail - 2 : avail - 1;
    int start = r.left + avail / 2 - len / 2;
    // A title that nearly fills the line would start on the left corner, for example avail 20 and
    // len 20, so it moves one column in.
    if (start == r.left)
        start = r.left + 1;
    for (int i = 0, col = start; r.title[i] != '\0' && col < r.right; ++i, ++col)
        image_set(r.top, col, make_cell(static_cast<unsigned char>(r.title[i]), r.attr_title));
}

namespace {

// Paints from the bottom of the stack to the top, so higher windows cover lower ones. It lays down
// no background and sends nothing to the screen. A skip of -1 matches no valid window.
void compose_stack(int skip)
{
    for (int p = 1; p <= g_screen.stack_count; ++p) {
        const int w = g_screen.window_stack[p];
        if (w == skip || !window_valid(w))
            continue;
        const window_record& r = g_screen.window_table[w];
        if ((r.flags & WIN_SHOWN) == 0)
            continue;
        image_put_window(w);
        if ((r.flags & WIN_BORDER) != 0)
            image_draw_border(w, -1);
    }
}

}  // namespace

void image_compose_all() { compose_stack(-1); }

void image_compose_others(int w) { compose_stack(w); }

// ---- The stack --------------------------------------------------------------------------------

void stack_raise(int w)
{
    const int top = g_screen.stack_count;
    if (top < 1 || top > MAX_WINDOWS)
        return;
    // Windows above the old position move down one and w takes the top: 1, 2, 3 with 1 raised
    // becomes 2, 3, 1. If w is not found, nothing moves and the top slot is overwritten, which is
    // how win_activate adds a new window.
    const int p = stack_position(w);
    if (p != 0) {
        for (int i = p; i < top; ++i)
            g_screen.window_stack[i] = g_screen.window_stack[i + 1];
    }
    g_screen.window_stack[top] = w;
}

// Leaves stack_count alone; the caller lowers it afterwards. Removing 7 from 4, 7, 2 gives 4, 2,
// 0.
void stack_remove(int w)
{
    const int p = stack_position(w);
    if (p == 0)
        return;
    for (int i = p; i < g_screen.stack_count; ++i)
        g_screen.window_stack[i] = g_screen.window_stack[i + 1];
    g_screen.window_stack[g_screen.stack_count] = 0;
}

bool stack_contains(int w) { return stack_position(w) != 0; }

// Sends the window's rectangle from screen_image, including any parts of other windows that
// overlap it, so the image must be composed first.
void win_display(int w)
{
    if (window_valid(w))
        display_rows(w, g_screen.window_table[w].top, g_screen.window_table[w].bottom);
}

void win_display_upward(int w)
{
    if (window_valid(w))
        display_rows(w, g_screen.window_table[w].bottom, g_screen.window_table[w].top);
}

// Just the windows above w can hide a cell, and their borders count as covering. Whether the cell
// lies inside w is left to the caller.
bool win_cell_exposed(int w, int row, int col)
{
    const int p = stack_position(w);
    if (p == 0)
        return false;  // not on the screen at all
    for (int i = p + 1; i <= g_screen.stack_count; ++i) {
        const int above = g_screen.window_stack[i];
        if (!window_valid(above))
            continue;
        const window_record& r = g_screen.window_table[above];
        if ((r.flags & WIN_SHOWN) != 0 && r.top <= row && row <= r.bottom && r.left <= col && col <= r.right)
            return false;
    }
    return true;
}

void screen_capture()
{
    for (int row = 0; row < SCREEN_ROWS; ++row)
        screen_read(row, 0, g_screen.screen_image[row], SCREEN_COLS);
    // Image and background start out equal; from here on windows are drawn into the image, and the
    // background keeps the bare screen.
    std::memcpy(g_screen.screen_background, g_screen.screen_image, sizeof g_screen.screen_background);
}

// ---- Colour classes ---------------------------------------------------------------------------

int colour_class_set(int cls, int attr)
{
    if (cls < CLASS_GET_ACTIVE || cls > CLASS_SAY)
        return -1;
    std::uint16_t* slot = &g_screen.global_class_colour[cls];
    // With a window open the change applies to the current window; with none it goes to the global
    // colours. Cells already in a buffer keep their attributes.
    if (g_screen.open_count != 0 && window_valid(g_screen.current_window)) {
        window_record& r = g_screen.window_table[g_screen.current_window];
        slot = cls == CLASS_GET_ACTIVE ? &r.attr_get_active : cls == CLASS_GET ? &r.attr_get : &r.attr_say;
    }
    const int previous = *slot;
    *slot = static_cast<std::uint16_t>(attr);
    return previous;
}

// ---- Cursor and view --------------------------------------------------------------------------

void win_buffer_fill(int w, int attr)
{
    if (!window_valid(w))
        return;
    window_record& r = g_screen.window_table[w];
    if (!r.cells)
        return;
    if (attr == -1)
        attr = r.attr_text;
    std::fill_n(r.cells.get(), static_cast<std::size_t>(r.buf_rows) * r.buf_cols, make_cell(r.fill_char, attr));
}

// Moves the scroll position until the cursor is in view and returns whether it changed; redrawing
// is the caller's task. It expects a cursor already brought into the buffer by normalise_cursor.
bool win_follow_cursor(int w)
{
    if (!window_valid(w))
        return false;
    window_record& r = g_screen.window_table[w];
    const int iw = inner_width(r), ih = inner_height(r);
    const int old_row = r.scroll_row, old_col = r.scroll_col;
    // Sideways scrolling goes 8 columns beyond the cursor so that typing does not shift the view
    // at each character; narrow windows go one at a time.
    const int step = iw < 8 ? 1 : 8;
    int scroll_col = r.scroll_col, scroll_row = r.scroll_row;
    // With 20 columns visible of 100 and scroll 0, a cursor at 20 gives 20 + 8 - 20 = 8, a view of
    // 8 to 27. Within the last 8 columns the view goes flush with the buffer's end: a cursor at 95
    // gives 80.
    if (r.cur_col >= scroll_col + iw) {
        if (r.cur_col < r.buf_cols - step)
            scroll_col = std::max(r.cur_col + step - iw, 0);
        else
            scroll_col = r.buf_cols - iw;
    }
    if (r.cur_col < scroll_col) {
        scroll_col = r.cur_col < step ? 0 : r.cur_col - step;
        // In a window exactly one step wide (8 columns, or 1) a full step back would leave the
        // cursor just right of the view; it stays on the view's last column instead.
        if (r.cur_col >= scroll_col + iw)
            scroll_col = r.cur_col - iw + 1;
    }
    // Rows move just far enough: with 10 visible and scroll 0, cursor row 10 gives scroll 1.
    if (r.cur_row >= scroll_row + ih)
        scroll_row = r.cur_row - ih + 1;
    if (r.cur_row < scroll_row)
        scroll_row = r.cur_row;
    r.scroll_col = static_cast<std::int16_t>(scroll_col);
    r.scroll_row = static_cast<std::int16_t>(scroll_row);
    return r.scroll_row != old_row || r.scroll_col != old_col;
}

void win_sync_cursor(int w)
{
    if (!window_valid(w))
        return;
    window_record& r = g_screen.window_table[w];
    // Done even when nothing is shown, so the stored cursor lies inside the buffer whenever it is
    // next used.
    normalise_cursor(r);
    if (g_screen.display_suspended)
        return;
    if ((r.flags & WIN_SHOWN) == 0 || !window_open(w))
        return;
    if (win_follow_cursor(w)) {
        // The whole stack is composed, not just w, so that windows above it still cover the moved
        // view.
        image_compose_all();
        win_display(w);
    }
    // The hardware cursor belongs to the current window, which need not be w.
    const int cw = g_screen.current_window;
    // A closed current window (the last shown one was closed) has no cursor to show.
    if (window_open(cw) && (g_screen.window_table[cw].flags & WIN_CURSOR) != 0) {
        const window_record& c = g_screen.window_table[cw];
        const int b = border_width(c);
        // Buffer position less scroll, plus corner and border: cursor row 12, scroll 5, top 3 and
        // a border give screen row 11.
        bios_set_cursor(c.cur_row - c.scroll_row + c.top + b, c.cur_col - c.scroll_col + c.left + b);
    } else {
        cursor_hide();
    }
}

void cursor_show(int on)
{
    // Zero or less hides the cursor and returns without calling win_sync_cursor, so the two
    // functions cannot call each other endlessly. With a positive value the cursor can still end
    // up hidden, if the current window lacks WIN_CURSOR.
    if (on <= 0)
        bios_set_cursor(HIDDEN_CURSOR_ROW, HIDDEN_CURSOR_COL);
    else if (g_screen.open_count != 0)
        win_sync_cursor(g_screen.current_window);
    else
        bios_set_cursor(g_screen.screen_row, g_screen.screen_col);
}

void cursor_hide() { cursor_show(0); }
