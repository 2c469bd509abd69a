// The screen platform on a curses terminal. Programs start it with terminal_start (terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/platform.h"
#include "screen/terminal/attribute.h"
#include "screen/terminal/giveback_bytes.h"
#include "screen/terminal/glyph.h"
#include "term/keys.h"
#include "term/reader.h"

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
    // first: `above` over curses' own (the fresh line), curses' own, which curses gives back
    // itself (endwin), and `below` under it (the cursor's shape, which goes back after curses'
    // last cnorm: that may turn blinking off). None for a platform on a curses screen that
    // someone else gives back.
    void give_back_layers(int below, bool curses, int above)
    {
        layers_below_ = below;
        curses_layer_ = curses;
        layers_above_ = above;
    }
    // The top layer of the give-back stack is the fresh line (fresh_line_bytes), which follows
    // the terminal's size.
    void holds_fresh_line() { fresh_line_ = true; }
    // The cursor is the underline that `shape` asks for: asked for each time curses shows the
    // cursor (after its cnorm, which may turn blinking off), with the cell under it drawn so that
    // it shows (cursor_look). The shape the terminal reports in answer to shape.query is what the
    // give-back layer at `layer` gives back from then on. The requests go to `output_fd`, the
    // terminal curses draws on.
    void use_underline_cursor(const cursor_shape& shape, std::size_t layer, int output_fd);

private:
    // Draws everything again after a continue or a resize.
    void catch_up();
    // The curses cell that shows `c`, drawn under the cursor or not.
    void curses_cell(cell c, bool under_cursor, cchar_t& out);
    // Curses' screen was erased: what it holds is the blank again.
    void erased();
    // Gives curses the cells that differ from what it holds.
    void draw_changed();
    void fit_to_terminal();
    void show_size_notice();
    void leave_from_notice();
    int shown_rows() const;
    void flush();
    void follow_cursor(int index);
    void ask_for_shape();
    void take_shape_report();
    void wait_for_keys(int timeout_ms);

    cell shadow_[PLATFORM_ROWS * PLATFORM_COLS];
    // What curses was last given for each cell where it shows now, when drawn_known_, and the
    // cell it was given under the cursor.
    cell drawn_[PLATFORM_ROWS * PLATFORM_COLS];
    bool drawn_known_ = false;
    int drawn_cursor_ = -1;
    bool changed_ = true;       // cells, the view or the cursor's cell changed since the last draw
    bool pair_ready_[64] = {};  // the colour pairs set up so far
    cell_look looks_[256];
    cell_glyph glyphs_[256];
    bool colour_;
    bool utf8_;
    int input_fd_;
    bool fits_ = false;
    bool restored_ = false;
    bool left_ = false;  // the user left at the size notice: the input has ended
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    int cursor_visibility_ = -1;  // what curs_set was last given
    int layers_below_ = 0;
    bool curses_layer_ = false;
    int layers_above_ = 0;
    bool fresh_line_ = false;
    // The screen's row shown on the terminal's top row: on fewer than 25 rows the frame's edges
    // go first, and the cursor's row is always in view.
    int view_top_ = 0;
    // The underline cursor: its request, the cell drawn for it (-1 none), the layer that gives
    // the user's shape back and the shape the terminal last reported.
    std::string shape_request_;
    int cursor_cell_ = -1;
    std::size_t shape_layer_ = 0;
    int output_fd_ = -1;
    int reported_shape_ = TERM_NO_SHAPE;
    term_reader keys_;
};
