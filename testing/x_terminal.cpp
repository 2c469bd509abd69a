// The X terminal driver: an Xvfb display of its own, the emulator started under a small shell that
// records the terminal before and after the program, keys pressed through XTEST, and the window
// read back with xwd.
#include "testing/x_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "testing/command.h"

namespace e2e {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int POLL_MS = 20;
// How long a program is given to end on SIGTERM before it is killed.
constexpr int STOP_MS = 5000;
// xdotool's own pace between two keys. The program needs none (the terminal queues what it is
// sent), but an emulator is not meant to see keys faster than a quick typist presses them.
constexpr const char* KEY_DELAY_MS = "12";

// Variables through which X programs read their user's resources; the emulator runs without.
const std::vector<std::string> x_resource_variables = {"XENVIRONMENT", "XAPPLRESDIR", "XUSERFILESEARCHPATH"};

clock_type::time_point deadline_after(int ms) { return clock_type::now() + std::chrono::milliseconds(ms); }

void pause_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS)); }

using variables = std::vector<std::pair<std::string, std::string>>;

// Starts argv in a child with the variables of `env` set and those of `unset` removed, its output
// and errors on out_fd and, when keep_fd is given, that descriptor as its descriptor 3. The child
// goes with the test process should that die first.
pid_t spawn(const std::vector<std::string>& argv, const variables& env, const std::vector<std::string>& unset,
            const std::string& cwd, int out_fd, int keep_fd = -1)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    if (keep_fd >= 0)
        dup2(keep_fd, 3);
    closefrom(keep_fd >= 0 ? 4 : 3);
    std::signal(SIGPIPE, SIG_DFL);
    for (const auto& name : unset)
        unsetenv(name.c_str());
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    exec_argv(argv);
}

// The child's status once it has ended, waiting up to timeout_ms; nullopt while it runs.
std::optional<int> reap(pid_t pid, int timeout_ms)
{
    const auto deadline = deadline_after(timeout_ms);
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid)
            return decode_status(raw);
        if (r < 0 && errno != EINTR)
            return -1;  // not a child of ours (any more)
        if (clock_type::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends a child: SIGTERM, and SIGKILL if it has not gone in STOP_MS.
void end_child(pid_t pid)
{
    kill(pid, SIGTERM);
    if (!reap(pid, STOP_MS)) {
        kill(pid, SIGKILL);
        reap(pid, STOP_MS);
    }
}

int open_log(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// The last part of a log, enough for a failure message.
std::string tail_of(const std::string& path)
{
    std::string text = read_file(path);
    constexpr std::size_t LIMIT = 2000;
    if (text.size() > LIMIT)
        text = "..." + text.substr(text.size() - LIMIT);
    return text.empty() ? "(empty)" : text;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What arrives on fd up to the first line end or its end; empty when nothing came in time.
std::string read_line(int fd, clock_type::time_point deadline)
{
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0)
            return line;
        struct pollfd p {
            fd, POLLIN, 0
        };
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line;
        line += c;
        if (c == '\n')
            return line;
    }
}

// The big-endian 32-bit word at `at`.
std::uint32_t word(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::string lock_file(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

std::string socket_file(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

}  // namespace

bool program_in_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t i = 0;
    while (i <= dirs.size()) {
        std::size_t j = dirs.find(':', i);
        if (j == std::string::npos)
            j = dirs.size();
        const std::string dir = dirs.substr(i, j - i);
        struct stat st {};
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return true;
        i = j + 1;
    }
    return false;
}

x_image read_xwd(const std::string& path)
{
    // The header: 25 big-endian words, the window's name, then the colour map and the pixels.
    const std::string b = read_file(path);
    constexpr std::size_t HEADER_WORDS = 25;
    if (b.size() < HEADER_WORDS * 4)
        return {};
    const std::uint32_t header_size = word(b, 0), format = word(b, 8), width = word(b, 16), height = word(b, 20);
    const std::uint32_t byte_order = word(b, 28), bits_per_pixel = word(b, 44), bytes_per_line = word(b, 48);
    const std::uint32_t colours = word(b, 76);
    constexpr std::uint32_t Z_PIXMAP = 2, LSB_FIRST = 0, COLOUR_SIZE = 12;
    const std::size_t start = std::size_t{header_size} + std::size_t{colours} * COLOUR_SIZE;
    if (format != Z_PIXMAP || bits_per_pixel != 32 || width == 0 || width > 10000 || height > 10000 ||
        bytes_per_line < width * 4 || b.size() < start + std::size_t{bytes_per_line} * height)
        return {};
    x_image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + std::size_t{y} * bytes_per_line + std::size_t{x} * 4;
            std::uint32_t v = word(b, at);
            if (byte_order == LSB_FIRST)
                v = __builtin_bswap32(v);
            image.pixels.push_back(v & 0xFFFFFF);
        }
    }
    return image;
}

// ---- x_display ----------------------------------------------------------------------------------

x_display::x_display() : dir_("orvan-xvfb") {}

x_display::~x_display() { stop(); }

bool x_display::start(int timeout_ms)
{
    const auto deadline = deadline_after(timeout_ms);
    const std::string log = dir_.file("xvfb.log");
    // Tests in parallel start at different numbers; a number another server takes first is
    // passed over, and so is one whose server we could not start (another took it meanwhile).
    constexpr int FIRST = 100, COUNT = 400, FAILURES_MAX = 5;
    int failures = 0;
    for (int i = 0; i < COUNT && failures < FAILURES_MAX; ++i) {
        const int number = FIRST + (getpid() + i) % COUNT;
        if (file_exists(lock_file(number)) || file_exists(socket_file(number)))
            continue;
        int ready[2];
        const int log_fd = open_log(log);
        if (log_fd < 0 || pipe2(ready, O_CLOEXEC) != 0) {
            error_ = "Xvfb: no log or pipe: " + std::string(std::strerror(errno));
            return false;
        }
        // With -displayfd the server writes its number on descriptor 3 once it takes connections.
        // Without -noreset it would start afresh each time its last client goes, and a client
        // connecting meanwhile (the emulator, just after an xdotool) would be turned away. -r turns
        // off autorepeat: on a busy machine xdotool can be held up between pressing a key and
        // letting it go for longer than the repeat delay, and the key would come twice or more.
        const pid_t pid = spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp", "-noreset", "-r"},
                                {}, {}, "", log_fd, ready[1]);
        close(log_fd);
        close(ready[1]);
        const std::string said = read_line(ready[0], deadline);
        close(ready[0]);
        if (said == std::to_string(number) + "\n") {
            pid_ = pid;
            number_ = number;
            name_ = ":" + std::to_string(number);
            return true;
        }
        end_child(pid);
        error_ = "Xvfb :" + std::to_string(number) + " did not come up: " + tail_of(log);
        if (clock_type::now() >= deadline)
            return false;
        ++failures;
    }
    if (error_.empty())
        error_ = "Xvfb: no free display number";
    return false;
}

void x_display::stop()
{
    if (pid_ <= 0)
        return;
    end_child(pid_);
    // A server that had to be killed leaves its lock and socket behind, which would keep that
    // number from every later server: remove them when they are still its own.
    if (std::atoi(read_file(lock_file(number_)).c_str()) == pid_) {
        std::remove(socket_file(number_).c_str());
        std::remove(lock_file(number_).c_str());
    }
    pid_ = -1;
}

// ---- x_terminal ---------------------------------------------------------------------------------

x_terminal::x_terminal(const x_display& display, x_emulator emulator)
    : display_(display), emulator_(std::move(emulator)), dir_("orvan-x-terminal")
{
    static int count = 0;
    title_ = "orvan-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

x_terminal::~x_terminal() { stop(); }

std::string x_terminal::control(const std::string& name) const { return dir_.file(name); }

bool x_terminal::start(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::vector<std::pair<std::string, std::string>>& env, int cols, int rows)
{
    // The shell records its process id (the terminal's session and the program's process
    // group), what the terminal looks like before and after the program (its modes and what it
    // answers about its cursor's shape) and its exit status. The terminal's name comes last
    // before the program: it says that the rest is there.
    const std::string d = shell_quote(dir_.path());
    std::ofstream script(control("run.sh"));
    script << "TERM=" << shell_quote(emulator_.term) << "; export TERM\n"
           << "shape() {\n"
           << "    saved=$(stty -g)\n"
           << "    stty raw -echo min 0 time 5\n"
           << "    printf '\\033P$q q\\033\\\\'\n"
           << "    od -An -tx1 -N 32 | tr -d ' \\n' > \"$1\"\n"
           << "    stty \"$saved\"\n"
           << "}\n"
           << "echo $$ > " << d << "/pid\n"
           << "stty size > " << d << "/size 2>&1\n"
           << "stty -g > " << d << "/modes.before 2>&1\n"
           << "shape " << d << "/shape.before\n"
           << "tty > " << d << "/tty.tmp && mv " << d << "/tty.tmp " << d << "/tty\n"
           << "\"$@\"\n"
           << "status=$?\n"
           << "stty -g > " << d << "/modes.after 2>&1\n"
           << "shape " << d << "/shape.after\n"
           << "echo $status > " << d << "/status.tmp && mv " << d << "/status.tmp " << d << "/status\n";
    script.close();
    if (!script)
        return false;

    const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    std::vector<std::string> run = {"sh", control("run.sh")};
    run.insert(run.end(), argv.begin(), argv.end());
    std::vector<std::string> command = {emulator_.program};
    auto add = [&command](std::initializer_list<std::string> more) { command.insert(command.end(), more); };
    switch (emulator_.options) {
    case x_options::xterm:
        add({"-geometry", size, "-tn", emulator_.term, "-title", title_, "-e"});
        break;
    case x_options::lxterminal: {
        // Its window is then the terminal alone, so that the cells can be found in its pixels.
        std::error_code error;
        std::filesystem::create_directories(dir_.path() + "/.config/lxterminal", error);
        if (error || !write_file(dir_.path() + "/.config/lxterminal/lxterminal.conf",
                                 "[general]\nhidemenubar=true\nhidescrollbar=true\n"))
            return false;
        std::string line;
        for (const std::string& a : run)
            line += (line.empty() ? "" : " ") + shell_quote(a);
        add({"--no-remote", "--geometry=" + size, "--title=" + title_, "-e", line});
        run.clear();
        break;
    }
    case x_options::mlterm:
        add({"-g", size, "-y", emulator_.term, "-T", title_, "-e"});
        break;
    case x_options::st:
        add({"-g", size, "-t", title_, "-e"});
        break;
    case x_options::kitty:
        add({"-o", "initial_window_width=" + std::to_string(cols) + "c", "-o",
             "initial_window_height=" + std::to_string(rows) + "c", "-o", "remember_window_size=no", "--title",
             title_});
        break;
    case x_options::alacritty:
        add({"-o", "window.dimensions.columns=" + std::to_string(cols), "-o",
             "window.dimensions.lines=" + std::to_string(rows), "--title", title_, "-e"});
        break;
    }
    command.insert(command.end(), run.begin(), run.end());
    variables set = {{"DISPLAY", display_.name()}, {"HOME", dir_.path()}};
    set.insert(set.end(), env.begin(), env.end());
    const int log_fd = open_log(control("emulator.log"));
    if (log_fd < 0)
        return false;
    pid_ = spawn(command, set, x_resource_variables, cwd, log_fd);
    close(log_fd);
    return pid_ > 0;
}

bool x_terminal::emulator_running()
{
    if (pid_ > 0 && !emulator_status_)
        emulator_status_ = reap(pid_, 0);
    return pid_ > 0 && !emulator_status_;
}

bool x_terminal::xdotool(const std::vector<std::string>& args, std::string* out, int timeout_ms)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, {{"DISPLAY", display_.name()}}, {}, "", output[1]);
    close(output[1]);
    // Its output is a line or two: it fits the pipe, so it can be read once xdotool has ended.
    std::optional<int> status = reap(pid, timeout_ms);
    if (!status) {
        end_child(pid);
        status = -1;
    }
    std::string text;
    char buf[4096];
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(output[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(output[0]);
    if (out != nullptr)
        *out = text;
    return *status == 0;
}

std::string x_terminal::window_id()
{
    std::string out;
    if (!xdotool({"search", "--onlyvisible", "--name", "^" + title_ + "$"}, &out))
        return "";
    return trimmed(out.substr(0, out.find('\n')));
}

bool x_terminal::program_reads_keys() const
{
    const std::string tty = trimmed(read_file(control("tty")));
    if (tty.empty())
        return false;
    // Only looked at, never read: what is typed stays for the program.
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios t{};
    const bool raw = tcgetattr(fd, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
    close(fd);
    return raw;
}

int x_terminal::program_pid() const
{
    const std::string shell = trimmed(read_file(control("pid")));
    if (shell.empty())
        return 0;
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    children >> pid;
    return pid;
}

bool x_terminal::program_waits_for_input() const
{
    const int pid = program_pid();
    if (pid <= 0)
        return false;
    const std::string wchan = read_file("/proc/" + std::to_string(pid) + "/wchan");
    if (wchan.empty() || wchan == "0")
        return true;  // the kernel does not say: raw mode has to do
    for (const char* wait : {"poll", "select", "tty_read"}) {
        if (wchan.find(wait) != std::string::npos)
            return true;
    }
    return false;
}

bool x_terminal::wait_for_program(int timeout_ms)
{
    const auto deadline = deadline_after(timeout_ms);
    // A program waiting for input has written what it had to write, its first screen and the
    // switch of the keypad into application mode among it; keys pressed earlier would still
    // reach it, but a keypad key could come in the form for the other mode.
    while (window_.empty() || !program_reads_keys() || !program_waits_for_input()) {
        if (!emulator_running() || file_exists(control("status")) || clock_type::now() >= deadline)
            return false;
        if (window_.empty())
            window_ = window_id();
        pause_a_moment();
    }
    // No window manager runs: the focus stays where it is put.
    return xdotool({"windowfocus", "--sync", window_});
}

bool x_terminal::keys(const std::vector<std::string>& keysyms)
{
    std::vector<std::string> args = {"key", "--delay", KEY_DELAY_MS};
    args.insert(args.end(), keysyms.begin(), keysyms.end());
    return xdotool(args);
}

bool x_terminal::type(const std::string& text) { return xdotool({"type", "--delay", KEY_DELAY_MS, text}); }

std::optional<int> x_terminal::wait_for_exit(int timeout_ms)
{
    const auto deadline = deadline_after(timeout_ms);
    for (;;) {
        const std::string s = read_file(control("status"));
        if (!s.empty())
            return std::atoi(s.c_str());
        if (clock_type::now() >= deadline)
            return std::nullopt;
        pause_a_moment();
    }
}

std::string x_terminal::size_seen() const { return trimmed(read_file(control("size"))); }

std::string x_terminal::modes_before() const { return trimmed(read_file(control("modes.before"))); }

std::string x_terminal::modes_after() const { return trimmed(read_file(control("modes.after"))); }

std::string x_terminal::shape_before() const { return trimmed(read_file(control("shape.before"))); }

std::string x_terminal::shape_after() const { return trimmed(read_file(control("shape.after"))); }

x_image x_terminal::screenshot()
{
    const std::string file = control("screen.xwd");
    std::remove(file.c_str());
    int output[2];
    if (window_.empty() || pipe2(output, O_CLOEXEC) != 0)
        return {};
    const pid_t pid =
        spawn({"xwd", "-silent", "-id", window_, "-out", file}, {{"DISPLAY", display_.name()}}, {}, "", output[1]);
    close(output[1]);
    close(output[0]);
    std::optional<int> status = reap(pid, 10000);
    if (!status) {
        end_child(pid);
        return {};
    }
    return *status == 0 ? read_xwd(file) : x_image{};
}

std::string x_terminal::describe()
{
    std::string s = emulator_.program + " on " + display_.name() + ": ";
    if (pid_ <= 0)
        s += "not started";
    else if (emulator_running())
        s += "running";
    else
        s += "ended with status " + std::to_string(*emulator_status_);
    s += window_.empty() ? ", no window seen" : ", window " + window_;
    const std::string status = trimmed(read_file(control("status")));
    const std::string tty = trimmed(read_file(control("tty")));
    if (!status.empty())
        s += "; the program ended with status " + status;
    else if (tty.empty())
        s += "; the program has not started";
    else
        s += "; the program runs on " + tty +
             (program_reads_keys() ? ", terminal in raw mode" : ", terminal not in raw mode") +
             (program_waits_for_input() ? ", waiting for input" : ", not waiting for input");
    s += "\n" + emulator_.program + "'s output: " + tail_of(control("emulator.log"));
    return s;
}

void x_terminal::stop()
{
    if (emulator_running())
        end_child(pid_);
    // The emulator's end hangs up the terminal, which ends the shell and the program; whatever
    // of them is still there after a moment goes too. A shell that wrote the status has ended,
    // and its number may already belong to another process.
    const std::string shell = trimmed(read_file(control("pid")));
    const pid_t group = shell.empty() ? 0 : static_cast<pid_t>(std::atoi(shell.c_str()));
    if (group > 1 && !file_exists(control("status"))) {
        const auto deadline = deadline_after(STOP_MS);
        while (kill(-group, 0) == 0 && clock_type::now() < deadline)
            pause_a_moment();
        kill(-group, SIGKILL);
    }
    pid_ = -1;
}

}  // namespace e2e
