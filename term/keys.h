// Terminal keys as the PC console gives them: one table of the sequences terminals send, and one
// decoder from the bytes read, with the time they came, to key values.
//
// The decoder does no I/O and keeps no clock: the caller feeds it what it read with a monotonic
// time in milliseconds and asks for the next key, and is told either the key, or when to ask
// again (an Esc alone, or a sequence whose rest may still come), or that nothing is pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A key value: a character byte (1-255), or TERM_EXTENDED plus the IBM scan code of a key without
// a character, which the console gives as 0 and then the scan code.
constexpr int TERM_EXTENDED = 0x100;
constexpr int TERM_NO_KEY = 0;

// The keys whose character byte is a control code, as the PC console gives them.
constexpr int TERM_KEY_BACKSPACE = 0x08;
constexpr int TERM_KEY_TAB = 0x09;
constexpr int TERM_KEY_ENTER = 0x0D;
constexpr int TERM_KEY_ESC = 0x1B;

constexpr int TERM_KEY_CTRL_2 = 0x103;  // Ctrl-@, the PC's Ctrl-2
constexpr int TERM_KEY_BACKTAB = 0x10F;
constexpr int TERM_KEY_F1 = 0x13B;
constexpr int TERM_KEY_F2 = 0x13C;
constexpr int TERM_KEY_F3 = 0x13D;
constexpr int TERM_KEY_F4 = 0x13E;
constexpr int TERM_KEY_F5 = 0x13F;
constexpr int TERM_KEY_F6 = 0x140;
constexpr int TERM_KEY_F7 = 0x141;
constexpr int TERM_KEY_F8 = 0x142;
constexpr int TERM_KEY_F9 = 0x143;
constexpr int TERM_KEY_F10 = 0x144;
constexpr int TERM_KEY_F11 = 0x185;
constexpr int TERM_KEY_F12 = 0x186;
constexpr int TERM_KEY_HOME = 0x147;
constexpr int TERM_KEY_UP = 0x148;
constexpr int TERM_KEY_PGUP = 0x149;
constexpr int TERM_KEY_LEFT = 0x14B;
constexpr int TERM_KEY_RIGHT = 0x14D;
constexpr int TERM_KEY_END = 0x14F;
constexpr int TERM_KEY_DOWN = 0x150;
constexpr int TERM_KEY_PGDN = 0x151;
constexpr int TERM_KEY_INS = 0x152;
constexpr int TERM_KEY_DEL = 0x153;

// How long the rest of a sequence may take, byte after byte. An Esc with nothing after it for
// this long is the Esc key; a sequence whose bytes stop for this long is given up.
constexpr int TERM_ESCAPE_DELAY_MS = 50;
// The most a user may ask for: beyond it a lone Esc would seem not to work at all.
constexpr int TERM_ESCAPE_DELAY_MAX_MS = 10000;

// The Esc delay an ESCDELAY value asks for, in milliseconds, as curses programs take it (for a
// slow link); TERM_ESCAPE_DELAY_MS for none (nullptr), an empty one or one that is not a number
// from 1 to TERM_ESCAPE_DELAY_MAX_MS.
int term_escape_delay(const char* escdelay);

// The longest sequence matched against the table (longer ones are swallowed all the same).
constexpr std::size_t TERM_SEQUENCE_MAX = 16;
// How many sequences a program may add to its decoder.
constexpr std::size_t TERM_ADDED_MAX = 32;

struct term_key_sequence {
    const char* bytes;
    int key;  // TERM_NO_KEY: a key the PC does not have, swallowed
};

// What terminals send for the PC's keys, Esc first. Keys with Shift, Ctrl or Alt are not here:
// they give nothing.
extern const term_key_sequence term_key_table[];
extern const std::size_t term_key_table_size;

// The key value of Alt with this letter or digit (either case), or TERM_NO_KEY.
int term_alt_key(int ch);

// The console bytes of a key value: one character byte, or 0 and the scan code. Returns how many.
int term_key_bytes(int key, unsigned char bytes[2]);

constexpr std::int64_t TERM_NO_DEADLINE = -1;

struct term_key_answer {
    int key = TERM_NO_KEY;
    // With no key: ask again at this time, or TERM_NO_DEADLINE when only more bytes can give one.
    std::int64_t ask_again_at = TERM_NO_DEADLINE;
};

constexpr int TERM_NO_SHAPE = -1;

// A decoder: its settings (UTF-8, the Esc delay, the sequences a program adds), the sequence
// under way, the keys decoded and not yet asked for, and the cursor shape the terminal last
// reported. What it holds is its own (keys.cpp): it changes only through the functions below.
class term_decoder {
public:
    term_decoder();
    ~term_decoder();
    term_decoder(const term_decoder&) = delete;
    term_decoder& operator=(const term_decoder&) = delete;

    struct state;  // defined in keys.cpp alone

private:
    std::unique_ptr<state> s_;

    friend void term_decoder_reset(term_decoder& d);
    friend void term_decoder_use_utf8(term_decoder& d, bool on);
    friend void term_decoder_set_escape_delay(term_decoder& d, int ms);
    friend bool term_decoder_add(term_decoder& d, const char* bytes, int key);
    friend void term_decoder_feed(term_decoder& d, const unsigned char* bytes, std::size_t count, std::int64_t now_ms);
    friend term_key_answer term_decoder_next(term_decoder& d, std::int64_t now_ms);
    friend int term_decoder_cursor_shape(const term_decoder& d);
};

// Back to a fresh decoder: default settings, nothing read.
void term_decoder_reset(term_decoder& d);

// UTF-8 characters become their code page 437 byte (off: bytes from 0x80 are keys as they come).
void term_decoder_use_utf8(term_decoder& d, bool on);
// How long the rest of a sequence may take (TERM_ESCAPE_DELAY_MS unless set; term_escape_delay).
void term_decoder_set_escape_delay(term_decoder& d, int ms);

// Teaches the decoder one more sequence: an Esc sequence it can match (a CSI or SS3 sequence, or
// Esc and one byte that starts none), or one control byte. It overrides the table and earlier
// additions of the same bytes. False, and nothing changes, for anything else or when full.
bool term_decoder_add(term_decoder& d, const char* bytes, int key);

// The bytes one read gave, at time now_ms.
void term_decoder_feed(term_decoder& d, const unsigned char* bytes, std::size_t count, std::int64_t now_ms);

// The next key at time now_ms.
term_key_answer term_decoder_next(term_decoder& d, std::int64_t now_ms);

// The cursor shape the terminal last reported, as DECSCUSR numbers it (its answer to the request
// for the DECSCUSR setting, ESC P 1 $ r N SP q ST), or TERM_NO_SHAPE before any. The answer is
// never a key.
int term_decoder_cursor_shape(const term_decoder& d);
