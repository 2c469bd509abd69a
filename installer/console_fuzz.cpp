// Any bytes typed at the terminal give well-formed console input: keys are bytes, and a 0 is
// always followed by the scan code of a key the table knows; a typed line holds no control
// characters, keeps to its limit and is what its echo shows.
//
// The terminal is simulated: the target is linked with --wrap for the calls the console makes on
// its file descriptors, and those on the two made-up descriptors below are answered from the input.
// Its monotonic clock is simulated too: it moves on only while the console waits for input that
// does not come.
// The input's first byte shapes the run: bits 0-3 the bytes one read gives (0: all there are),
// bit 4 a pause between those reads long enough for a lone Esc, bits 5-6 whether keys, lines or
// both are read, bit 7 a pipe instead of the terminal.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "host/text.h"
#include "installer/console_posix.h"
#include "term/keys.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

namespace {

constexpr int TERMINAL_IN = 1000;
constexpr int TERMINAL_OUT = 1001;

struct simulated_terminal {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::size_t chunk = 0;
    bool pauses = false;
    bool pipe = false;
    bool running = false;
    std::int64_t clock_ms = 1000;
    std::string shown;
};
simulated_terminal g_term;

std::size_t chunk_end()
{
    if (g_term.chunk == 0)
        return g_term.size;
    std::size_t end = (g_term.pos / g_term.chunk + 1) * g_term.chunk;
    return end < g_term.size ? end : g_term.size;
}

// Ctrl-@, the table's keys and Alt with a letter or digit.
const std::set<int>& known_scan_codes()
{
    static const std::set<int> codes = [] {
        std::set<int> c = {TERM_KEY_CTRL_2 - TERM_EXTENDED};
        for (std::size_t i = 0; i < term_key_table_size; ++i)
            if (term_key_table[i].key >= TERM_EXTENDED)
                c.insert(term_key_table[i].key - TERM_EXTENDED);
        for (int ch = 0; ch < 128; ++ch)
            if (int k = term_alt_key(ch))
                c.insert(k - TERM_EXTENDED);
        return c;
    }();
    return codes;
}

// What the terminal shows of a line from its echo; Backspace-blank-Backspace takes back one
// character, and the continuation bytes of a UTF-8 character belong to it.
std::string echoed_line(const std::string& shown)
{
    std::string line;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        if (shown.compare(i, 3, "\b \b") == 0) {
            fuzz_check(!line.empty());
            while (line.size() > 1 && host_utf8_continuation(static_cast<unsigned char>(line.back())))
                line.pop_back();
            line.pop_back();
            i += 2;
        } else if (c == '\a') {
        } else if (c == '\r') {
            fuzz_check(i + 1 == shown.size());
        } else {
            fuzz_check(c >= 0x20 && c != 0x7F);
            line += shown[i];
        }
    }
    return line;
}

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* buf, std::size_t n);
ssize_t __real_write(int fd, const void* buf, std::size_t n);
int __real_poll(struct pollfd* fds, nfds_t nfds, int timeout);
int __real_isatty(int fd);
int __real_tcgetattr(int fd, struct termios* t);
int __real_tcsetattr(int fd, int actions, const struct termios* t);
int __real_clock_gettime(clockid_t id, struct timespec* ts);

ssize_t __wrap_read(int fd, void* buf, std::size_t n)
{
    if (fd != TERMINAL_IN)
        return __real_read(fd, buf, n);
    if (g_term.pos >= g_term.size) {
        if (g_term.pipe)
            return 0;
        errno = EIO;  // the terminal hung up
        return -1;
    }
    std::size_t take = chunk_end() - g_term.pos;
    if (take > n)
        take = n;
    std::memcpy(buf, g_term.data + g_term.pos, take);
    g_term.pos += take;
    return static_cast<ssize_t>(take);
}

ssize_t __wrap_write(int fd, const void* buf, std::size_t n)
{
    if (fd != TERMINAL_OUT)
        return __real_write(fd, buf, n);
    g_term.shown.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

int __wrap_poll(struct pollfd* fds, nfds_t nfds, int timeout)
{
    if (nfds != 1 || fds[0].fd != TERMINAL_IN)
        return __real_poll(fds, nfds, timeout);
    // Between reads the user may pause; after the last byte nothing more is typed.
    const bool at_boundary = g_term.chunk != 0 && g_term.pos % g_term.chunk == 0;
    if (g_term.pos >= g_term.size || (g_term.pauses && at_boundary)) {
        if (timeout > 0)
            g_term.clock_ms += timeout;
        return 0;
    }
    fds[0].revents = POLLIN;
    return 1;
}

int __wrap_clock_gettime(clockid_t id, struct timespec* ts)
{
    if (!g_term.running || id != CLOCK_MONOTONIC)
        return __real_clock_gettime(id, ts);
    ts->tv_sec = static_cast<time_t>(g_term.clock_ms / 1000);
    ts->tv_nsec = static_cast<long>(g_term.clock_ms % 1000) * 1000000;
    return 0;
}

int __wrap_isatty(int fd) { return fd == TERMINAL_IN ? !g_term.pipe : __real_isatty(fd); }

int __wrap_tcgetattr(int fd, struct termios* t)
{
    if (fd != TERMINAL_IN)
        return __real_tcgetattr(fd, t);
    std::memset(t, 0, sizeof *t);
    return 0;
}

int __wrap_tcsetattr(int fd, int actions, const struct termios* t)
{
    return fd == TERMINAL_IN ? 0 : __real_tcsetattr(fd, actions, t);
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    g_term = simulated_terminal();
    g_term.data = data + 1;
    g_term.size = size - 1;
    g_term.chunk = data[0] & 0x0F;
    g_term.pauses = (data[0] & 0x10) != 0;
    g_term.pipe = (data[0] & 0x80) != 0;
    const int reads = (data[0] >> 5) & 3;  // 0 keys, 1 lines, else both in turn
    g_term.running = true;

    posix_console console(TERMINAL_IN, TERMINAL_OUT);
    fuzz_check(console.on_terminal() == !g_term.pipe);
    for (int turn = 0;; ++turn) {
        const bool line_turn = reads == 1 || (reads >= 2 && turn % 2 == 1);
        g_term.shown.clear();
        if (line_turn) {
            std::string line;
            const int r = console.read_line(line);
            fuzz_check(r == 0 || r == CONSOLE_INPUT_ENDED);
            if (g_term.pipe) {
                // A scripted line is taken as it comes, up to its end, and shown nowhere.
                fuzz_check(line.size() <= CONSOLE_LINE_MAX && line.find('\n') == std::string::npos);
                fuzz_check(g_term.shown.empty());
            } else {
                fuzz_check(line.size() <= 127);
                for (char c : line)
                    fuzz_check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
                fuzz_check(echoed_line(g_term.shown) == line);
            }
            if (r == CONSOLE_INPUT_ENDED)
                break;
        } else {
            const int k = console.read_key();
            fuzz_check(k == CONSOLE_INPUT_ENDED || (k >= 0 && k <= 0xFF));
            fuzz_check(g_term.shown.empty());  // keys are read without echo
            if (k == CONSOLE_INPUT_ENDED)
                break;
            if (k == 0 && !g_term.pipe)
                fuzz_check(known_scan_codes().count(console.read_key()) == 1);
        }
    }
    g_term.running = false;
    return 0;
}
}
