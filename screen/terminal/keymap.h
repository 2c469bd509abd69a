// Terminal input to the PC console's byte stream: a character byte, or 0 then the IBM scan
// code of an extended key.
#pragma once

#include <curses.h>

#include <functional>

struct key_sequence {
    const char* bytes;
    int code;  // the curses key code it stands for
};

// Sequences terminals send that their terminfo entries often do not name (tmux under
// TERM=xterm-256color sends ESC [1~ for Home, for one), taught to curses with define_key.
extern const key_sequence extra_key_sequences[];
extern const int extra_key_sequence_count;

struct console_key {
    int count = 0;             // 0: the input gives no key
    unsigned char bytes[2] = {};
    int unread = ERR;          // input read ahead that belongs to the next key
};

// The IBM scan code of Alt with this letter or digit, or 0.
int alt_scan_code(int ch);

// One curses input value that needs nothing more: a byte or a curses key code.
console_key console_key_of(int code);

// The key that starts with `first`. An Esc with more input right behind it is Alt with that key
// or a sequence curses did not know; `next` gives the input that is already there (ERR when none).
// With `utf8` a multi-byte character becomes its code page 437 byte.
console_key decode_input(int first, const std::function<int()>& next, bool utf8);
