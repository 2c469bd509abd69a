// The console: on a terminal raw for the whole run, keys through the shared reader, lines edited
// and echoed as DOS does; on a pipe bytes and lines; and an output that cannot be written, which
// ends the run.
#include "installer/console_posix.h"

#include "installer/partial_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "host/io.h"
#include "host/text.h"
#include "term/giveback.h"

namespace {

constexpr std::size_t TERMINAL_LINE_MAX = 127;

// Whether the console holds the terminal raw; read by the signal handlers.
volatile sig_atomic_t g_console_raw = 0;

// A signal ends the run with no file half-written under a name of its own (partial_files.h) and
// with the break key echoed, which the terminal does not do in raw mode; the run then ends by
// the signal as it would have (term/giveback.h).
void on_ending_signal(int sig)
{
    partial_discard_all();
    if (sig == SIGINT && g_console_raw)
        host_write_all(STDOUT_FILENO, "^C\n", 3);
}

}  // namespace

void console_catch_signals()
{
    term_catch_signals();
    term_set_cleanup(on_ending_signal);
}

posix_console::posix_console(int in_fd, int out_fd) : in_(in_fd), out_(out_fd), tty_(::isatty(in_fd) == 1)
{
    // Raw for the whole run: keys typed ahead, while files are copied, must not echo either.
    if (tty_)
        tty_ = enter_raw();
    if (tty_)
        keys_.emplace(in_fd);
}

posix_console::~posix_console()
{
    flush();
    leave_raw();
}

// Every line is on the screen as soon as it ends (the file operations flush what stands before
// them), so that a long copy never looks like a hung program.
void posix_console::write(const char* text, std::size_t length)
{
    if (lost_ != 0)
        return;
    output_.append(text, length);
    if (std::memchr(text, '\n', length) != nullptr || output_.size() >= 8192)
        flush();
}

void posix_console::flush()
{
    if (output_.empty())
        return;
    errno = 0;
    const bool written = host_write_all(out_, output_.data(), output_.size()) == output_.size();
    const int error = errno;
    output_.clear();
    // The dialogue cannot go on unseen: its output went to a pipe that was closed, or a terminal
    // that is gone.
    if (!written)
        lost_ = error != 0 ? error : EIO;
}

bool posix_console::enter_raw()
{
    struct termios found;
    if (::tcgetattr(in_, &found) != 0 || !term_push(in_))
        return false;
    // Signals stay on: Ctrl-C is the break key, Ctrl-Z stops the run (given back, raw again when
    // it continues).
    struct termios raw = found;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_, TCSANOW, &raw);
    term_hold({}, {});
    g_console_raw = 1;
    return true;
}

void posix_console::leave_raw()
{
    if (tty_) {
        g_console_raw = 0;
        term_pop();
    }
}

// One byte of scripted input, -1 at its end.
int posix_console::next_byte()
{
    if (input_pos_ < input_length_)
        return input_[input_pos_++];
    if (ended_)
        return -1;
    const long n = host_read(in_, input_, sizeof input_);
    if (n <= 0) {
        ended_ = true;
        return -1;
    }
    input_length_ = static_cast<std::size_t>(n);
    input_pos_ = 1;
    return input_[0];
}

// One byte of the terminal's keys, CONSOLE_INPUT_ENDED at their end; a signal that cuts the
// wait short (a stop and continue) does not end it.
int posix_console::terminal_key()
{
    int b;
    do
        b = keys_->byte(-1);
    while (b == TERM_NOTHING_YET);
    return b == TERM_INPUT_ENDED ? CONSOLE_INPUT_ENDED : b;
}

int posix_console::read_key()
{
    flush();
    if (lost_ != 0)
        return CONSOLE_INPUT_ENDED;
    if (!tty_) {
        int c = next_byte();
        return c < 0 ? CONSOLE_INPUT_ENDED : c;
    }
    return terminal_key();
}

int posix_console::terminal_line(std::string& line)
{
    int result = 0;
    for (;;) {
        const int k = terminal_key();
        if (k == CONSOLE_INPUT_ENDED) {
            result = CONSOLE_INPUT_ENDED;
            break;
        }
        if (k == 0) {  // an extended key has no place in a typed line
            terminal_key();
            continue;
        }
        if (k == 13 || k == 10) {
            write("\r", 1);
            break;
        }
        if (k == 8) {
            if (!line.empty()) {
                // Erase a whole UTF-8 character: its continuation bytes first.
                while (line.size() > 1 && host_utf8_continuation(static_cast<unsigned char>(line.back())))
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
        if (lost_ != 0) {
            result = CONSOLE_INPUT_ENDED;
            break;
        }
    }
    flush();
    return result;
}

int posix_console::pipe_line(std::string& line)
{
    bool any = false;
    for (;;) {
        int c = next_byte();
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
    if (lost_ != 0)
        return CONSOLE_INPUT_ENDED;
    return tty_ ? terminal_line(line) : pipe_line(line);
}
