// Terminal resizes, seen by the platform itself: it reads its input without curses, so curses'
// own resize key never comes.
#pragma once

// Installs a SIGWINCH handler that only notes the signal. Call it before curses starts, so that
// curses installs no handler of its own.
void winch_catch();

// Whether a resize was signalled since the last call.
bool winch_taken();
