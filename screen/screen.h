// The window layer of pdefedit as the forms and the editor use it: colours, windows, text
// output, keys, start-up and shut-down. Everything reaches the machine through screen_platform
// (platform.h); what only the layer itself uses is in screen_internal.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "screen/platform.h"
#include "term/keys.h"

// ---- Video, colours, the bell, the terminal error -------------------------------------------

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

constexpr int WHITE = 7;
constexpr int BRIGHT = 8;
constexpr int ATTR_WINDOW = -1;

constexpr int SCREEN_IO_DIRECT = 1;
constexpr int SCREEN_IO_SYNC = 2;

constexpr int COLOUR_ROWS = 10;
constexpr int COLOUR_SLOTS = 6;  // border, text, say, get, get_active, title

void colours_use_mono();
// The window layer cannot go on: records a terminal error as the run's ending (screen_ending,
// platform.h) and returns; the caller gives up what it was doing.
void fatal_error(const char* msg);
void beep();

// ---- Window stack ---------------------------------------------------------------------------

constexpr int MAX_WINDOWS = 50;

constexpr std::uint16_t WIN_OPEN = 0x0001;
constexpr std::uint16_t WIN_BORDER = 0x0002;
constexpr std::uint16_t WIN_SHOWN = 0x0004;
constexpr std::uint16_t WIN_CURSOR = 0x0008;
constexpr std::uint16_t WIN_SCROLL = 0x0010;
constexpr std::uint16_t WIN_BORDER_STYLE = 0x0060;
constexpr std::uint16_t WIN_CONTROL = 0x0080;
constexpr std::uint16_t WIN_INSERT = 0x0100;
constexpr std::uint16_t WIN_WRAP = 0x0200;
constexpr std::uint16_t WIN_MARGINS = 0x0800;
constexpr std::uint16_t WIN_FIXED = 0x1000;

// Box styles: the rows of box_chars, and the values of a window's WIN_BORDER_STYLE bits.
constexpr int BORDER_DOUBLE = 0;
constexpr int BORDER_SINGLE = 1;
constexpr int BORDER_MIXED = 2;
constexpr int BOX_STYLES = 3;

// The columns of box_chars.
enum box_role {
    BOX_VERTICAL,
    BOX_HORIZONTAL,
    BOX_TOP_LEFT,
    BOX_TOP_RIGHT,
    BOX_BOTTOM_LEFT,
    BOX_BOTTOM_RIGHT,
    BOX_ROLES
};

extern const std::uint8_t box_chars[BOX_STYLES][BOX_ROLES];

constexpr int CLASS_GET_ACTIVE = 1;
constexpr int CLASS_GET = 2;
constexpr int CLASS_SAY = 3;

struct window_record {
    std::uint16_t flags = 0;
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint8_t fill_char = ' ';
    std::uint16_t attr_border = 0, attr_text = 0, attr_say = 0, attr_get_active = 0, attr_get = 0, attr_title = 0;
    const char* title = nullptr;  // borrowed
    std::uint16_t buf_cols = 0, buf_rows = 0;
    std::int16_t cur_col = 0, cur_row = 0;
    std::int16_t scroll_row = 0, scroll_col = 0;
    std::unique_ptr<cell[]> cells;
    std::uint16_t margin_left = 0, margin_right = 0;
};

int win_open(int top, int left, int bottom, int right, const char* title, std::uint16_t flags, int buf_rows,
             int buf_cols);
int win_close(int w);
int win_select(int w);
int colour_class_set(int cls, int attr);
void win_sync_cursor(int w);

// ---- Window text output ---------------------------------------------------------------------

void win_put_char(int ch, int attr);
void win_put_string(const char* text, int attr);
void win_set_cursor(int row, int col);
void win_clear();

int win_write_char(int w, int ch, int attr);
int win_goto(int w, int row, int col);

// Whether the engine places the hardware cursor after every character; a caller writing many
// characters turns it off and places the cursor once at the end. Returns the previous setting.
bool win_set_cursor_follow(bool on);

// ---- Keys -----------------------------------------------------------------------------------
// The key values are the terminal layer's (term/keys.h), under the names the layers above use.
// These names are also ncurses macros: no file that includes curses.h may include this header.

constexpr int KEY_EXTENDED = TERM_EXTENDED;
constexpr int KEY_BACKSPACE = TERM_KEY_BACKSPACE;
constexpr int KEY_TAB = TERM_KEY_TAB;
constexpr int KEY_ENTER = TERM_KEY_ENTER;
constexpr int KEY_ESC = TERM_KEY_ESC;
constexpr int KEY_BACKTAB = TERM_KEY_BACKTAB;
constexpr int KEY_F1 = TERM_KEY_F1;
constexpr int KEY_F2 = TERM_KEY_F2;
constexpr int KEY_F9 = TERM_KEY_F9;
constexpr int KEY_F10 = TERM_KEY_F10;
constexpr int KEY_HOME = TERM_KEY_HOME;
constexpr int KEY_UP = TERM_KEY_UP;
constexpr int KEY_PGUP = TERM_KEY_PGUP;
constexpr int KEY_LEFT = TERM_KEY_LEFT;
constexpr int KEY_RIGHT = TERM_KEY_RIGHT;
constexpr int KEY_END = TERM_KEY_END;
constexpr int KEY_DOWN = TERM_KEY_DOWN;
constexpr int KEY_PGDN = TERM_KEY_PGDN;
constexpr int KEY_INS = TERM_KEY_INS;
constexpr int KEY_DEL = TERM_KEY_DEL;

// What key_get gives once the run ends (screen_ending, platform.h): no key's value, so that every
// loop that reads keys hands it up as the key that ended it.
constexpr int KEY_RUN_ENDS = -1;

// The next key, or KEY_RUN_ENDS once the run ends: no more input can ever come (recorded here as
// the run's ending), or the run's ending was recorded before or while it waited.
int key_get();
int key_set_move_key(int key);
// Hands `key` back: the next key_get returns it before it reads on.
void key_put_back(int key);

// ---- Start-up and shut-down -----------------------------------------------------------------

// 0, or -1 when the run ends in it (a terminal error, recorded as the run's ending).
int video_init(int keep_screen);
void win_shutdown(int close_all);

// ---- The layer's one state ------------------------------------------------------------------
// Other layers read it (the current window and its colour slots, the logical cursor); only the
// layer's own operations change it.

struct screen_state {
    // video settings
    int screen_io_mode = SCREEN_IO_SYNC;
    std::uint16_t window_colour_table[COLOUR_ROWS][COLOUR_SLOTS] = {};

    // window stack
    window_record window_table[MAX_WINDOWS + 1];
    int window_stack[MAX_WINDOWS + 1] = {};  // positions 1..stack_count
    int stack_count = 0;
    int current_window = 0;
    int open_count = 0;
    std::uint16_t global_class_colour[4] = {};  // indexed by class 1..3
    cell screen_image[SCREEN_ROWS][SCREEN_COLS] = {};
    cell screen_background[SCREEN_ROWS][SCREEN_COLS] = {};
    int screen_row = 0, screen_col = 0;
    int display_suspended = 0;

    // text output
    bool cursor_follow = true;

    // keys
    int key_extended = 0;
    int move_key = KEY_F2;
    int key_pending = 0;  // handed back, 0 for none

    // the run's ending, once one is recorded (screen_ending_record)
    std::optional<screen_ending> ending;
};

extern screen_state g_screen;

// Back to the start values of a program run (colour table and class colours included).
void screen_state_reset();
