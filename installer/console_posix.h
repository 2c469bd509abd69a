// The console on a POSIX host: a terminal, or a pipe or file for scripted runs.
//
// On a terminal a key is read in raw mode without echo and without waiting for Enter; the
// terminal's escape sequences of cursor and function keys become 0 and the IBM scan code, and its
// Backspace (0x7F) becomes 8. A typed line is edited and echoed as DOS does it (Backspace erases,
// Enter echoes a carriage return, at most 127 characters). The terminal stays raw (output
// processing kept, so "\n" still gets its carriage return) from construction to destruction; the
// destructor and the signal handlers give its mode back, so no way out leaves it raw, and Ctrl-C
// ends the run as the break key does, after restoring.
//
// From a pipe or a file a key is one byte and a line is one line (a trailing carriage return
// dropped), so a whole run can be scripted with a here-document. Nothing is echoed there.
#pragma once

#include "installer/dos.h"

#include <deque>
#include <string>

class posix_console : public console_io {
public:
    posix_console(int in_fd, int out_fd);
    ~posix_console() override;

    void write(const char* text, std::size_t length) override;
    void flush() override;
    int read_key() override;
    int read_line(std::string& line) override;

    bool on_terminal() const { return tty_; }

private:
    int next_byte(int timeout_ms);
    int terminal_key();
    int terminal_line(std::string& line);
    int pipe_line(std::string& line);
    void enter_raw();
    void leave_raw();

    int in_;
    int out_;
    bool tty_;
    std::string output_;
    unsigned char input_[4096];
    std::size_t input_length_ = 0;
    std::size_t input_pos_ = 0;
    bool ended_ = false;
    std::deque<int> pending_;
};

// Installs the handlers that remove the files being written (partial_files.h) and give the
// terminal back on SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash signals before the signal ends
// the program as it would have.
void console_catch_signals();

// The scan code the escape sequence (what follows ESC) stands for, or -1 when it is none we know.
int scan_code_of_sequence(const std::string& sequence);
