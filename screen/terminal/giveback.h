// Giving the terminal back when curses cannot be asked to: from a signal handler.
#pragma once

// Keeps the terminal's modes as found; call before curses starts.
void giveback_save_modes();
// With curses running: prepares the terminal's reset strings and installs the handlers of
// SIGTERM, SIGHUP and SIGQUIT, which give the terminal back, run screen_run_abort_hook() and
// end the program by the same signal.
void giveback_arm();
// Curses has given the terminal back itself: the handlers have nothing more to undo.
void giveback_disarm();
