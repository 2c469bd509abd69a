// The terminal side of the screen platform, on ncursesw.
#pragma once

#include "screen/platform.h"

// Starts the terminal for `program` (its name, for messages) and returns the platform that
// draws on it; call it once, before platform_set and video_init.
//
// - Standard input or output not a terminal: one line on standard error, exit status 1.
// - A terminal type curses cannot use: one line on standard error, exit status 1.
// - Otherwise: the locale from the environment (LC_ALL ""), curses in raw mode (Ctrl-C is a key),
//   and handlers for SIGTERM, SIGHUP and SIGQUIT that give the terminal back, run
//   screen_run_abort_hook() and end the program by the same signal. The terminal is also given back at
//   program exit, whatever path leads there.
//
// The platform keeps the 25x80 cells itself and sends them when the program waits for a key;
// on a terminal smaller than 80x25 it shows a notice instead and waits for a larger one.
// read_byte gives PLATFORM_INPUT_ENDED once the terminal is closed.
screen_platform* terminal_start(const char* program);
