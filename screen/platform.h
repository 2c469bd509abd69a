// The one seam between the window layer and the machine it runs on.
//
// The window layer thinks in PC terms: a 25x80 screen of cells (character byte in code page 437,
// IBM attribute byte), a hardware cursor, the BIOS equipment word, the speaker, and the DOS
// console's byte stream of keys (0 then the scan code for an extended key). A platform provides
// exactly that and nothing more. Two exist: the terminal (ncursesw) for the real program and the
// headless one for tests.
#pragma once

#include <cstdint>

using cell = std::uint16_t;

// Low byte character, high byte attribute.
constexpr cell make_cell(int ch, int attr) { return static_cast<cell>((ch & 0xFF) | ((attr & 0xFF) << 8)); }
constexpr int cell_char(cell c) { return c & 0xFF; }
constexpr int cell_attr(cell c) { return (c >> 8) & 0xFF; }

constexpr int PLATFORM_ROWS = 25;
constexpr int PLATFORM_COLS = 80;

// What read_byte returns when no more input can ever come (a closed terminal, a drained script).
constexpr int PLATFORM_INPUT_ENDED = -1;

class screen_platform {
public:
    virtual ~screen_platform() = default;

    // Screen memory: cells run along the row and into the next rows; callers keep
    // row * 80 + col + count <= 2000.
    virtual void read_cells(int row, int col, cell* cells, int count) = 0;
    virtual void write_cells(int row, int col, const cell* cells, int count) = 0;

    // The hardware cursor; a position off the 25x80 screen hides it.
    virtual void set_cursor(int row, int col) = 0;

    // Scroll the rectangle up by `lines` rows, new rows blank in `attr`; 0 lines blanks it all.
    virtual void scroll_up(int top, int left, int bottom, int right, int lines, int attr) = 0;

    // The BIOS equipment word (bits 5-4: initial video mode) and the EGA control byte at 0040:0087.
    virtual std::uint16_t equipment_word() = 0;
    virtual std::uint8_t ega_control_byte() = 0;

    virtual void bell() = 0;

    // True when a byte is waiting, or when input has ended (read_byte then says so). May block
    // for a short while; this is where a terminal sends what was drawn since the last wait.
    virtual bool key_ready() = 0;
    // One byte of the console stream (0-255), or PLATFORM_INPUT_ENDED.
    virtual int read_byte() = 0;

    // Give the machine back as it was found (the terminal's modes); safe to call twice.
    virtual void restore() = 0;
};

// The platform the window layer uses. Not owned; must outlive every screen call.
void platform_set(screen_platform* p);
screen_platform& platform();
// False until platform_set gives one; lets the error paths run before start-up.
bool platform_present();

// The program's name, which the window layer puts before its own messages on standard error;
// set once at start. Without it the messages stand alone.
void screen_set_program_name(const char* name);

// The program's last word when a run ends abnormally: by a screen_ending (`sig` 0, below), or by
// a signal that ends the program (`sig` is that signal). Called at most once, after the terminal
// is given back, so that what it says on standard error shows on the user's
// screen; it may run inside a signal handler, so it may use async-signal-safe calls only (open, write, rename, unlink).
// It is the terminal's cleanup hook (term/giveback.h).
void screen_set_abort_hook(void (*hook)(int sig));
// Runs the hook for an end without a signal.
void screen_run_abort_hook();

// A run that cannot go on. It is recorded where that is found, and from then on the window layer
// reads no more keys: key_get gives KEY_RUN_ENDS (screen.h), which every loop that reads keys
// hands up as the key that ended it, up to the program's main loop; that loop ends the run with
// screen_end_run. So every way a run ends comes back to that loop:
// - input_ended: no more input can ever come (a closed terminal), where a key was wanted;
// - terminal_error: the window layer cannot go on (fatal_error), with its words;
// - left_at_notice: the user left at the terminal's size notice (F10, Ctrl-C or Esc there).
struct screen_ending {
    enum class cause { input_ended, terminal_error, left_at_notice };
    cause why;
    char words[96] = {};
};

// Records the run's ending, with its words (a terminal error's): the first one recorded stands,
// as nothing after it reaches the user.
void screen_ending_record(screen_ending::cause why, const char* words = "");
// The ending recorded, or nullptr while the run goes on.
const screen_ending* screen_ending_pending();

// Ends the run as `ending` says, and returns the exit status it ends with: the terminal given
// back, then the abort hook run (so that what it says shows on the user's screen), then the
// run's last words: "the keyboard input has ended" on standard error (1), "TERMINAL ERROR: "
// and the words on standard output (1), nothing for the notice (0).
int screen_end_run(const screen_ending& ending);
