// Files that are being written under a temporary name, beside the name they will take. A signal
// that ends the run removes them, so that no cut-off file is ever left to look installed.
#pragma once

#include <cstddef>

// How many files may be under way at once; the installer writes one at a time.
constexpr std::size_t PARTIAL_SLOTS = 4;
// Room for a temporary name, its terminator included.
constexpr std::size_t PARTIAL_NAME_MAX = 48;

// Notes `name` in the directory `dir_fd` before the file is created. The slot number, or -1 when
// every slot is taken or the name is too long; the caller must not create the file then.
int partial_note(int dir_fd, const char* name);
// The file took its final name or was removed.
void partial_done(int slot);
// Removes every file still noted. Async-signal-safe: a signal handler calls it.
void partial_discard_all();
