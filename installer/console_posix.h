// The console on a POSIX host: a terminal, or a pipe or file for scripted runs.
//
// On a terminal a key is read in raw mode without echo and without waiting for Enter, through the
// terminal reader and key decoder (term/reader.h): cursor and function keys and Alt with a letter or digit become
// 0 and the IBM scan code, Backspace (0x7F) becomes 8, other escape sequences are swallowed whole. A typed line is
// edited and echoed as DOS does it (Backspace erases, Enter echoes a carriage return, at most 127 characters). The
// terminal stays raw (output processing kept, so "\n" still gets its carriage return) from construction to destruction,
// through the give-back stack (term/giveback.h), so that no way out leaves it raw: Ctrl-C ends
// the run by SIGINT as the break key does, Ctrl-Z stops it with the terminal given back and makes
// it raw again when the run continues.
//
// Output that cannot be written (a pipe whose reader has gone, as in `install | head`) ends the
// run: the console says so (output_lost), writes nothing more and ends the input, so that the
// run comes back to install_main, which gives the terminal back, says so on standard error and
// ends with exit status 1.
//
// From a pipe or a file a key is one byte and a line is one line (a trailing carriage return
// dropped), so a whole run can be scripted with a here-document. Nothing is echoed there.
#pragma once

#include "installer/dos.h"
#include "term/reader.h"

#include <optional>
#include <string>

class posix_console : public console_io {
public:
    posix_console(int in_fd, int out_fd);
    ~posix_console() override;

    void write(const char* text, std::size_t length) override;
    void flush() override;
    int read_key() override;
    int read_line(std::string& line) override;
    int output_lost() const override { return lost_; }

    bool on_terminal() const { return tty_; }

private:
    int next_byte();
    int terminal_key();
    int terminal_line(std::string& line);
    int pipe_line(std::string& line);
    bool enter_raw();
    void leave_raw();

    int in_;
    int out_;
    bool tty_;
    std::string output_;
    unsigned char input_[4096];
    std::size_t input_length_ = 0;
    std::size_t input_pos_ = 0;
    bool ended_ = false;
    int lost_ = 0;  // errno of the write that failed
    // The terminal's keys, while the console is on one.
    std::optional<term_reader> keys_;
};

// Installs the handlers of term/giveback.h, before the console makes the terminal raw: every
// signal that ends the program gives the terminal back first, removes the files being written
// (partial_files.h), echoes the break key ^C for SIGINT, and ends the program by that signal.
void console_catch_signals();
