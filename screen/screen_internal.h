// The window layer's own operations, shared by its sources and its tests; not for callers.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// ---- Video, screen access, colours ----------------------------------------------------------

// The attribute of text on the bare screen.
constexpr int ATTR_NORMAL = 7;

constexpr int ADAPTER_MONO = 0;
constexpr int ADAPTER_COLOUR = 1;
constexpr int ADAPTER_EGA_BIT0_CLEAR = -1;
constexpr int ADAPTER_EGA_BIT0_SET = -2;

// The columns of a colour row.
enum colour_slot { SLOT_BORDER, SLOT_TEXT, SLOT_SAY, SLOT_GET, SLOT_GET_ACTIVE, SLOT_TITLE };

// The colour rows a run starts with, and the one row colours_use_mono writes into all ten.
extern const std::uint16_t START_COLOUR_TABLE[COLOUR_ROWS][COLOUR_SLOTS];
extern const std::uint16_t MONO_COLOUR_ROW[COLOUR_SLOTS];

int video_detect();
std::uint16_t video_equipment();
void video_apply(int kind);
void screen_read(int row, int col, cell* cells, int count);
void screen_write(int row, int col, const cell* cells, int count);
void bios_set_cursor(int row, int col);

// One line on standard error: the program's name and ": " when the program has set one
// (screen_set_program_name), then `text`.
void screen_print_error(const char* text);

// ---- Window stack ---------------------------------------------------------------------------

int win_open_ex(int top, int left, int bottom, int right, const char* title, std::uint16_t flags, int buf_rows,
                int buf_cols, int colour_row, int fill_char);
void screen_capture();
bool win_follow_cursor(int w);
void win_buffer_fill(int w, int attr);
void cursor_show(int on);
void cursor_hide();

int win_init_record(int n, std::uint16_t flags, int top, int left, int bottom, int right, int fill_char, int colour_row,
                    const char* title, int buf_rows, int buf_cols);
void win_activate(int n);
void image_restore_background(int w);
int image_put_window(int w);
void image_draw_border(int w, int style);
void image_compose_all();
void image_compose_others(int w);
void stack_raise(int w);
void stack_remove(int w);
bool stack_contains(int w);
void win_display(int w);
void win_display_upward(int w);
bool win_cell_exposed(int w, int row, int col);

// ---- Window text output ---------------------------------------------------------------------

void win_clear_attr(int attr);
void win_write_string(int w, const char* text, int attr);
void win_print_at(int w, int row, int col, const char* text, int attr);
void win_clear_window(int w, int attr);

bool win_control_char(int w, int ch);
bool win_is_control(int ch);
bool win_advance(int w, bool redraw);
void win_buffer_scroll(int w);
void win_word_wrap(int w);
void win_clear_to_eol(int w, int attr);
void screen_step_cursor();

// ---- Window records -------------------------------------------------------------------------

inline int border_width(const window_record& r) { return (r.flags & WIN_BORDER) != 0 ? 1 : 0; }
inline int inner_width(const window_record& r) { return r.right - r.left + 1 - 2 * border_width(r); }
inline int inner_height(const window_record& r) { return r.bottom - r.top + 1 - 2 * border_width(r); }

// A number that indexes window_table (0 to 50).
bool window_valid(int w);
// A window 1 to 50 with WIN_OPEN.
bool window_open(int w);
// Bring a cursor that has left the buffer back into it: past the last column to the next row,
// past the last row to row 0, and the reverse.
void normalise_cursor(window_record& r);
