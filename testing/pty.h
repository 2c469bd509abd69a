// Pseudo-terminals for tests. `pty` is a terminal whose far end stays in this process, for code
// under test that runs here; `pty_process` runs a program (or a function) in a forked child on a
// terminal of its own, or on pipes, types at it, reads what it writes (every byte, as written),
// stops and continues it, and waits for its end.
//
//     e2e::pty_process p({program}, "xterm-256color");
//     ASSERT_TRUE(p.read_until("READY"));
//     p.send("y");
//     p.close_terminal();                        // the user's side closes: input ends
//     EXPECT_EQ(p.wait_for_exit(), 1);
//
// The output can also be taken in parts: drain() returns what has come since the drain before,
// and read_until looks only in the part that has not been drained yet.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Writes every byte of `bytes` to fd; false when it takes no more.
bool write_all(int fd, const std::string& bytes);
// What arrives on fd (a terminal's near end, a pipe), waiting up to `first_ms` for the first
// bytes and then for as long as more keep coming (20 ms apart).
std::string drain(int fd, int first_ms = 200);

// A pseudo-terminal of the given size. What is sent to the near end (master) is typed at the
// terminal; what is written to the far end (slave) arrives at the near end.
class pty {
public:
    explicit pty(int rows = 25, int cols = 80);
    ~pty();
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    bool send(const std::string& bytes) const { return write_all(master_, bytes); }
    // What has arrived at the near end since the last call (see drain above).
    std::string drain(int first_ms = 200) const;
    // The user's side goes away: the far end's input ends.
    void close_master();
    void close_slave();

private:
    int master_ = -1;
    int slave_ = -1;
};

// How a child started by pty_process meets the world.
struct child_options {
    enum class streams {
        terminal,        // input, output and errors on the terminal
        output_to_pipe,  // input on the terminal, output and errors into a pipe
        pipes,           // no terminal at all: input from one pipe, output and errors into another
        // Input on a second terminal, which close_input closes alone; output and errors on the
        // first, whose modes modes() reports.
        two_terminals,
    };
    streams io = streams::terminal;
    // Whether the terminal is the child's controlling terminal: then Ctrl-C sends it SIGINT and
    // closing the terminal sends SIGHUP. Without, the child has a session of its own and closing
    // the far side only ends its input.
    bool controlling_terminal = false;
    // A process group of its own in this process's session instead of a session of its own (not
    // with controlling_terminal): SIGTSTP, SIGTTIN and SIGTTOU then stop it. A group alone in a
    // session of its own has no parent outside it, and the kernel drops those signals for it.
    bool stoppable = false;
    int rows = 25;
    int cols = 80;
    // Variables set for the child; with only_env, the child's whole environment.
    std::vector<std::pair<std::string, std::string>> env;
    bool only_env = false;
    std::string cwd;   // where the child runs; it ends with 126 when it cannot go there
    int fd_limit = 0;  // RLIMIT_NOFILE for the child; 0 keeps this process's
    // RLIMIT_FSIZE for the child; 0 keeps this process's. A write past it then stores only what
    // fits and fails, a short write, instead of ending the child by SIGXFSZ.
    long file_size_limit = 0;
    // No core file when the child ends by a signal, nor a core handler run for it: a core size
    // of 0, and a function's child is not even dumpable (exec makes a program dumpable again).
    bool no_core = false;
};

// The child leads a process group (or, on a terminal that is not to stop it, a session) of its
// own; at the end it goes, if it is still running, and with it whatever it started there.
class pty_process {
public:
    // argv (searched for in PATH) with TERM=`term` and the variables of `env`.
    pty_process(const std::vector<std::string>& argv, const std::string& term, bool output_to_pipe = false,
                const std::vector<std::pair<std::string, std::string>>& env = {}, int rows = 25, int cols = 80);
    pty_process(const std::vector<std::string>& argv, const child_options& options);
    // Runs `body` in the forked child, which then ends with status 0.
    pty_process(const std::function<void()>& body, const child_options& options);
    ~pty_process();
    pty_process(const pty_process&) = delete;
    pty_process& operator=(const pty_process&) = delete;

    bool running_ok() const { return pid_ > 0; }
    // Sends `sig` to the child while it runs; false when it has ended or the kill fails.
    bool signal(int sig) const;

    // Typed at the terminal (the input terminal of two), or written into the input pipe.
    bool send(const std::string& bytes) const;
    // Reads what arrives within `ms` into output(); false once the output has ended.
    bool pump(int ms);
    // Reads output until `text` has come since the last drain; false on timeout or end of output.
    bool read_until(const std::string& text, int timeout_ms = 5000);
    // Everything the child has written.
    const std::string& output() const { return output_; }
    // Reads as long as output keeps coming, waiting up to `first_ms` for the first bytes (when
    // none are waiting yet) and 20 ms for each next; returns all that has come since the last
    // drain, and the next part starts after it.
    std::string drain(int first_ms = 200);

    // The terminal's modes as the child has set them; false without a terminal.
    bool modes(termios& out) const;
    // The modes the terminal had before the child started; false without a terminal.
    bool first_modes(termios& out) const;
    // Sets the terminal's modes from outside, as a shell does for a job that has stopped.
    bool set_modes(const termios& modes) const;
    void close_terminal();  // closes the far side: the program's input ends
    void close_input();     // on pipes or two terminals: the input alone is closed

    // The exit status, or 128 + the signal that ended it; output is read meanwhile, and what the
    // program wrote before it ended is all in output() afterwards. nullopt on timeout.
    std::optional<int> wait_for_exit(int timeout_ms = 5000);
    // The signal that ended the program, 0 when it exited (valid once wait_for_exit has a status).
    int end_signal() const { return signal_; }
    // The signal that stopped the child; nullopt on timeout, or when it ended instead (which
    // wait_for_exit then reports). Output is read meanwhile.
    std::optional<int> wait_for_stop(int timeout_ms = 5000);
    // Whether the child, stopped, has gone on within the time.
    bool wait_for_continue(int timeout_ms = 5000);

private:
    void start(const std::function<void()>& run, const child_options& options);
    int output_fd() const;
    std::optional<int> wait_for_change(int options, int timeout_ms);

    std::unique_ptr<pty> terminal_;
    std::unique_ptr<pty> input_terminal_;
    std::optional<termios> first_modes_;
    int pid_ = -1;
    int in_ = -1;   // the input pipe
    int out_ = -1;  // the output pipe
    std::string output_;
    std::size_t drained_ = 0;  // where the part not drained yet begins
    bool ended_ = false;       // the output has ended
    std::optional<int> status_;
    long long reaped_at_ = 0;  // ticks since boot
    int signal_ = 0;
};

}  // namespace e2e
