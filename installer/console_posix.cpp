#include "installer/console_posix.h"

#include "installer/partial_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the terminal's cursor and function keys send after ESC, and the IBM scan code DOS gives.
struct escape_key {
    const char* sequence;
    int scan;
};

const escape_key escape_keys[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   // arrows
    {"OA", 0x48},   {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   // arrows, application mode
    {"[H", 0x47},   {"OH", 0x47},   {"[1~", 0x47},  {"[7~", 0x47},  // Home
    {"[F", 0x4F},   {"OF", 0x4F},   {"[4~", 0x4F},  {"[8~", 0x4F},  // End
    {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},  // Ins, Del, PgUp, PgDn
    {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},   // F1-F4
    {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, // F1-F4, older xterms
    {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},  {"[[E", 0x3F}, // Linux console
    {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, // F5-F8
    {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86}, // F9-F12
    {"[Z", 0x0F},                                                    // Shift+Tab
};

// How long the rest of an escape sequence may take to arrive before a lone Esc is assumed.
constexpr int ESCAPE_WAIT_MS = 50;
constexpr std::size_t TERMINAL_LINE_MAX = 127;

// Shared with the signal handlers, which may only restore and re-raise.
int g_tty_fd = -1;
struct termios g_saved;
volatile sig_atomic_t g_raw = 0;

void give_back_terminal()
{
    if (g_raw) {
        ::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void on_signal(int sig)
{
    partial_discard_all();
    give_back_terminal();
    if (sig == SIGINT && g_tty_fd >= 0) {
        static const char msg[] = "^C\n";
        ssize_t ignored = ::write(STDOUT_FILENO, msg, sizeof msg - 1);
        (void)ignored;
    }
    // A terminal that hung up is input that ended for good: the run fails with exit code 1.
    if (sig == SIGHUP)
        ::_exit(1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

int scan_code_of_sequence(const std::string& sequence)
{
    for (const escape_key& k : escape_keys)
        if (sequence == k.sequence)
            return k.scan;
    return -1;
}

void console_catch_signals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

posix_console::posix_console(int in_fd, int out_fd)
    : in_(in_fd), out_(out_fd), tty_(::isatty(in_fd) == 1)
{
    if (tty_ && ::tcgetattr(in_, &g_saved) == 0)
        g_tty_fd = in_;
    else
        tty_ = false;
    // Raw for the whole run: keys typed ahead, while files are copied, must not echo either.
    enter_raw();
}

posix_console::~posix_console()
{
    flush();
    leave_raw();
    if (g_tty_fd == in_)
        g_tty_fd = -1;
}

// Every line is on the screen as soon as it ends (the file operations flush what stands before
// them), so that a long copy never looks like a hung program.
void posix_console::write(const char* text, std::size_t length)
{
    output_.append(text, length);
    if (std::memchr(text, '\n', length) != nullptr || output_.size() >= 8192)
        flush();
}

void posix_console::flush()
{
    std::size_t done = 0;
    while (done < output_.size()) {
        ssize_t n = ::write(out_, output_.data() + done, output_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the console is gone; nothing more can be shown
        done += static_cast<std::size_t>(n);
    }
    output_.clear();
}

void posix_console::enter_raw()
{
    if (!tty_ || g_raw)
        return;
    struct termios raw = g_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE; // a stopped program would leave the terminal raw
    g_raw = 1;
    ::tcsetattr(in_, TCSANOW, &raw);
}

void posix_console::leave_raw()
{
    if (tty_)
        give_back_terminal();
}

// One input byte, -1 at the end of input, -2 when nothing came within timeout_ms (-1 waits).
int posix_console::next_byte(int timeout_ms)
{
    if (input_pos_ < input_length_)
        return input_[input_pos_++];
    if (ended_)
        return -1;
    if (timeout_ms >= 0) {
        struct pollfd p = {in_, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, timeout_ms);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return -2;
    }
    for (;;) {
        ssize_t n = ::read(in_, input_, sizeof input_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended_ = true;
            return -1;
        }
        input_length_ = static_cast<std::size_t>(n);
        input_pos_ = 1;
        return input_[0];
    }
}

int posix_console::terminal_key()
{
    for (;;) {
        int c = next_byte(-1);
        if (c < 0)
            return CONSOLE_INPUT_ENDED;
        if (c == 0x7F)
            return 8;
        if (c == 0) { // Ctrl-@: on the PC an extended key, Ctrl-2
            pending_.push_back(3);
            return 0;
        }
        if (c != 27)
            return c;
        int first = next_byte(ESCAPE_WAIT_MS);
        if (first == -1)
            return 27;
        if (first == -2)
            return 27;
        if (first != '[' && first != 'O') {
            // Alt+key: Esc, then the key, read again as a key of its own: Esc may start a
            // sequence (Alt+Up sends Esc Esc [A), DEL is Backspace, 0 is Ctrl-@.
            --input_pos_;
            return 27;
        }
        std::string seq(1, static_cast<char>(first));
        bool complete = false;
        while (seq.size() < 16) {
            int b = next_byte(ESCAPE_WAIT_MS);
            if (b < 0)
                break;
            seq += static_cast<char>(b);
            bool introducer = seq == "[[";
            if (first == 'O' || (!introducer && b >= 0x40 && b <= 0x7E)) {
                complete = true;
                break;
            }
        }
        int scan = complete ? scan_code_of_sequence(seq) : -1;
        if (scan >= 0) {
            pending_.push_back(scan);
            return 0;
        }
        // A sequence we do not know stands for no DOS key: it is dropped.
    }
}

int posix_console::read_key()
{
    flush();
    if (!pending_.empty()) {
        int k = pending_.front();
        pending_.pop_front();
        return k;
    }
    if (!tty_) {
        int c = next_byte(-1);
        return c < 0 ? CONSOLE_INPUT_ENDED : c;
    }
    return terminal_key();
}

int posix_console::terminal_line(std::string& line)
{
    int result = 0;
    for (;;) {
        int k;
        if (!pending_.empty()) {
            k = pending_.front();
            pending_.pop_front();
        } else {
            k = terminal_key();
        }
        if (k == CONSOLE_INPUT_ENDED) {
            result = CONSOLE_INPUT_ENDED;
            break;
        }
        if (k == 0) { // an extended key has no place in a typed line
            if (!pending_.empty())
                pending_.pop_front();
            continue;
        }
        if (k == 13 || k == 10) {
            write("\r", 1);
            break;
        }
        if (k == 8) {
            if (!line.empty()) {
                // Erase a whole UTF-8 character: its continuation bytes first.
                while (line.size() > 1 && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                    line.pop_back();
                line.pop_back();
                write("\b \b", 3);
            }
        } else if (k >= 0x20) {
            if (line.size() < TERMINAL_LINE_MAX) {
                char c = static_cast<char>(k);
                line += c;
                write(&c, 1);
            } else {
                write("\a", 1);
            }
        }
        flush();
    }
    flush();
    return result;
}

int posix_console::pipe_line(std::string& line)
{
    bool any = false;
    for (;;) {
        int c = next_byte(-1);
        if (c < 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() < CONSOLE_LINE_MAX)
            line += static_cast<char>(c);
    }
    if (!any)
        return CONSOLE_INPUT_ENDED;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return 0;
}

int posix_console::read_line(std::string& line)
{
    flush();
    line.clear();
    return tty_ ? terminal_line(line) : pipe_line(line);
}
