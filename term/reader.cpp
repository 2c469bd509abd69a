// term_reader: the one loop that waits on a terminal, reads it and asks the decoder for keys.
#include "term/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/clock.h"

namespace {

// As much as one read takes: a burst of typing, a pasted line, a terminal's answer.
constexpr std::size_t READ_MAX = 4096;

int clamp_wait(std::int64_t ms) { return ms < INT_MAX ? static_cast<int>(ms) : INT_MAX; }

}  // namespace

term_reader::term_reader(int fd) : fd_(fd)
{
    term_decoder_set_escape_delay(decoder_, term_escape_delay(std::getenv("ESCDELAY")));
}

bool term_reader::ready()
{
    if (scan_code_ >= 0 || next_key_ != TERM_NO_KEY)
        return true;
    next_key_ = term_decoder_next(decoder_, host_monotonic_ms()).key;
    return next_key_ != TERM_NO_KEY;
}

bool term_reader::wait(int timeout_ms)
{
    if (ready())
        return true;
    const int k = key(timeout_ms);
    if (k < 0)
        return false;
    next_key_ = k;
    return true;
}

int term_reader::key(int timeout_ms)
{
    if (next_key_ != TERM_NO_KEY) {
        const int key = next_key_;
        next_key_ = TERM_NO_KEY;
        return key;
    }
    const std::int64_t start = host_monotonic_ms();
    for (;;) {
        const std::int64_t now = host_monotonic_ms();
        term_key_answer a = term_decoder_next(decoder_, now);
        if (ended_) {
            // Nothing more can come: what was started is settled at once.
            while (a.key == TERM_NO_KEY && a.ask_again_at != TERM_NO_DEADLINE)
                a = term_decoder_next(decoder_, a.ask_again_at);
            return a.key != TERM_NO_KEY ? a.key : TERM_INPUT_ENDED;
        }
        if (a.key != TERM_NO_KEY)
            return a.key;
        int wait = -1;
        if (timeout_ms >= 0) {
            const std::int64_t left = start + timeout_ms - now;
            if (left <= 0)
                return TERM_NOTHING_YET;
            wait = clamp_wait(left);
        }
        // The decoder's deadline is after now: the Esc alone, or the sequence given up, then.
        if (a.ask_again_at != TERM_NO_DEADLINE && (wait < 0 || a.ask_again_at - now < wait))
            wait = clamp_wait(a.ask_again_at - now);
        if (!read_more(wait))
            return TERM_NOTHING_YET;
    }
}

int term_reader::byte(int timeout_ms)
{
    if (scan_code_ >= 0) {
        const int scan = scan_code_;
        scan_code_ = -1;
        return scan;
    }
    const int k = key(timeout_ms);
    if (k < 0)
        return k;
    unsigned char bytes[2];
    if (term_key_bytes(k, bytes) == 2)
        scan_code_ = bytes[1];
    return bytes[0];
}

bool term_reader::read_more(int wait_ms)
{
    // A wait without limit is the read itself.
    if (wait_ms >= 0) {
        struct pollfd p {};
        p.fd = fd_;
        p.events = POLLIN;
        const int r = ::poll(&p, 1, wait_ms);
        if (r == 0)
            return true;
        if (r < 0 && errno == EINTR)
            return false;
    }
    unsigned char bytes[READ_MAX];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
        term_decoder_feed(decoder_, bytes, static_cast<std::size_t>(n), host_monotonic_ms());
        return true;
    }
    if (n < 0 && errno == EINTR)
        return false;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    // Readable, or hung up, yet nothing to read: the terminal is gone.
    ended_ = true;
    return true;
}

void term_reader::take_waiting()
{
    if (ended_)
        return;
    struct pollfd p {};
    p.fd = fd_;
    p.events = POLLIN;
    unsigned char bytes[READ_MAX];
    ssize_t n = 0;
    if (::poll(&p, 1, 0) > 0 && (n = ::read(fd_, bytes, sizeof bytes)) > 0)
        term_decoder_feed(decoder_, bytes, static_cast<std::size_t>(n), host_monotonic_ms());
}
