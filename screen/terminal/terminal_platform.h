// The screen platform on a curses terminal. Programs start it with terminal_start (terminal.h).
#pragma once

#include <cstdint>
#include <deque>

#include "screen/platform.h"
#include "screen/terminal/attribute.h"
#include "screen/terminal/glyph.h"
#include "term/keys.h"

// Puts the current curses screen into the modes the platform needs: raw keys (Ctrl-C is a key),
// no echo, carriage return kept, the keypad in application mode. Curses only draws: the
// platform reads the terminal itself. Returns whether colours are in use (the colour pairs are
// then set up).
bool curses_configure();

class terminal_platform final : public screen_platform {
public:
    // Curses must be running on stdscr, on the terminal that `input_fd` reads; `colour` says
    // whether its colour pairs are set up, `utf8` whether the locale is UTF-8 (typed characters
    // come as UTF-8 and every glyph can be written).
    terminal_platform(bool colour, bool utf8, int input_fd);
    ~terminal_platform() override;

    void read_cells(int row, int col, cell* cells, int count) override;
    void write_cells(int row, int col, const cell* cells, int count) override;
    void set_cursor(int row, int col) override;
    void scroll_up(int top, int left, int bottom, int right, int lines, int attr) override;
    std::uint16_t equipment_word() override;
    std::uint8_t ega_control_byte() override;
    void bell() override;
    bool key_ready() override;
    int read_byte() override;
    void restore() override;

    // The layers of the give-back stack (term/giveback.h) that restore gives back, the top one
    // first: curses' own at the bottom, which curses gives back itself (endwin), and those pushed
    // over it. None for a platform on a curses screen that someone else gives back.
    void give_back_layers(int count) { layers_ = count; }
    // The top layer of the give-back stack is the fresh line (fresh_line_bytes), which follows
    // the terminal's size.
    void holds_fresh_line() { fresh_line_ = true; }

private:
    // Draws everything again after a continue or a resize.
    void catch_up();
    // The curses cell that shows `c`.
    void curses_cell(cell c, cchar_t& out);
    // Curses' screen was erased: what it holds is the blank again.
    void erased();
    // Gives curses the cells that differ from what it holds.
    void draw_changed();
    void fit_to_terminal();
    void show_size_notice();
    [[noreturn]] void leave_from_notice();
    int shown_rows() const;
    void flush();
    std::int64_t take_keys(std::int64_t now_ms);
    void wait_for_keys(int timeout_ms);

    cell shadow_[PLATFORM_ROWS * PLATFORM_COLS];
    cell drawn_[PLATFORM_ROWS * PLATFORM_COLS];  // what curses was last given, when drawn_known_
    bool drawn_known_ = false;
    bool changed_ = true;       // cells written since the last draw_changed
    bool pair_ready_[64] = {};  // the colour pairs set up so far
    cell_look looks_[256];
    cell_glyph glyphs_[256];
    bool colour_;
    bool utf8_;
    int input_fd_;
    bool fits_ = false;
    bool restored_ = false;
    bool ended_ = false;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    int cursor_visibility_ = -1;  // what curs_set was last given
    int layers_ = 0;
    bool fresh_line_ = false;
    term_decoder keys_;
    std::deque<unsigned char> pending_;  // the console bytes of decoded keys
};
