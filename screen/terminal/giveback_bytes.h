// What the terminal side registers with the give-back stack (term/giveback.h): the bytes that undo
// what curses set up and set it up again, where curses itself cannot be asked (a signal handler),
// and the cursor's shape.
//
// The cursor is an underline while the editor runs, as the PC's cursor was. The block cursor that
// most terminals show by default inverts the cell under it, so that a one-cell field drawn in
// reverse video looks like its neighbours and the cursor cannot be seen in it.
#pragma once

#include <string>

// For the current curses terminal: attributes off, cursor shown, keypad in its normal mode, the
// main screen back; and the alternate screen and the keypad's application mode again.
std::string curses_give_back_bytes();
std::string curses_take_bytes();

// For the current curses terminal of `rows` rows, where no alternate screen takes the program's
// screen away when it ends (the Linux console, vt100): the cursor to the start of the bottom row
// and a new line, so that what comes after the program (the shell's prompt) starts on a line of
// its own below the program's screen. Empty where the terminal has an alternate screen.
std::string fresh_line_bytes(int rows);

struct cursor_shape {
    std::string request;  // asks for the underline
    std::string reset;    // gives the user's own shape back, where the terminal does not tell it
    // Asks the terminal which shape it has (DECRQSS for DECSCUSR), so that exactly that can be
    // given back (cursor_shape_bytes); empty where the request is no DECSCUSR.
    std::string query;
};

// The bytes for the terminal entry `name` with its shape capabilities Ss and Se (null where the
// entry lacks them). All empty where nothing in the entry suggests that the terminal understands
// a shape request.
cursor_shape underline_cursor(const char* name, const char* set_shape, const char* reset_shape);
// The same for the current curses terminal.
cursor_shape terminal_underline_cursor();
// The DECSCUSR request for the shape a terminal reported (term_decoder::cursor_shape).
std::string cursor_shape_bytes(int shape);
