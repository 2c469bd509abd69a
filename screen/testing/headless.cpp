// The headless platform at work: its cells and cursor, runs clipped to the screen, and the scripted
// queue of console bytes with its idle polls and its end.
#include "screen/testing/headless.h"

#include <algorithm>

namespace {

constexpr int SCREEN_CELLS = PLATFORM_ROWS * PLATFORM_COLS;

// The part of a run of `count` cells from (row, col) that lies on the screen, as a first cell
// index and a length; callers are trusted, but a bad run must not leave the array.
bool clip_run(int row, int col, int count, int& first, int& length)
{
    if (row < 0 || row >= PLATFORM_ROWS || col < 0 || col >= PLATFORM_COLS || count <= 0)
        return false;
    first = row * PLATFORM_COLS + col;
    // Cells lie row after row, so a run may pass the right edge and go on in the next row; only
    // the end of the screen cuts it. From (24, 78), a count of 5 gives first 1998 and length 2.
    length = std::min(count, SCREEN_CELLS - first);
    return true;
}

}  // namespace

headless_platform::headless_platform() { fill(make_cell(' ', 0x07)); }

// Cells of the buffer beyond the clipped length keep what the caller had in them.
void headless_platform::read_cells(int row, int col, cell* cells, int count)
{
    int first, length;
    if (clip_run(row, col, count, first, length))
        std::copy_n(&cells_[0][0] + first, length, cells);
}

void headless_platform::write_cells(int row, int col, const cell* cells, int count)
{
    int first, length;
    if (clip_run(row, col, count, first, length)) {
        std::copy_n(cells, length, &cells_[0][0] + first);
        // Counts the cells that landed on the screen, including those that already held the same
        // value.
        cells_written_ += length;
    }
}

// The position is kept unclipped: one off the screen is how the cursor is hidden (cursor_visible).
void headless_platform::set_cursor(int row, int col)
{
    cursor_row_ = row;
    cursor_col_ = col;
    ++cursor_moves_;
}

bool headless_platform::cursor_visible() const
{
    return cursor_row_ >= 0 && cursor_row_ < PLATFORM_ROWS && cursor_col_ >= 0 && cursor_col_ < PLATFORM_COLS;
}

void headless_platform::scroll_up(int top, int left, int bottom, int right, int lines, int attr)
{
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, PLATFORM_ROWS - 1);
    right = std::min(right, PLATFORM_COLS - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines > height)
        lines = height;  // as the BIOS does: 0, or more lines than the rectangle, blanks it all
    const cell blank = make_cell(' ', attr);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c)
            cells_[r][c] = r + lines <= bottom ? cells_[r + lines][c] : blank;
    }
}

bool headless_platform::key_ready()
{
    // One IDLE answers one poll. An empty queue counts as ready, because read_byte then returns
    // PLATFORM_INPUT_ENDED at once.
    if (!queue_.empty() && queue_.front() == IDLE) {
        queue_.pop_front();
        return false;
    }
    return true;
}

int headless_platform::read_byte()
{
    // A read stands for a wait, so it passes over the idle polls still ahead of the next byte.
    while (!queue_.empty() && queue_.front() == IDLE)
        queue_.pop_front();
    if (queue_.empty())
        return PLATFORM_INPUT_ENDED;
    const int byte = queue_.front();
    queue_.pop_front();
    return byte;
}

void headless_platform::push_key(int key)
{
    // A key from 0x100 up becomes two bytes, 0 and then its low byte: 0x147 is queued as 0, 71.
    if (key >= 0x100) {
        queue_.push_back(0);
        queue_.push_back((key - 0x100) & 0xFF);
    } else {
        queue_.push_back(key & 0xFF);
    }
}

void headless_platform::push_keys(std::initializer_list<int> keys)
{
    for (int key : keys)
        push_key(key);
}

void headless_platform::push_byte(int byte) { queue_.push_back(byte & 0xFF); }

void headless_platform::push_text(const char* text)
{
    for (; *text != '\0'; ++text)
        push_byte(static_cast<unsigned char>(*text));
}

void headless_platform::push_idle(int polls)
{
    for (int i = 0; i < polls; ++i)
        queue_.push_back(IDLE);
}

// Counts bytes, not keys: an unread key from 0x100 up counts as two.
std::size_t headless_platform::bytes_left() const
{
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(), [](int b) { return b != IDLE; }));
}

void headless_platform::fill(cell c) { std::fill_n(&cells_[0][0], SCREEN_CELLS, c); }

// Text is cut at the right edge, not wrapped as in write_cells, and is not added to
// cells_written_. Starting at column -2, "abcd" leaves "cd" at column 0.
void headless_platform::put_text(int row, int col, const char* text, int attr)
{
    for (; *text != '\0' && col < PLATFORM_COLS; ++text, ++col) {
        if (row >= 0 && row < PLATFORM_ROWS && col >= 0)
            cells_[row][col] = make_cell(static_cast<unsigned char>(*text), attr);
    }
}

// The start must be on the screen; only the right end is cut. Character 0 reads as a space.
std::string headless_platform::text_at(int row, int col, int count) const
{
    std::string out;
    for (int c = col; c < col + count && c < PLATFORM_COLS; ++c) {
        const int ch = cell_char(cells_[row][c]);
        out += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    return out;
}

std::string headless_platform::row_text(int row) const { return text_at(row, 0, PLATFORM_COLS); }

std::string headless_platform::picture() const
{
    std::string out;
    for (int r = 0; r < PLATFORM_ROWS; ++r)
        out += row_text(r) + '\n';
    return out;
}
