// pdefedit on a pseudo-terminal of its own, every byte it writes kept: the underline cursor it
// asks for, and the user's own shape given back on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "testing/tmux_session.h"

namespace {

const std::string pdefedit = PDEFEDIT_PATH;

const std::string UNDERLINE = "\x1b[3 q";
const std::string USERS_OWN = "\x1b[0 q";
const std::string F10 = "\x1b[21~";
const std::string NAME_PROMPT = "Enter the printer file name :";

// The editor in a process group of its own, so that it can be stopped; the terminal is not its
// controlling one. Input comes from the same terminal, or from a second one that can be closed
// alone.
class editor_on_pty {
public:
    editor_on_pty(const std::string& term, bool separate_input)
    {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        int out_slave = -1, in_slave = -1;
        if (openpty(&out_master_, &out_slave, nullptr, nullptr, &size) != 0)
            return;
        if (separate_input && openpty(&in_master_, &in_slave, nullptr, nullptr, &size) != 0)
            return;
        const std::string dir = ::testing::TempDir();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            dup2(separate_input ? in_slave : out_slave, 0);
            dup2(out_slave, 1);
            dup2(out_slave, 2);
            closefrom(3);
            setenv("TERM", term.c_str(), 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            e2e::exec_argv({pdefedit});
        }
        close(out_slave);
        if (in_slave >= 0)
            close(in_slave);
    }
    ~editor_on_pty()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_master_, in_master_})
            if (fd >= 0)
                close(fd);
    }
    editor_on_pty(const editor_on_pty&) = delete;
    editor_on_pty& operator=(const editor_on_pty&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Reads until `text` has come after byte `from` of the output.
    bool read_until(const std::string& text, std::size_t from = 0, int timeout_ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(50))
                return false;
        }
        return true;
    }

    void type(const std::string& bytes)
    {
        const int fd = in_master_ >= 0 ? in_master_ : out_master_;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void close_input()
    {
        close(in_master_);
        in_master_ = -1;
    }

    // waitpid with `options`, reading the output meanwhile; the raw status.
    int wait(int options = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, options | WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            read_some(10);
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ended_ = true;
            while (read_some(50)) {
            }
        }
        return status;
    }

private:
    // False once the output has ended.
    bool read_some(int timeout_ms)
    {
        struct pollfd p {out_master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return (p.revents & (POLLHUP | POLLERR)) == 0;
        char buf[4096];
        const ssize_t n = read(out_master_, buf, sizeof buf);
        if (n <= 0)
            return false;
        output_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_master_ = -1;
    int in_master_ = -1;
    std::string output_;
    bool ended_ = false;
};

// Every cursor shape request (DECSCUSR) in the bytes, in order.
std::vector<std::string> shape_requests(const std::string& bytes)
{
    static const std::regex decscusr("\x1b\\[[0-9] q");
    std::vector<std::string> found;
    for (auto m = std::sregex_iterator(bytes.begin(), bytes.end(), decscusr); m != std::sregex_iterator(); ++m)
        found.push_back(m->str());
    return found;
}

using shapes = std::vector<std::string>;

TEST(CursorShape, F10EndsWithTheUsersOwnShapeBack)
{
    struct term_case {
        const char* term;
        shapes sent;
    };
    const term_case cases[] = {
        {"xterm-256color", {UNDERLINE, USERS_OWN}},
        {"tmux-256color", {UNDERLINE, USERS_OWN}},
        {"rxvt-unicode-256color", {UNDERLINE, USERS_OWN}},
        {"screen-256color", {}},  // nothing says the terminal would understand it
    };
    for (const term_case& c : cases) {
        SCOPED_TRACE(c.term);
        editor_on_pty e(c.term, false);
        ASSERT_TRUE(e.started());
        ASSERT_TRUE(e.read_until(NAME_PROMPT));
        e.type(F10);
        const int status = e.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(shape_requests(e.output()), c.sent);
    }
}

TEST(CursorShape, ASignalEndsWithTheUsersOwnShapeBack)
{
    editor_on_pty e("xterm-256color", false);
    ASSERT_TRUE(e.started());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    ASSERT_EQ(kill(e.pid(), SIGTERM), 0);
    const int status = e.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));
}

TEST(CursorShape, SuspendGivesTheShapeBackAndContinueAsksAgain)
{
    editor_on_pty e("xterm-256color", false);
    ASSERT_TRUE(e.started());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    ASSERT_EQ(kill(e.pid(), SIGTSTP), 0);
    int status = e.wait(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    ASSERT_TRUE(e.read_until(USERS_OWN));
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));

    const std::size_t stopped_at = e.output().size();
    ASSERT_EQ(kill(e.pid(), SIGCONT), 0);
    ASSERT_TRUE(e.read_until(NAME_PROMPT, stopped_at)) << "the screen drawn again";
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN, UNDERLINE}));
    e.type(F10);
    status = e.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN, UNDERLINE, USERS_OWN}));
}

TEST(CursorShape, AStartWhoseInputEndsGivesTheShapeBack)
{
    editor_on_pty e("xterm-256color", true);
    ASSERT_TRUE(e.started());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    e.close_input();
    const int status = e.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(e.output().find("pdefedit: the keyboard input has ended"), std::string::npos);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));
}

}  // namespace
