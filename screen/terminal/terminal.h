// The terminal side of the screen platform, on ncursesw.
#pragma once

#include "screen/platform.h"

// Starts the terminal for `program` (its name, for messages) and returns the platform that
// draws on it; call it once, before platform_set and video_init.
//
// - Standard input or output not a terminal: one line on standard error, and no platform
//   (nullptr): the program ends with status 1.
// - A terminal type curses cannot use, or one that cannot place the cursor (dumb): the same.
// - Otherwise: the character set of the environment's locale (LC_CTYPE ""), curses in raw
//   mode (Ctrl-C is a key; the terminal's suspend key, Ctrl-Z, stops the program) and the signal
//   handlers of term/giveback.h, installed before curses starts: a signal that ends the program
//   gives the terminal back, runs the abort hook (screen_set_abort_hook) and ends the program by
//   that signal; a stop gives it back, a continue takes it again and draws the whole screen
//   anew. The terminal is also given back at program exit, whatever path leads there.
// - Where the terminal entry suggests it understands the request, the cursor is an underline
//   while the program runs (screen/terminal/giveback_bytes.h), and the user's own shape comes back
//   with the terminal.
//
// Keys come through the shared reader and decoder (term/reader.h, term/keys.h) with this
// terminal's own key strings added, and Ctrl-C gives the F10 key.
//
// The platform keeps the 25x80 cells itself and sends them when the program waits for a key; on
// 24 rows without the last row, on 23 without the first too. On a terminal smaller than 80x23 it
// shows a notice instead and waits for a larger one; F10 (or Ctrl-C) or Esc there ends the run:
// it records the ending left_at_notice (screen_ending, screen/platform.h), which screen_end_run
// ends with status 0, the terminal given back and the abort hook run, and reads no more keys. In
// a locale other than UTF-8 the PC's glyphs come from the terminal's line-drawing set or as their
// nearest ASCII (screen/terminal/glyph.h). Where the terminal has no alternate screen, the cursor
// ends on a fresh line below the program's screen. read_byte gives PLATFORM_INPUT_ENDED once the
// terminal is closed, or once the user has left at the notice.
screen_platform* terminal_start(const char* program);
