// Pseudo-terminals and the children run on them or on pipes: forked into a group or session of
// their own, read byte for byte, stopped and continued, and ended with what they started.
#include "testing/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "host/io.h"
#include "testing/command.h"

namespace e2e {

namespace {

using clock = std::chrono::steady_clock;

// Reads what arrives on fd within `ms` into `into`; false once the writer has gone (end of file,
// or EIO from a terminal whose far side has closed).
bool read_within(int fd, int ms, std::string& into)
{
    // One poll and at most one read of 4096 bytes. Silence returns true with nothing added, so
    // callers compare the size of `into` before and after to tell it from new output.
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, ms);
    // A timeout or an interrupted poll says nothing about the writer, so the stream counts as
    // still open.
    if (r <= 0)
        return r == 0 || errno == EINTR;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

// The time left, rounded down to whole milliseconds, and 0 once it has passed: a negative number
// would make poll wait without end.
int ms_until(clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Setting fd to -1 lets the same descriptor be closed again without touching a number that has
// since been given to another file.
void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

bool write_all(int fd, const std::string& bytes)
{
    return host_write_all(fd, bytes.data(), bytes.size()) == bytes.size();
}

std::string drain(int fd, int first_ms)
{
    std::string got;
    for (;;) {
        const std::size_t before = got.size();
        // Ends when the writer has gone or a wait brings nothing; after the first bytes the wait
        // drops from first_ms to 20 ms.
        if (!read_within(fd, got.empty() ? first_ms : 20, got) || got.size() == before)
            return got;
    }
}

// ---- pty ------------------------------------------------------------------------------------

pty::pty(int rows, int cols)
{
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // Both ends stay -1 on failure, so ok() is false and the closes do nothing.
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
        master_ = slave_ = -1;
}

pty::~pty()
{
    close_master();
    close_slave();
}

std::string pty::drain(int first_ms) const { return e2e::drain(master_, first_ms); }

void pty::close_master() { close_fd(master_); }

void pty::close_slave() { close_fd(slave_); }

// ---- pty_process ----------------------------------------------------------------------------

namespace {

child_options with_term(const std::string& term, bool output_to_pipe,
                        const std::vector<std::pair<std::string, std::string>>& env, int rows, int cols)
{
    child_options o;
    o.io = output_to_pipe ? child_options::streams::output_to_pipe : child_options::streams::terminal;
    o.rows = rows;
    o.cols = cols;
    // TERM goes in first: the variables are set in order, so a TERM in `env` wins over `term`.
    o.env.emplace_back("TERM", term);
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
}

// In the child, once its streams are in place.
void set_up_child(const child_options& o)
{
    // The child has copies of the near ends and of both ends of the pipes. Left open, its own copy
    // of the input pipe's write end would keep its input from ending. This comes after the dup2
    // calls, which still need those descriptors.
    closefrom(3);
    // An ignored SIGPIPE would be inherited through exec.
    std::signal(SIGPIPE, SIG_DFL);
    if (o.fd_limit > 0) {
        // Soft and hard limit alike, so an unprivileged child cannot raise it again.
        const rlimit r{static_cast<rlim_t>(o.fd_limit), static_cast<rlim_t>(o.fd_limit)};
        setrlimit(RLIMIT_NOFILE, &r);
    }
    if (o.file_size_limit > 0) {
        const rlimit r{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &r);
        std::signal(SIGXFSZ, SIG_IGN);  // kept through exec
    }
    if (o.no_core) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // A core size of 0 does not keep the kernel from running a core handler (core_pattern
        // "|program"); a process that is not dumpable has no core made at all.
        prctl(PR_SET_DUMPABLE, 0);
    }
    // Clearing has to come before the variables are set, or it would take them away too.
    if (o.only_env)
        clearenv();
    for (const auto& [name, value] : o.env)
        setenv(name.c_str(), value.c_str(), 1);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
        _exit(126);
}

}  // namespace

pty_process::pty_process(const std::vector<std::string>& argv, const std::string& term, bool output_to_pipe,
                         const std::vector<std::pair<std::string, std::string>>& env, int rows, int cols)
    : pty_process(argv, with_term(term, output_to_pipe, env, rows, cols))
{
}

pty_process::pty_process(const std::vector<std::string>& argv, const child_options& options)
{
    // A reference to argv is enough, as the child runs this before start returns there.
    start([&argv] { exec_argv(argv); }, options);
}

pty_process::pty_process(const std::function<void()>& body, const child_options& options) { start(body, options); }

void pty_process::start(const std::function<void()>& run, const child_options& o)
{
    using streams = child_options::streams;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    const bool output_on_terminal = o.io == streams::terminal || o.io == streams::two_terminals;
    if (o.io != streams::pipes) {
        terminal_ = std::make_unique<pty>(o.rows, o.cols);
        if (!terminal_->ok())
            return;
        termios t{};
        if (tcgetattr(terminal_->master(), &t) == 0)
            first_modes_ = t;
    }
    if (o.io == streams::two_terminals) {
        input_terminal_ = std::make_unique<pty>(o.rows, o.cols);
        if (!input_terminal_->ok())
            return;
    }
    if ((!output_on_terminal && pipe(out) != 0) || (o.io == streams::pipes && pipe(in) != 0)) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1]})
            close_fd(*fd);
        return;
    }
    if (o.io == streams::pipes) {
        // A child that has gone must not take the test with it when more input is sent.
        std::signal(SIGPIPE, SIG_IGN);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int tty = terminal_ ? terminal_->slave() : -1;
        // A group or a session of its own in every case, so that what it starts can be found
        // and ended with it.
        if (o.stoppable || tty < 0) {
            setpgid(0, 0);
        } else {
            setsid();
            if (o.controlling_terminal)
                ioctl(tty, TIOCSCTTY, 0);
        }
        dup2(o.io == streams::pipes ? in[0] : input_terminal_ ? input_terminal_->slave() : tty, 0);
        dup2(output_on_terminal ? tty : out[1], 1);
        dup2(output_on_terminal ? tty : out[1], 2);
        set_up_child(o);
        run();
        _exit(0);
    }
    if (terminal_)
        terminal_->close_slave();
    if (input_terminal_)
        input_terminal_->close_slave();
    close_fd(in[0]);
    close_fd(out[1]);
    in_ = in[1];
    out_ = out[0];
    pid_ = pid;
}

pty_process::~pty_process()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        // Not reaped yet, the child holds its id: all of its group or session is its own.
        end_processes_of(pid_, 0);
        waitpid(pid_, nullptr, 0);
    } else if (pid_ > 0) {
        // Reaped, its id may lead another group by now: only what started before is its own.
        end_processes_of(pid_, 0, reaped_at_);
    }
    close_fd(in_);
    close_fd(out_);
}

int pty_process::output_fd() const
{
    if (out_ >= 0)
        return out_;
    return terminal_ ? terminal_->master() : -1;
}

bool pty_process::send(const std::string& bytes) const
{
    const int fd = in_ >= 0 ? in_ : input_terminal_ ? input_terminal_->master() : terminal_ ? terminal_->master() : -1;
    return fd >= 0 && write_all(fd, bytes);
}

bool pty_process::signal(int sig) const { return pid_ > 0 && !status_ && kill(pid_, sig) == 0; }

bool pty_process::pump(int ms)
{
    if (ended_ || output_fd() < 0)
        return false;
    // Once set, ended_ stays, and later calls return at once without polling.
    ended_ = !read_within(output_fd(), ms, output_);
    return !ended_;
}

bool pty_process::read_until(const std::string& text, int timeout_ms)
{
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    // A match does not move drained_, so asking again for the same text succeeds at once until
    // drain() is called.
    while (output_.find(text, drained_) == std::string::npos) {
        const int left = ms_until(deadline);
        if (left == 0 || !pump(left))
            return false;
    }
    return true;
}

std::string pty_process::drain(int first_ms)
{
    for (;;) {
        const std::size_t before = output_.size();
        // Output that read_until or a wait has already taken in counts as the first bytes, so the
        // short wait applies from the start.
        if (!pump(output_.size() > drained_ ? 20 : first_ms) || output_.size() == before)
            break;
    }
    std::string part = output_.substr(drained_);
    drained_ = output_.size();
    return part;
}

// A pseudo-terminal's modes are one set, read and written from either end.
bool pty_process::modes(termios& out) const
{
    return terminal_ && terminal_->master() >= 0 && tcgetattr(terminal_->master(), &out) == 0;
}

bool pty_process::first_modes(termios& out) const
{
    if (first_modes_)
        out = *first_modes_;
    return first_modes_.has_value();
}

bool pty_process::set_modes(const termios& modes) const
{
    return terminal_ && terminal_->master() >= 0 && tcsetattr(terminal_->master(), TCSANOW, &modes) == 0;
}

void pty_process::close_terminal()
{
    // Output that goes into a pipe can still be read after this; output on the terminal cannot.
    if (terminal_)
        terminal_->close_master();
}

void pty_process::close_input()
{
    close_fd(in_);
    if (input_terminal_)
        input_terminal_->close_master();
}

// waitpid for the end and the changes `options` asks for besides, reading output meanwhile: the
// raw status, nullopt on timeout. An end is kept, with all the program wrote before it.
std::optional<int> pty_process::wait_for_change(int options, int timeout_ms)
{
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    int raw = 0;
    while (waitpid(pid_, &raw, options | WNOHANG) != pid_) {
        if (ms_until(deadline) == 0)
            return std::nullopt;
        // Reading on keeps a child that fills the pipe or the terminal from blocking.
        if (!pump(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(raw) || WIFSIGNALED(raw)) {
        reaped_at_ = ticks_since_boot();
        status_ = decode_status(raw);
        signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        // What it wrote just before the end may still sit in the terminal or the pipe.
        for (std::size_t before = std::string::npos; output_.size() != before;) {
            before = output_.size();
            pump(50);
        }
    }
    return raw;
}

std::optional<int> pty_process::wait_for_exit(int timeout_ms)
{
    // A known status is returned again without another waitpid; a child that never started gives
    // nullopt.
    if (status_ || pid_ <= 0)
        return status_;
    wait_for_change(0, timeout_ms);
    return status_;
}

std::optional<int> pty_process::wait_for_stop(int timeout_ms)
{
    if (status_ || pid_ <= 0)
        return std::nullopt;
    // If the child ends during this wait, its status is stored in status_ and the result here is
    // nullopt.
    const std::optional<int> raw = wait_for_change(WUNTRACED, timeout_ms);
    if (raw && WIFSTOPPED(*raw))
        return WSTOPSIG(*raw);
    return std::nullopt;
}

bool pty_process::wait_for_continue(int timeout_ms)
{
    if (status_ || pid_ <= 0)
        return false;
    // WCONTINUED makes waitpid report a stopped child that SIGCONT has resumed.
    const std::optional<int> raw = wait_for_change(WCONTINUED, timeout_ms);
    return raw && WIFCONTINUED(*raw);
}

}  // namespace e2e
