// Commands run to their end with their output gathered, the exec every forked child ends in, and
// what /proc tells of processes, by which a test ends whatever it started.
#include "testing/command.h"

#include "host/io.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// Runs child programs and tells how they ended, and finds and ends leftover processes through
// /proc. run_command forks a child that ends in exec_argv; the parent drains both pipes with
// read_some while it polls waitpid, then decode_status turns the wait status into a number, as it
// does for run_as_user. The process functions rest on read_stat: processes_of filters /proc by
// group or session, and end_processes_of polls that list, kills what stays and polls again.
// POLL_MS paces both waits.
constexpr int POLL_MS = 10;

// Reads at most one buffer a call, so the caller's loop serves both pipes in turn. EINTR and
// EAGAIN leave `open` set for another try; end of file or another error clears it.
void read_some(int fd, std::string& into, bool& open)
{
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

}  // namespace

int decode_status(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

std::string signal_name(int sig)
{
    // The real-time signals have no abbreviations of their own.
    if (sig == SIGRTMIN)
        return "RTMIN";
    if (sig == SIGRTMAX)
        return "RTMAX";
    const char* name = sigabbrev_np(sig);
    // A signal without an abbreviation, such as a real-time one between the two ends, comes out as
    // its number.
    return name != nullptr ? name : std::to_string(sig);
}

namespace {

// What /proc/PID/stat says of a process; false when it has gone.
struct process_stat {
    char state = 0;
    int group = 0;
    int session = 0;
    long long started = 0;  // ticks since boot
};

bool read_stat(int pid, process_stat& st)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The name in parentheses may hold anything, spaces and parentheses too.
    const std::size_t name_end = line.rfind(')');
    // In `7 (a) b) S 1 7 7` the last parenthesis is the one after b, so the fields begin at S.
    if (name_end == std::string::npos)
        return false;
    // State, parent, group, session, then 15 fields up to the start time.
    std::istringstream fields(line.substr(name_end + 1));
    int parent = 0;
    if (!(fields >> st.state >> parent >> st.group >> st.session))
        return false;
    std::string skipped;
    for (int i = 0; i < 15; ++i)
        fields >> skipped;
    return static_cast<bool>(fields >> st.started);
}

}  // namespace

long long ticks_since_boot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long per_second = sysconf(_SC_CLK_TCK);
    // At 100 ticks a second a tick is 10,000,000 ns, so 2 s and 35,000,000 ns give 200 + 3 = 203.
    return now.tv_sec * per_second + now.tv_nsec / (1000000000LL / per_second);
}

bool process_running(int pid)
{
    process_stat st;
    return pid > 0 && read_stat(pid, st) && st.state != 'Z';
}

std::vector<int> processes_of(int id, long long started_by)
{
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        process_stat st;
        // Only a name made wholly of digits is a pid. A process that ends before its stat is read
        // is passed over, and a start equal to `started_by` still counts.
        if (pid > 0 && *end == '\0' && read_stat(static_cast<int>(pid), st) && st.state != 'Z' &&
            (st.group == id || st.session == id) && (started_by == 0 || st.started <= started_by))
            found.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return found;
}

bool end_processes_of(int id, int grace_ms, long long started_by)
{
    // Kernel threads have group and session 0, so an id of 0 would match them.
    if (id <= 0)
        return true;
    const auto gone_within = [id, started_by](int ms) {
        // The list is read before the limit is tested: 25 ms means looks at 0, 10, 20 and 30 ms,
        // and 0 ms means one look.
        for (int waited = 0;; waited += POLL_MS) {
            if (processes_of(id, started_by).empty())
                return true;
            if (waited >= ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        }
    };
    if (gone_within(grace_ms))
        return true;
    // Killed one by one rather than as a group, so that `started_by` still holds and a session's
    // other groups are reached.
    for (int pid : processes_of(id, started_by))
        kill(pid, SIGKILL);
    return gone_within(5000);
}

command_result run_command(const std::vector<std::string>& argv)
{
    command_result result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // With TMUX set, a tmux started here would turn to the session the tests run in, or refuse
        // to nest.
        unsetenv("TMUX");
        exec_argv(argv);
    }
    // While the parent holds write ends of its own, the pipes never reach end of file.
    close(out[1]);
    close(err[1]);
    // Wait for the process, not for the end of its output: a tmux client leaves a server behind
    // that keeps the pipes open.
    bool out_open = true, err_open = true;
    int raw = 0;
    bool exited = false;
    while (out_open || err_open) {
        // poll passes over a negative descriptor, so a finished pipe drops out.
        struct pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        int r = poll(p, 2, exited ? 0 : POLL_MS);
        if (r < 0 && errno != EINTR)
            break;
        if (r == 0 && exited)
            break;
        // A hangup can come without POLLIN; read_some has to see it to meet end of file and clear
        // the flag.
        if (out_open && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            read_some(out[0], result.out, out_open);
        if (err_open && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            read_some(err[0], result.err, err_open);
        // Asked after the reads, so at least one more poll follows the exit and picks up output
        // written just before it.
        if (!exited && waitpid(pid, &raw, WNOHANG) == pid)
            exited = true;
    }
    close(out[0]);
    close(err[0]);
    // Both pipes can close before the child ends, so here the wait blocks.
    if (!exited)
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    result.status = decode_status(raw);
    return result;
}

std::optional<int> run_as_user(uid_t uid, gid_t gid, const std::function<int()>& body)
{
    int became[2];
    if (pipe(became) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(became[0]);
        close(became[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(became[0]);
        // The order matters: once setuid has given up root, the group calls would be refused.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(127);
        // This byte tells a `body` that returned 127 from a change of user that was refused.
        const char yes = 1;
        if (write(became[1], &yes, 1) != 1)
            _exit(127);
        close(became[1]);
        _exit(body());
    }
    // Closed before the read, which otherwise would never see end of file from a child that ended
    // without writing.
    close(became[1]);
    char yes = 0;
    const long n = host_read(became[0], &yes, 1);
    close(became[0]);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (n != 1)
        return std::nullopt;
    return decode_status(raw);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each quote closes the quoted part, adds an escaped quote and opens a new part: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

void exec_argv(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit leaves the parent's exit handlers and copied stdio
    // buffers alone.
    _exit(127);
}

}  // namespace e2e
