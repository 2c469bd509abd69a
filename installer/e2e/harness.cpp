#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef ORVAN_INSTALL_PROGRAM
#error "ORVAN_INSTALL_PROGRAM must name the built install program"
#endif

namespace fs = std::filesystem;

namespace e2e {

// ---- files and trees ---------------------------------------------------------------------------

static std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Tree read_tree(const std::string& root)
{
    Tree tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a symlink is an entry of its own, not the place it leads to.
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            tree[rel] = "symlink -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[rel] = std::nullopt;
        else if (it->is_regular_file())
            tree[rel] = slurp(it->path());
        else
            tree[rel] = SPECIAL_FILE; // a FIFO or a device: never opened here either
    }
    return tree;
}

void write_tree(const std::string& root, const Tree& tree)
{
    fs::create_directories(root);
    for (const auto& [rel, content] : tree) {
        const fs::path p = fs::path(root) / rel;
        if (!content) {
            fs::create_directories(p);
            continue;
        }
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content->data(), static_cast<std::streamsize>(content->size()));
    }
}

std::string tree_diff(const Tree& expected, const Tree& actual)
{
    std::ostringstream d;
    for (const auto& [rel, content] : expected) {
        auto it = actual.find(rel);
        if (it == actual.end()) {
            d << "missing: " << rel << (content ? "" : "/") << "\n";
            continue;
        }
        if (content.has_value() != it->second.has_value()) {
            d << "kind differs: " << rel << (content ? " should be a file" : " should be a directory") << "\n";
            continue;
        }
        if (content && *content != *it->second) {
            const std::string& a = *it->second;
            std::size_t at = 0;
            while (at < content->size() && at < a.size() && (*content)[at] == a[at])
                ++at;
            d << "differs: " << rel << " (expected " << content->size() << " bytes, got " << a.size()
              << ", first difference at byte " << at << ")";
            if (content->size() <= 64 && a.size() <= 64)
                d << " expected \"" << escaped(*content) << "\" got \"" << escaped(a) << "\"";
            d << "\n";
        }
    }
    for (const auto& [rel, content] : actual)
        if (!expected.count(rel))
            d << "unexpected: " << rel << (content ? "" : "/") << "\n";
    return d.str();
}

std::string made_up(const std::string& name, std::size_t size)
{
    std::string s = "made-up " + name + " \r\n";
    s += '\x1a';
    s += '\0';
    s += "\n\r";
    std::uint32_t x = 2166136261u;
    for (char c : name)
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 24);
    }
    s.resize(size);
    return s;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/installe2e-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Splits an 8.3 name into its padded parts; false when it does not fit.
static bool padded_parts(const std::string& name, std::string& base, std::string& ext)
{
    const auto dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return true;
}

static std::string expand(const std::string& part, std::size_t width)
{
    std::string out;
    for (char c : part) {
        if (c == '*') {
            out.resize(width, '?');
            return out;
        }
        out += c;
    }
    out.resize(width, ' ');
    return out.substr(0, width);
}

static bool part_matches(const std::string& pat, const std::string& name)
{
    for (std::size_t i = 0; i < pat.size(); ++i)
        if (pat[i] != '?' && upper(std::string(1, pat[i])) != upper(std::string(1, name[i])))
            return false;
    return true;
}

std::vector<std::string> dos_find(const std::string& host_dir, const std::string& pattern)
{
    std::vector<std::string> found;
    // A pattern that does not fit 8.3, or that holds a path, names no file of this directory.
    if (pattern.find_first_of("\\/:") != std::string::npos)
        return found;
    const auto dot = pattern.find('.');
    const std::string raw_base = pattern.substr(0, dot);
    const std::string raw_ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    if (raw_ext.find('.') != std::string::npos || (raw_base.find('*') == std::string::npos && raw_base.size() > 8) ||
        (raw_ext.find('*') == std::string::npos && raw_ext.size() > 3))
        return found;
    const std::string pbase = expand(pattern.substr(0, dot), 8);
    const std::string pext = expand(raw_ext, 3);
    DIR* d = opendir(host_dir.c_str());
    if (!d)
        return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st {};
        if (lstat((host_dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string base, ext;
        if (!padded_parts(name, base, ext))
            continue;
        if (part_matches(pbase, base) && part_matches(pext, ext))
            found.push_back(name);
    }
    closedir(d);
    return found;
}

std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

void insert_diskette(const std::string& link, const std::string& diskette_dir)
{
    const std::string tmp = link + ".swap";
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::create_directory_symlink(diskette_dir, tmp);
    fs::rename(tmp, link);
}

// ---- running the program -----------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> child_environment(const RunOptions& o)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=" + o.term,
                                    "HOME=" + (o.cwd.empty() ? std::string("/") : o.cwd)};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    for (const auto& [letter, dir] : o.drives)
        env.push_back(std::string("ORVAN_DRIVE_") + letter + "=" + dir);
    return env;
}

[[noreturn]] void exec_child(const RunOptions& o, const std::vector<std::string>& argv_words,
                             const std::string& program)
{
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
        _exit(126);
    if (o.fd_limit > 0) {
        rlimit r{static_cast<rlim_t>(o.fd_limit), static_cast<rlim_t>(o.fd_limit)};
        setrlimit(RLIMIT_NOFILE, &r);
    }
    if (o.file_size_limit > 0) {
        // A write past the limit then stores only what fits and fails: a short write.
        rlimit r{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &r);
        std::signal(SIGXFSZ, SIG_IGN);
    }
    closefrom(3);
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<std::string> env = child_environment(o);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv_words;
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

class Session {
public:
    Session(const RunOptions& o, pid_t pid, int out_fd, int in_fd) : o_(o), pid_(pid), out_(out_fd), in_(in_fd)
    {
        fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    }
    ~Session()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0 && in_ != out_)
            close(in_);
        if (out_ >= 0)
            close(out_);
    }

    // Reads what is there, waiting up to ms for something; false once the output has ended.
    bool pump(int ms)
    {
        if (ended_)
            return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return true;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i)
                    if (!(o_.console == Console::Pty && buf[i] == '\r'))
                        text_ += buf[i];
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            ended_ = true; // EOF on a pipe, EIO on a pty whose slave has closed
            return false;
        }
    }

    // Waits until pred() holds, the output ends or the timeout passes.
    template <class Pred> bool wait_for(Pred pred, int timeout_ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!pred()) {
            if (Clock::now() >= until)
                return false;
            if (!pump(20) && !pred())
                return false;
        }
        return true;
    }

    // A key sent before the program leaves line mode would be echoed by the terminal itself.
    bool raw_keys(int timeout_ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            termios t{};
            if (tcgetattr(out_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0)
                return true;
            if (Clock::now() >= until)
                return false;
            pump(5);
        }
    }

    void send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void hangup()
    {
        close(out_);
        out_ = in_ = -1;
        ended_ = true;
    }

    void end_input()
    {
        if (o_.console == Console::Pipe) {
            close(in_);
            in_ = -1;
        } else {
            send("\x04");
        }
    }

    // Waits for the program to end; returns false when it did not end in time.
    bool finish(int timeout_ms, int& exit_code, bool& restored, int* signal = nullptr)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        for (;;) {
            pump(20);
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_)
                break;
            if (Clock::now() >= until)
                return false;
        }
        pid_ = -1;
        // Output written just before the exit may still sit in the pty or pipe.
        while (pump(50)) {
        }
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (signal)
            *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (o_.console == Console::Pty && out_ >= 0) {
            termios t{};
            restored = tcgetattr(out_, &t) != 0 || ((t.c_lflag & ICANON) && (t.c_lflag & ECHO));
        }
        return true;
    }

    std::string& text() { return text_; }

private:
    const RunOptions& o_;
    pid_t pid_;
    int out_;
    int in_;
    bool ended_ = false;
    std::string text_;
};

std::string context(const std::string& expected, const std::string& actual, std::size_t at)
{
    const std::size_t from = at > 200 ? at - 200 : 0;
    std::ostringstream s;
    s << "transcript differs at byte " << at << "\n--- common part before it:\n"
      << escaped(actual.substr(from, at - from)) << "\n--- expected from there:\n"
      << escaped(expected.substr(0, 300)) << "\n--- program wrote from there:\n"
      << escaped(actual.substr(at, 300)) << "\n";
    return s.str();
}

Result drive(Session& s, const RunOptions& o, const std::vector<Item>& script)
{
    Result r;
    std::size_t pos = 0;
    bool tail = false;
    // After a typed line a terminal may or may not show the Enter as a new line (DOS echoes only a
    // carriage return); either is accepted, whichever the output that follows agrees with.
    bool optional_newline = false;
    auto fail = [&](const std::string& why) {
        r.failure = why;
        r.transcript = s.text();
        return r;
    };
    auto expect_out = [&](const std::string& want) -> bool {
        s.wait_for([&] { return s.text().size() >= pos + want.size(); }, o.timeout_ms);
        if (optional_newline) {
            optional_newline = false;
            if (s.text().compare(pos, want.size(), want) != 0 && pos < s.text().size() && s.text()[pos] == '\n') {
                s.wait_for([&] { return s.text().size() >= pos + 1 + want.size(); }, o.timeout_ms);
                if (s.text().compare(pos + 1, want.size(), want) == 0)
                    ++pos;
            }
        }
        const std::string got = s.text().substr(std::min(pos, s.text().size()), want.size());
        if (got != want) {
            std::size_t at = 0;
            while (at < got.size() && got[at] == want[at])
                ++at;
            r.failure = (got.size() < want.size() && got == want.substr(0, got.size())
                             ? "program stopped writing (waiting for input or ended) before the expected text\n"
                             : "") +
                        context(want.substr(at), s.text(), pos + at);
            return false;
        }
        pos += want.size();
        return true;
    };

    // Consecutive expected outputs are one text, so that an optional line end is judged on all of it.
    std::vector<Item> items;
    for (const Item& it : script) {
        if (it.kind == Item::Out && !items.empty() && items.back().kind == Item::Out)
            items.back().text += it.text;
        else
            items.push_back(it);
    }
    for (const Item& it : items) {
        switch (it.kind) {
        case Item::Out:
            if (!expect_out(it.text))
                return fail(r.failure);
            break;
        case Item::Skip: {
            std::size_t found = std::string::npos;
            s.wait_for([&] { return (found = s.text().find(it.text, pos)) != std::string::npos; }, o.timeout_ms);
            if (found == std::string::npos)
                return fail("expected text never came: \"" + escaped(it.text) + "\"\n" +
                            context(it.text, s.text(), pos));
            pos = found + it.text.size();
            break;
        }
        case Item::Key:
            if (o.console == Console::Pty && !s.raw_keys(o.timeout_ms))
                return fail("the terminal was not switched to raw keys without echo before a key was read\n" +
                            context("", s.text(), pos));
            s.send(it.text);
            break;
        case Item::Line:
            if (o.console == Console::Pty) {
                s.send(it.text + "\r");
                if (!expect_out(it.text))
                    return fail("the typed line was not echoed\n" + r.failure);
                optional_newline = true;
            } else {
                s.send(it.text + "\n");
            }
            break;
        case Item::Insert:
            insert_diskette(o.drive_a_link, it.text);
            break;
        case Item::EndInput:
            s.end_input();
            tail = true;
            break;
        case Item::Hangup:
            s.hangup();
            tail = true;
            break;
        }
    }
    bool restored = true;
    if (!s.finish(o.timeout_ms, r.exit_code, restored, &r.signal))
        return fail("the program did not end within the timeout\n" + context("", s.text(), pos));
    r.terminal_restored = restored;
    r.transcript = s.text();
    if (!tail && r.transcript.size() != pos)
        return fail("unexpected output after the script's end\n" + context("", r.transcript, pos));
    r.ok = true;
    return r;
}

} // namespace

Result run(const RunOptions& o, const std::vector<Item>& script)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = {ORVAN_INSTALL_PROGRAM};
    words.insert(words.end(), o.args.begin(), o.args.end());
    if (o.console == Console::Pty) {
        int master = -1;
        winsize ws{25, 80, 0, 0};
        const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0)
            return Result{false, "forkpty failed", -1, 0, "", true};
        if (pid == 0)
            exec_child(o, words, ORVAN_INSTALL_PROGRAM);
        Session s(o, pid, master, master);
        return drive(s, o, script);
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return Result{false, "pipe failed", -1, 0, "", true};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        exec_child(o, words, ORVAN_INSTALL_PROGRAM);
    }
    close(in[0]);
    close(out[1]);
    Session s(o, pid, out[0], in[1]);
    return drive(s, o, script);
}

Result run_heredoc(const RunOptions& o, const std::string& body)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string command = "exec '" + std::string(ORVAN_INSTALL_PROGRAM) + "'";
    for (const auto& a : o.args)
        command += " '" + a + "'";
    command += " <<'END_OF_ANSWERS'\n" + body + "END_OF_ANSWERS\n";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return Result{false, "pipe failed", -1, 0, "", true};
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        exec_child(o, {"/bin/sh", "-c", command}, "/bin/sh");
    }
    close(out[1]);
    RunOptions pipe_options = o;
    pipe_options.console = Console::Pipe;
    Session s(pipe_options, pid, out[0], -1);
    Result r;
    bool restored = true;
    if (!s.finish(o.timeout_ms, r.exit_code, restored)) {
        r.failure = "the program did not end within the timeout";
        r.transcript = s.text();
        return r;
    }
    r.transcript = s.text();
    r.ok = true;
    return r;
}

} // namespace e2e
