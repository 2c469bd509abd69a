// The installer's console dialogue: boxed screens, messages, yes/no questions and typed answers.
#pragma once

#include <cstddef>
#include <string>

// Results of the reading operations when the input has ended for good.
constexpr int INPUT_ENDED = -1;

// BOX_CHAR is the full block, written in UTF-8.
extern const char BOX_CHAR[];

enum line_kind { LINE_BLANK, LINE_BAR, LINE_EMPTY, LINE_TEXT };

struct screen_line {
    line_kind kind;
    int indent;        // LINE_TEXT only: blanks before the text inside the box
    const char* text;  // LINE_TEXT only
};

// Width of the inside of a box line, between its two pairs of BOX_CHAR.
constexpr int BOX_INSIDE = 58;

enum screen_id {
    SCREEN_WELCOME_INSTALL,
    SCREEN_WELCOME_DICTIONARY,
    SCREEN_WELCOME_PRINTER,
    SCREEN_WELCOME_MONITOR,
    SCREEN_DISKCOPY,
    SCREEN_FLOPPY,
    SCREEN_HARD_DISK,
    SCREEN_RESTART,
    SCREEN_DICTIONARY,
    SCREEN_PRINTER,
    SCREEN_REBOOT,
    SCREEN_COMPLETE,
    SCREEN_COUNT
};

// The lines of a screen, ended by a null pointer.
const screen_line* const* screen_lines(screen_id screen);
// One line as written, "\n" included.
std::string render_line(const screen_line& line);

// Columns the text takes on the console (UTF-8): two for a wide East Asian character, none for a
// combining mark, one for any other character and for each byte that is no UTF-8.
std::size_t text_columns(const std::string& text);

// Text output through the console, written literally.
void con_write(const std::string& text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void show_screen(screen_id screen);
void beep();
void show_error(const std::string& text);
// 0 after the key, INPUT_ENDED.
int pause_message(const std::string& text);
// 'Y', 'N' or INPUT_ENDED.
int ask_yes_no(const std::string& question);
// Characters kept in `destination` (at most `limit`), or INPUT_ENDED.
int ask_text(const std::string& prompt, std::string& destination, std::size_t limit);

// The run's last words when the input ended at a prompt; returns the exit code 1. Where the input
// ended because the output was lost, they cannot show: install_main says so instead.
int report_input_ended();
