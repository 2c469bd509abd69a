/*
 * Runs a program on a pseudo-terminal of a given size, for the end-to-end tests. The constructor
 * forks the child and keeps the master side; its output comes from there, or from a pipe when
 * asked. read_until collects output until a text appears, close_terminal takes the terminal away,
 * and wait_for_exit collects the exit status once and remembers it.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "screen/terminal/e2e/tmux_session.h"

namespace e2e {

pty_process::pty_process(const std::vector<std::string>& argv, const std::string& term, bool output_to_pipe,
                         const std::vector<std::pair<std::string, std::string>>& env, int rows, int cols)
{
    int slave = -1;
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
        return;
    int out[2] = {-1, -1};
    if (output_to_pipe && pipe(out) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        // A session of its own without a controlling terminal: no hangup when the far side closes.
        setsid();
        dup2(slave, 0);
        // Input stays on the terminal in both cases; with a pipe, standard output and standard
        // error are no terminal for the program.
        dup2(output_to_pipe ? out[1] : slave, 1);
        dup2(output_to_pipe ? out[1] : slave, 2);
        close(master_);
        if (output_to_pipe)
            close(out[0]);
        setenv("TERM", term.c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        exec_argv(argv);
    }
    // The parent must drop its copies of the child's ends, or reading would not report the end of
    // output when the child exits.
    close(slave);
    if (output_to_pipe) {
        close(out[1]);
        out_fd_ = out[0];
    } else {
        out_fd_ = master_;
    }
    pid_ = pid;
}

pty_process::~pty_process()
{
    // A known status means the child is already reaped and its number may belong to another
    // process, so it must not be signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0 && out_fd_ != master_)
        close(out_fd_);
    if (master_ >= 0)
        close(master_);
}

bool pty_process::read_until(const std::string& text, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
        // Worked out anew on each round, so output arriving in small pieces cannot stretch the
        // total wait. Text received earlier stays in output_ and counts as found.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_fd_ < 0)
            return false;
        struct pollfd p {out_fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void pty_process::close_terminal()
{
    // Cleared along with the master so that read_until returns false instead of polling a closed
    // descriptor; a separate pipe stays readable.
    if (out_fd_ == master_)
        out_fd_ = -1;
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

std::optional<int> pty_process::wait_for_exit(int timeout_ms)
{
    if (status_ || pid_ <= 0)
        return status_;
    // The child is checked before the time is, so a timeout of 0 still looks once.
    for (int waited = 0;; waited += 10) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            // An end by signal is reported as shells do: signal 9 gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (waited >= timeout_ms)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace e2e
