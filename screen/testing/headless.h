// The platform for tests: a 25x80 cell array, a cursor, a bell counter and a scripted queue of
// console bytes. Tests of every layer draw on it and read the result back as text.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

#include "screen/platform.h"

class headless_platform : public screen_platform {
public:
    // A screen as DOS leaves it after a clear: blanks in attribute 07, cursor at (0, 0), an
    // 80x25 colour adapter in the equipment word.
    headless_platform();

    // ---- screen_platform ----
    void read_cells(int row, int col, cell* cells, int count) override;
    void write_cells(int row, int col, const cell* cells, int count) override;
    void set_cursor(int row, int col) override;
    void scroll_up(int top, int left, int bottom, int right, int lines, int attr) override;
    std::uint16_t equipment_word() override { return equipment_; }
    std::uint8_t ega_control_byte() override { return ega_byte_; }
    void bell() override { ++bells_; }
    // A drained script is input that has ended, so this is true whenever read_byte would not
    // wait; only push_idle makes it report false.
    bool key_ready() override;
    int read_byte() override;
    void restore() override { ++restores_; }

    // ---- scripting input ----
    // A key value as key_get returns it: 0x100 and above goes in as 0 then the scan code.
    void push_key(int key);
    void push_keys(std::initializer_list<int> keys);
    // Raw console bytes, for streams key values cannot express (a lone 0 at the end).
    void push_byte(int byte);
    void push_text(const char* text);
    // The next `polls` calls of key_ready report false before the queue goes on.
    void push_idle(int polls);
    std::size_t bytes_left() const;

    // ---- setting up the screen and the machine ----
    void fill(cell c);
    void set_cell(int row, int col, cell c) { cells_[row][col] = c; }
    void put_text(int row, int col, const char* text, int attr);
    void set_equipment_word(std::uint16_t word) { equipment_ = word; }
    void set_ega_control_byte(std::uint8_t byte) { ega_byte_ = byte; }

    // ---- looking at the result ----
    cell cell_at(int row, int col) const { return cells_[row][col]; }
    int char_at(int row, int col) const { return cell_char(cells_[row][col]); }
    int attr_at(int row, int col) const { return cell_attr(cells_[row][col]); }
    // The 80 characters of a row, code 0 shown as a blank, other bytes as they are.
    std::string row_text(int row) const;
    // `count` characters from (row, col) along the row.
    std::string text_at(int row, int col, int count) const;
    // The whole screen as 25 lines of 80 characters, each ended by '\n'.
    std::string picture() const;
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool cursor_visible() const;
    int bells() const { return bells_; }
    int restores() const { return restores_; }
    // Cells written by write_cells since construction or the last reset_counters.
    long cells_written() const { return cells_written_; }
    // Calls of set_cursor since construction or the last reset_counters.
    long cursor_moves() const { return cursor_moves_; }
    void reset_counters() { cells_written_ = cursor_moves_ = 0; }

private:
    static constexpr int IDLE = -2;  // a queue entry that makes one key_ready report false

    cell cells_[PLATFORM_ROWS][PLATFORM_COLS];
    int cursor_row_ = 0, cursor_col_ = 0;
    int bells_ = 0;
    int restores_ = 0;
    long cells_written_ = 0;
    long cursor_moves_ = 0;
    std::uint16_t equipment_ = 0x0020;
    std::uint8_t ega_byte_ = 0;
    std::deque<int> queue_;
};
