// The give-back stack on a pseudo-terminal: the order in which layers go and come back, and what
// each kind of signal does with them, every signal in a child process of its own.
#include "term/giveback.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/io.h"
#include "testing/command.h"
#include "testing/pty.h"

using e2e::pty_process;

namespace {

struct termios modes_of(int fd)
{
    struct termios t {};
    tcgetattr(fd, &t);
    return t;
}

struct termios modes_of(const pty_process& child)
{
    struct termios t {};
    child.modes(t);
    return t;
}

// The modes the child's terminal had before it started.
struct termios first_modes_of(const pty_process& child)
{
    struct termios t {};
    child.first_modes(t);
    return t;
}

std::string describe(const struct termios& t)
{
    char s[120];
    std::snprintf(s, sizeof s, "iflag %o oflag %o lflag %o", t.c_iflag, t.c_oflag, t.c_lflag);
    return s;
}

// The modes that giving back restores are the same; a failure tells what they are.
::testing::AssertionResult same_modes(const struct termios& a, const struct termios& b)
{
    if (a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
        a.c_cc[VTIME] == b.c_cc[VTIME])
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(a) << ", not " << describe(b);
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

// The terminal is kept in this process: the code under test writes to its far end.
class GiveBackStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.ok());
        found = modes_of(slave());
    }
    void TearDown() override { term_reset(); }
    int slave() const { return terminal.slave(); }
    void set_modes(const struct termios& t) { ASSERT_EQ(tcsetattr(slave(), TCSANOW, &t), 0); }

    // Two layers held: the first raw, the second raw with no signal keys either.
    void hold_two_layers()
    {
        first = raw_from(found);
        struct termios second = first;
        second.c_lflag &= static_cast<tcflag_t>(~ISIG);

        ASSERT_TRUE(term_push(slave()));
        set_modes(first);
        term_hold("<give 1>", "<take 1>");
        ASSERT_TRUE(term_push(slave()));
        set_modes(second);
        term_hold("<give 2>", "<take 2>");
    }

    e2e::pty terminal;
    struct termios found {};
    struct termios first {};
};

TEST_F(GiveBackStack, GivingBackUndoesEveryLayerFromTheTop)
{
    ASSERT_NO_FATAL_FAILURE(hold_two_layers());
    EXPECT_EQ(terminal.drain(), "") << "holding sends nothing";
    EXPECT_TRUE(term_holds());

    term_give_back();
    EXPECT_EQ(terminal.drain(), "<give 2><give 1>");
    EXPECT_TRUE(same_modes(modes_of(slave()), found));
    EXPECT_FALSE(term_holds());

    // Given back already: the layers go without sending anything again.
    term_give_back();
    term_pop();
    term_pop();
    EXPECT_EQ(terminal.drain(), "");
    EXPECT_TRUE(same_modes(modes_of(slave()), found));
}

bool program_gave_back = false;

TEST_F(GiveBackStack, PopGivesBackTheTopLayerOnly)
{
    ASSERT_NO_FATAL_FAILURE(hold_two_layers());

    term_pop();
    EXPECT_EQ(terminal.drain(), "<give 2>");
    EXPECT_TRUE(same_modes(modes_of(slave()), first));
    EXPECT_TRUE(term_holds());

    // A program that gives its layer back itself: its way instead of the bytes, then the modes.
    program_gave_back = false;
    term_pop([] { program_gave_back = true; });
    EXPECT_TRUE(program_gave_back);
    EXPECT_EQ(terminal.drain(), "");
    EXPECT_TRUE(same_modes(modes_of(slave()), found));
    EXPECT_FALSE(term_holds());
}

TEST_F(GiveBackStack, ALayerBelowTheTopLearnsWhatToGiveBack)
{
    ASSERT_NO_FATAL_FAILURE(hold_two_layers());
    ASSERT_EQ(term_depth(), 2u);
    term_hold_bytes(0, "<new give 1>", "<new take 1>");
    term_hold_bytes(2, "<none>", "<none>");  // no such layer: nothing changes
    EXPECT_EQ(terminal.drain(), "");

    term_give_back();
    EXPECT_EQ(terminal.drain(), "<give 2><new give 1>");
    EXPECT_TRUE(same_modes(modes_of(slave()), found)) << "the modes it found are kept";
    term_pop();
    term_pop();
    EXPECT_EQ(term_depth(), 0u);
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

// The child's terminal, its standard output: everything it reports goes there, in order with
// what it gives back.
constexpr int child_tty = STDOUT_FILENO;

void say(const char* text) { host_write_all(child_tty, text, std::strlen(text)); }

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
    say_signal(info->si_code == SI_USER && info->si_signo == sig ? "previous with info" : "previous without info", sig);
}

// A child on a new pseudo-terminal, which is not its controlling terminal; in a process group of
// its own (with its parent in the session, so that it can be stopped); no core.
e2e::child_options on_a_terminal()
{
    e2e::child_options o;
    o.stoppable = true;
    o.no_core = true;
    return o;
}

// The child has started and said "ready", and nothing else: what it writes after that is what
// the next drain returns.
::testing::AssertionResult ready(pty_process& child)
{
    if (!child.running_ok())
        return ::testing::AssertionFailure() << "not started";
    if (!child.read_until("ready"))
        return ::testing::AssertionFailure() << "not ready: " << child.output();
    const std::string said = child.drain();
    if (said != "ready")
        return ::testing::AssertionFailure() << "said " << said;
    return ::testing::AssertionSuccess();
}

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

// Holds the terminal, says "ready" and waits for the signals to come.
[[noreturn]] void hold_and_wait()
{
    hold_the_terminal();
    say("ready");
    for (;;)
        pause();
}

enum class before_us { nothing, handler, handler_with_info, ignored };

struct ending_case {
    int sig;
    before_us before;
};

std::vector<ending_case> ending_cases()
{
    std::vector<ending_case> cases;
    for (int sig :
         {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGUSR1,  SIGUSR2, SIGALRM,
          SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR, SIGSYS,  SIGRTMIN, SIGRTMAX})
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
    pty_process child(
        [&] {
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
            hold_and_wait();
        },
        on_a_terminal());
    ASSERT_TRUE(ready(child));
    ASSERT_TRUE(child.signal(c.sig));

    if (c.before == before_us::ignored) {
        EXPECT_EQ(child.drain(), "") << "a signal ignored from the start stays ignored";
        EXPECT_FALSE(child.wait_for_exit(0).has_value()) << "ended";
        return;
    }
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status && child.end_signal() != 0) << "status " << status.value_or(-1);
    EXPECT_EQ(child.end_signal(), c.sig);
    const std::string n = std::to_string(c.sig);
    const std::string previous = c.before == before_us::handler             ? "[previous " + n + "]"
                                 : c.before == before_us::handler_with_info ? "[previous with info " + n + "]"
                                                                            : "";
    EXPECT_EQ(child.drain(), "[give][cleanup " + n + "]" + previous);
    EXPECT_TRUE(same_modes(modes_of(child), first_modes_of(child)));
}

std::string ending_case_name(const ::testing::TestParamInfo<ending_case>& info)
{
    const char* const before[] = {"Alone", "AfterAHandler", "AfterAHandlerWithInfo", "Ignored"};
    return e2e::signal_name(info.param.sig) + before[static_cast<int>(info.param.before)];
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
    pty_process child(
        [] {
            hold_the_terminal();
            say("ready");
            for (;;) {
                pause();
                if (term_take_resumed())
                    say("[resumed]");
            }
        },
        on_a_terminal());
    ASSERT_TRUE(ready(child));
    const struct termios held = modes_of(child);

    ASSERT_TRUE(child.signal(c.sig));
    const std::optional<int> stopped_by = child.wait_for_stop();
    ASSERT_TRUE(stopped_by.has_value()) << "not stopped";
    EXPECT_EQ(*stopped_by, c.sig);
    if (c.gives_back) {
        EXPECT_EQ(child.drain(), "[give]");
        EXPECT_TRUE(same_modes(modes_of(child), first_modes_of(child)));
    } else {
        EXPECT_EQ(child.drain(), "");
        // What a shell does to the terminal of a job that stopped.
        ASSERT_TRUE(child.set_modes(first_modes_of(child)));
    }

    ASSERT_TRUE(child.signal(SIGCONT));
    EXPECT_TRUE(child.wait_for_continue()) << "not continued";
    EXPECT_TRUE(child.read_until("[resumed]"));
    EXPECT_EQ(child.drain(), "[take][resumed]");
    EXPECT_TRUE(same_modes(modes_of(child), held));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(stop_case{SIGTSTP, true}, stop_case{SIGTTIN, true}, stop_case{SIGTTOU, true},
                                           stop_case{SIGSTOP, false}),
                         [](const auto& info) { return e2e::signal_name(info.param.sig); });

TEST(StopSignalIgnored, StaysIgnored)
{
    pty_process child(
        [] {
            signal(SIGTSTP, SIG_IGN);
            hold_and_wait();
        },
        on_a_terminal());
    ASSERT_TRUE(ready(child));
    ASSERT_TRUE(child.signal(SIGTSTP));
    EXPECT_EQ(child.drain(), "");
    EXPECT_FALSE(child.wait_for_stop(0).has_value()) << "stopped";
    EXPECT_FALSE(child.wait_for_exit(0).has_value()) << "ended";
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
    pty_process child(
        [] {
            signal(SIGSEGV, previous_says);  // not a sanitizer's, whose report would end it otherwise
            hold_the_terminal();
            say("ready");
            overflow(0);
        },
        on_a_terminal());
    ASSERT_TRUE(child.running_ok());
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status && child.end_signal() != 0) << "status " << status.value_or(-1);
    EXPECT_EQ(child.end_signal(), SIGSEGV);
    EXPECT_EQ(child.drain(), "ready[give][cleanup 11][previous 11]");
    EXPECT_TRUE(same_modes(modes_of(child), first_modes_of(child)));
}

TEST(ExitWithoutGivingBack, GivesBackAtExit)
{
    pty_process child(
        [] {
            hold_the_terminal();
            std::exit(3);
        },
        on_a_terminal());
    ASSERT_TRUE(child.running_ok());
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status && child.end_signal() == 0) << "status " << status.value_or(-1);
    EXPECT_EQ(*status, 3);
    EXPECT_EQ(child.drain(), "[give]");
    EXPECT_TRUE(same_modes(modes_of(child), first_modes_of(child)));
}

// A build with LeakSanitizer checks the heap at exit, holding the allocator's locks meanwhile. A
// hangup then (the terminal closed as the program ends) must end the program as at any other
// moment: a handler that allocates waits for those locks for ever.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool LEAK_CHECK_AT_EXIT = true;
#else
constexpr bool LEAK_CHECK_AT_EXIT = false;
#endif

timer_t hangup_timer;
volatile std::sig_atomic_t hang_up_in_leak_check = 0;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer asks this just before it takes its locks for the check.
extern "C" int __lsan_is_turned_off()
{
    if (hang_up_in_leak_check) {
        say("[leak check]");
        itimerspec soon{};
        soon.it_value.tv_nsec = 1000 * 1000;
        timer_settime(hangup_timer, 0, &soon, nullptr);
    }
    return 0;
}
#endif

namespace {

// Enough blocks in use that the check lasts well past the hangup.
char** blocks_in_use = nullptr;
constexpr int BLOCKS_IN_USE = 200000;

TEST(HangupDuringTheLeakCheck, EndsTheProgramByTheHangup)
{
    if (!LEAK_CHECK_AT_EXIT)
        GTEST_SKIP() << "only a build with LeakSanitizer checks the heap at exit";
    pty_process child(
        [] {
            hold_the_terminal();
            blocks_in_use = new char*[BLOCKS_IN_USE];
            for (int i = 0; i < BLOCKS_IN_USE; ++i)
                blocks_in_use[i] = new char[16];
            sigevent hangup{};
            hangup.sigev_notify = SIGEV_SIGNAL;
            hangup.sigev_signo = SIGHUP;
            if (timer_create(CLOCK_MONOTONIC, &hangup, &hangup_timer) != 0)
                _exit(2);
            hang_up_in_leak_check = 1;
            std::exit(0);
        },
        on_a_terminal());
    ASSERT_TRUE(child.running_ok());
    const auto status = child.wait_for_exit(30000);
    ASSERT_TRUE(status.has_value()) << "still running: " << child.output();
    if (child.output() == "[give]")
        GTEST_SKIP() << "no leak check at exit in this run (ASAN_OPTIONS detect_leaks=0?)";
    EXPECT_EQ(child.end_signal(), SIGHUP) << "status " << *status;
    EXPECT_EQ(child.drain(), "[give][leak check][cleanup 1]");
}

TEST(BrokenPipe, IsAnErrorNotAnEnd)
{
    pty_process child(
        [] {
            term_catch_signals();
            int p[2];
            if (pipe(p) != 0)
                _exit(2);
            close(p[0]);
            if (host_write_all(p[1], "lost", 4) != 4 && errno == EPIPE)
                say("[EPIPE]");
        },
        on_a_terminal());
    ASSERT_TRUE(child.running_ok());
    const auto status = child.wait_for_exit();
    ASSERT_TRUE(status && child.end_signal() == 0) << "status " << status.value_or(-1);
    EXPECT_EQ(child.drain(), "[EPIPE]");
}

TEST(Resize, IsToldOnce)
{
    pty_process child(
        [] {
            term_catch_signals();
            say("ready");
            pause();
            say(term_take_resized() ? "[resized]" : "[not told]");
            say(term_take_resized() ? "[told twice]" : "[once]");
        },
        on_a_terminal());
    ASSERT_TRUE(ready(child));
    ASSERT_TRUE(child.signal(SIGWINCH));
    child.wait_for_exit();
    EXPECT_EQ(child.drain(), "[resized][once]");
}

}  // namespace
