// The keys of one terminal, read for a program: the descriptor polled and read, what comes fed to
// the decoder (term/keys.h) with the time it came, every wait cut short where the decoder has a
// deadline (an Esc alone, a sequence whose rest may still come), and keys given as the PC
// console's bytes. Both programs read their terminal through it.
#pragma once

#include <cstdint>

#include "term/keys.h"

// What a read gives when no key came in the time allowed, or a signal cut the wait short (the
// caller may have something to see to: a resize, a continue).
constexpr int TERM_NOTHING_YET = -2;
// What a read gives once the terminal is gone (hung up, closed) and every key that came before
// has been given; from then on every read gives it at once.
constexpr int TERM_INPUT_ENDED = -1;

class term_reader {
public:
    // Reads `fd`, which stays the caller's. The Esc delay is what ESCDELAY asks for
    // (term_escape_delay).
    explicit term_reader(int fd);
    term_reader(const term_reader&) = delete;
    term_reader& operator=(const term_reader&) = delete;

    // The decoder, for its settings and the sequences a program adds; its keys come through here.
    term_decoder& decoder() { return decoder_; }

    // The next key within `timeout_ms` (-1: however long it takes): a key value,
    // TERM_NOTHING_YET or TERM_INPUT_ENDED. At the end of the input nothing more can come, so
    // what was under way is settled at once (a lone Esc is the Esc key).
    int key(int timeout_ms);
    // The same as console bytes: a character byte, or 0 and then the scan code of an extended
    // key, which the next call gives at once.
    int byte(int timeout_ms);
    // Whether a byte is there without waiting: a scan code after its 0, or a key decoded.
    bool ready();
    // Waits up to `timeout_ms` (-1: no limit) for a key, which stays there for key and byte;
    // whether one is there.
    bool wait(int timeout_ms);
    // Whether the terminal is gone; keys that came before may still be there to take.
    bool ended() const { return ended_; }

    // What has come and not been read yet, fed to the decoder without waiting: the terminal's
    // answer to a request, taken at the end so that the shell does not read it as typed text.
    void take_waiting();

private:
    // Waits up to `wait_ms` (-1: no limit) for bytes and feeds them; false when a signal cut the
    // wait short.
    bool read_more(int wait_ms);

    int fd_;
    term_decoder decoder_;
    int next_key_ = TERM_NO_KEY;  // decoded and not yet given
    int scan_code_ = -1;          // the second byte of an extended key whose 0 was given
    bool ended_ = false;
};
