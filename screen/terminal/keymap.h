// The editor's keys on its terminal: the shared decoder, with what this terminal and this program
// add to its table.
#pragma once

#include "term/keys.h"

// Adds the key strings of the current terminal's terminfo entry that start with Esc (curses must
// have set the entry up), so that a terminal's own form of a key wins over the table, and makes
// Ctrl-C the F10 key: some terminals take F10 for their own menu, and Ctrl-C is then the way out.
void keymap_configure(term_decoder& keys);
