// The give-back stack on a pseudo-terminal: the order in which layers go and come back, and what
// each kind of signal does with them, every signal in a child process of its own.
#include "term/giveback.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Everything the terminal has received, waiting up to `ms` for the first bytes.
std::string drain(int master, int ms = 100)
{
    std::string out;
    char buf[4096];
    struct pollfd p {master, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? ms : 20) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Reads until `text` has come; returns all that came.
std::string read_until(int master, const std::string& text, int ms = 5000)
{
    std::string out;
    for (int waited = 0; out.find(text) == std::string::npos && waited < ms; waited += 50)
        out += drain(master, 50);
    return out;
}

struct termios modes_of(int fd)
{
    struct termios t {};
    tcgetattr(fd, &t);
    return t;
}

bool same_modes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::string describe(const struct termios& t)
{
    char s[120];
    std::snprintf(s, sizeof s, "iflag %o oflag %o lflag %o", t.c_iflag, t.c_oflag, t.c_lflag);
    return s;
}

// Key by key, no echo: what a program sets.
struct termios raw_from(struct termios t)
{
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    t.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

class GiveBackStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        found = modes_of(slave);
    }
    void TearDown() override
    {
        term_reset();
        close(master);
        close(slave);
    }
    void set_modes(const struct termios& t) { ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0); }

    int master = -1;
    int slave = -1;
    struct termios found {};
};

TEST_F(GiveBackStack, GivingBackUndoesEveryLayerFromTheTop)
{
    const struct termios first = raw_from(found);
    struct termios second = first;
    second.c_lflag &= static_cast<tcflag_t>(~ISIG);

    ASSERT_TRUE(term_push(slave));
    set_modes(first);
    term_hold("<give 1>", "<take 1>");
    ASSERT_TRUE(term_push(slave));
    set_modes(second);
    term_hold("<give 2>", "<take 2>");
    EXPECT_EQ(drain(master), "") << "holding sends nothing";
    EXPECT_TRUE(term_holds());

    term_give_back();
    EXPECT_EQ(drain(master), "<give 2><give 1>");
    EXPECT_TRUE(same_modes(modes_of(slave), found)) << describe(modes_of(slave));
    EXPECT_FALSE(term_holds());

    // Given back already: the layers go without sending anything again.
    term_give_back();
    term_pop();
    term_pop();
    EXPECT_EQ(drain(master), "");
    EXPECT_TRUE(same_modes(modes_of(slave), found));
}

bool program_gave_back = false;

TEST_F(GiveBackStack, PopGivesBackTheTopLayerOnly)
{
    const struct termios first = raw_from(found);
    struct termios second = first;
    second.c_lflag &= static_cast<tcflag_t>(~ISIG);

    ASSERT_TRUE(term_push(slave));
    set_modes(first);
    term_hold("<give 1>", "<take 1>");
    ASSERT_TRUE(term_push(slave));
    set_modes(second);
    term_hold("<give 2>", "<take 2>");

    term_pop();
    EXPECT_EQ(drain(master), "<give 2>");
    EXPECT_TRUE(same_modes(modes_of(slave), first)) << describe(modes_of(slave));
    EXPECT_TRUE(term_holds());

    // A program that gives its layer back itself: its way instead of the bytes, then the modes.
    program_gave_back = false;
    term_pop([] { program_gave_back = true; });
    EXPECT_TRUE(program_gave_back);
    EXPECT_EQ(drain(master), "");
    EXPECT_TRUE(same_modes(modes_of(slave), found)) << describe(modes_of(slave));
    EXPECT_FALSE(term_holds());
}

TEST_F(GiveBackStack, NoTerminalNoLayer)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_FALSE(term_push(p[0]));
    EXPECT_FALSE(term_holds());
    close(p[0]);
    close(p[1]);
}

// ---- in a child process of its own ----------------------------------------------------------

// The child's terminal: everything it reports goes there, in order with what it gives back.
int child_tty = -1;

void say(const char* text) { term_write(child_tty, text); }

void say_signal(const char* what, int sig)
{
    char text[48];
    std::snprintf(text, sizeof text, "[%s %d]", what, sig);
    say(text);
}

void cleanup_says(int sig) { say_signal("cleanup", sig); }
void previous_says(int sig) { say_signal("previous", sig); }
void previous_with_info_says(int sig, siginfo_t* info, void*)
{
    say_signal(info->si_code == SI_USER && info->si_signo == sig ? "previous with info" : "previous without info",
               sig);
}

// A child on the slave side of a new pseudo-terminal, which is not its controlling terminal; in a
// process group of its own (with its parent in the session, so that it can be stopped); no core.
class child_on_pty {
public:
    explicit child_on_pty(const std::function<void()>& body)
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        found = modes_of(slave);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_DUMPABLE, 0);
            close(master);
            child_tty = slave;
            body();
            _exit(0);
        }
    }
    ~child_on_pty()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
        close(slave);
    }
    child_on_pty(const child_on_pty&) = delete;
    child_on_pty& operator=(const child_on_pty&) = delete;

    int wait(int options = 0)
    {
        int status = 0;
        if (waitpid(pid, &status, options) == pid && (WIFEXITED(status) || WIFSIGNALED(status)))
            ended = true;
        return status;
    }

    pid_t pid = -1;
    int master = -1;
    int slave = -1;
    struct termios found {};
    bool ended = false;
};

// What every child holds: the terminal raw, bytes to give back and to take again.
void hold_the_terminal()
{
    term_catch_signals();
    term_set_cleanup(cleanup_says);
    term_push(child_tty);
    const struct termios raw = raw_from(modes_of(child_tty));
    tcsetattr(child_tty, TCSANOW, &raw);
    term_hold("[give]", "[take]");
}

enum class before_us { nothing, handler, handler_with_info, ignored };

struct ending_case {
    int sig;
    before_us before;
};

std::string name_of(int sig)
{
    if (sig == SIGRTMIN)
        return "RTMIN";
    if (sig == SIGRTMAX)
        return "RTMAX";
    return sigabbrev_np(sig);
}

std::vector<ending_case> ending_cases()
{
    std::vector<ending_case> cases;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGUSR1,
                    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                    SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX})
        cases.push_back({sig, before_us::handler});
    cases.push_back({SIGTERM, before_us::nothing});
    cases.push_back({SIGUSR1, before_us::handler_with_info});
    cases.push_back({SIGSEGV, before_us::handler_with_info});
    cases.push_back({SIGHUP, before_us::ignored});
    cases.push_back({SIGINT, before_us::ignored});
    return cases;
}

class EndingSignal : public ::testing::TestWithParam<ending_case> {};

TEST_P(EndingSignal, GivesBackCleansUpCallsThePreviousHandlerAndEndsByTheSignal)
{
    const ending_case c = GetParam();
    child_on_pty child([&] {
        struct sigaction sa {};
        if (c.before == before_us::handler)
            sa.sa_handler = previous_says;
        if (c.before == before_us::ignored)
            sa.sa_handler = SIG_IGN;
        if (c.before == before_us::handler_with_info) {
            sa.sa_sigaction = previous_with_info_says;
            sa.sa_flags = SA_SIGINFO;
        }
        if (c.before != before_us::nothing)
            sigaction(c.sig, &sa, nullptr);
        hold_the_terminal();
        say("ready");
        for (;;)
            pause();
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(read_until(child.master, "ready").find("ready"), std::string::npos);
    ASSERT_EQ(kill(child.pid, c.sig), 0);

    if (c.before == before_us::ignored) {
        EXPECT_EQ(drain(child.master, 200), "") << "a signal ignored from the start stays ignored";
        EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
        return;
    }
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const std::string n = std::to_string(c.sig);
    const std::string previous = c.before == before_us::handler             ? "[previous " + n + "]"
                                 : c.before == before_us::handler_with_info ? "[previous with info " + n + "]"
                                                                            : "";
    EXPECT_EQ(drain(child.master), "[give][cleanup " + n + "]" + previous);
    EXPECT_TRUE(same_modes(modes_of(child.slave), child.found)) << describe(modes_of(child.slave));
}

std::string ending_case_name(const ::testing::TestParamInfo<ending_case>& info)
{
    const char* const before[] = {"Alone", "AfterAHandler", "AfterAHandlerWithInfo", "Ignored"};
    return name_of(info.param.sig) + before[static_cast<int>(info.param.before)];
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_cases()), ending_case_name);

struct stop_case {
    int sig;
    bool gives_back;  // SIGSTOP cannot be caught: only the continue is seen
};

class StopSignal : public ::testing::TestWithParam<stop_case> {};

TEST_P(StopSignal, StopsGivenBackAndContinuesTakingTheTerminalAgain)
{
    const stop_case c = GetParam();
    child_on_pty child([] {
        hold_the_terminal();
        say("ready");
        for (;;) {
            pause();
            if (term_take_resumed())
                say("[resumed]");
        }
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(read_until(child.master, "ready").find("ready"), std::string::npos);
    const struct termios held = modes_of(child.slave);

    ASSERT_EQ(kill(child.pid, c.sig), 0);
    int status = child.wait(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), c.sig);
    if (c.gives_back) {
        EXPECT_EQ(drain(child.master), "[give]");
        EXPECT_TRUE(same_modes(modes_of(child.slave), child.found)) << describe(modes_of(child.slave));
    } else {
        EXPECT_EQ(drain(child.master), "");
        // What a shell does to the terminal of a job that stopped.
        ASSERT_EQ(tcsetattr(child.slave, TCSANOW, &child.found), 0);
    }

    ASSERT_EQ(kill(child.pid, SIGCONT), 0);
    status = child.wait(WCONTINUED);
    EXPECT_TRUE(WIFCONTINUED(status)) << "status " << status;
    EXPECT_EQ(read_until(child.master, "[resumed]"), "[take][resumed]");
    EXPECT_TRUE(same_modes(modes_of(child.slave), held)) << describe(modes_of(child.slave));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(stop_case{SIGTSTP, true}, stop_case{SIGTTIN, true},
                                           stop_case{SIGTTOU, true}, stop_case{SIGSTOP, false}),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param.sig)); });

TEST(StopSignalIgnored, StaysIgnored)
{
    child_on_pty child([] {
        signal(SIGTSTP, SIG_IGN);
        hold_the_terminal();
        say("ready");
        for (;;)
            pause();
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(read_until(child.master, "ready").find("ready"), std::string::npos);
    ASSERT_EQ(kill(child.pid, SIGTSTP), 0);
    EXPECT_EQ(drain(child.master, 200), "");
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG | WUNTRACED), 0) << "neither stopped nor ended";
}

volatile int never = -1;

int overflow(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == never)
        return 0;
    return overflow(depth + 1) + frame[0];
}

TEST(StackOverflow, EndsLikeAnyOtherSegmentationFault)
{
    child_on_pty child([] {
        signal(SIGSEGV, previous_says);  // not a sanitizer's, whose report would end it otherwise
        hold_the_terminal();
        say("ready");
        overflow(0);
    });
    ASSERT_GT(child.pid, 0);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(drain(child.master), "ready[give][cleanup 11][previous 11]");
    EXPECT_TRUE(same_modes(modes_of(child.slave), child.found));
}

TEST(ExitWithoutGivingBack, GivesBackAtExit)
{
    child_on_pty child([] {
        hold_the_terminal();
        std::exit(3);
    });
    ASSERT_GT(child.pid, 0);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(drain(child.master), "[give]");
    EXPECT_TRUE(same_modes(modes_of(child.slave), child.found));
}

TEST(BrokenPipe, IsAnErrorNotAnEnd)
{
    child_on_pty child([] {
        term_catch_signals();
        int p[2];
        if (pipe(p) != 0)
            _exit(2);
        close(p[0]);
        if (!term_write(p[1], "lost") && errno == EPIPE)
            say("[EPIPE]");
    });
    ASSERT_GT(child.pid, 0);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(drain(child.master), "[EPIPE]");
}

TEST(Resize, IsToldOnce)
{
    child_on_pty child([] {
        term_catch_signals();
        say("ready");
        pause();
        say(term_take_resized() ? "[resized]" : "[not told]");
        say(term_take_resized() ? "[told twice]" : "[once]");
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(read_until(child.master, "ready").find("ready"), std::string::npos);
    ASSERT_EQ(kill(child.pid, SIGWINCH), 0);
    child.wait();
    EXPECT_EQ(drain(child.master), "[resized][once]");
}

}  // namespace
