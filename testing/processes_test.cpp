// The test support ends what it starts: a program in a tmux pane that does not end with the
// hangup, and what a child on a pseudo-terminal or on pipes started, go when their test is done.
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/pty.h"
#include "testing/tmux_session.h"

namespace {

// Whatever of `pids` still runs: killed, so that a failing check leaves nothing behind either.
std::vector<int> still_running(const std::vector<int>& pids)
{
    std::vector<int> left;
    for (int pid : pids) {
        if (e2e::process_running(pid)) {
            left.push_back(pid);
            kill(pid, SIGKILL);
        }
    }
    return left;
}

// The session (the fields after the name in /proc/PID/stat: state, parent, group, session).
int session_of(int pid)
{
    const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    int parent = 0, group = 0, session = 0;
    char state = 0;
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos ||
        std::sscanf(stat.c_str() + name_end + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
        return 0;
    return session;
}

TEST(TmuxSessionEnd, TakesAlongAProgramThatOutlivesTheHangup)
{
    std::vector<int> pane;
    {
        e2e::tmux_session s;
        // The loop's sleeps ignore the hangup as well.
        ASSERT_TRUE(s.start({"sh", "-c", "trap '' HUP; echo READY; while :; do sleep 1; done"}));
        ASSERT_TRUE(s.wait_for_text("READY"));
        const int program = s.program_pid();
        ASSERT_GT(program, 0);
        const int session = session_of(program);
        ASSERT_GT(session, 0);
        pane = e2e::processes_of(session);
        ASSERT_FALSE(pane.empty());
    }
    EXPECT_EQ(still_running(pane), std::vector<int>{});
}

// A child that starts a process of its own, says its id and then waits, or ends.
struct child_case {
    const char* name;
    e2e::child_options::streams io;
    bool stoppable;
    bool child_ends_first;
};

void PrintTo(const child_case& c, std::ostream* out) { *out << c.name; }

class PtyProcessEnd : public ::testing::TestWithParam<child_case> {};

TEST_P(PtyProcessEnd, TakesAlongWhatTheChildStarted)
{
    const child_case c = GetParam();
    e2e::child_options o;
    o.io = c.io;
    o.stoppable = c.stoppable;
    int started = 0;
    {
        e2e::pty_process child(
            [&c] {
                const pid_t pid = fork();
                if (pid == 0) {
                    for (;;)
                        pause();
                }
                const std::string said = "started " + std::to_string(pid) + "\n";
                e2e::write_all(STDOUT_FILENO, said);
                if (!c.child_ends_first) {
                    for (;;)
                        pause();
                }
            },
            o);
        ASSERT_TRUE(child.running_ok());
        ASSERT_TRUE(child.read_until("\n")) << child.output();
        started = std::atoi(child.output().c_str() + child.output().find("started ") + 8);
        ASSERT_GT(started, 0) << child.output();
        if (c.child_ends_first) {
            ASSERT_EQ(child.wait_for_exit(), 0);
        }
        ASSERT_TRUE(e2e::process_running(started));
    }
    EXPECT_EQ(still_running({started}), std::vector<int>{});
}

using streams = e2e::child_options::streams;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Children, PtyProcessEnd, ::testing::Values(
    child_case{"OnATerminal", streams::terminal, false, false},
    child_case{"OnATerminalEnded", streams::terminal, false, true},
    child_case{"Stoppable", streams::terminal, true, false},
    child_case{"OnPipes", streams::pipes, false, false},
    child_case{"OnPipesEnded", streams::pipes, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A process with the id `pid` (which clone3 gives only to a process that may choose), in a
// group of its own that it leads, waiting; 0 with errno when it cannot be made.
int lead_a_group_as(int pid)
{
    pid_t wanted = pid;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
    args.set_tid_size = 1;
    const long made = syscall(SYS_clone3, &args, sizeof args);
    if (made == 0) {
        setpgid(0, 0);
        for (;;)
            pause();
    }
    return made > 0 ? static_cast<int>(made) : 0;
}

// Once a child is reaped, its id is free: a process that takes it for a group of its own is not
// what the child started.
TEST(PtyProcessEnd, LeavesAloneAGroupThatTookTheIdOfTheReapedChild)
{
    int stranger = 0;
    {
        e2e::child_options o;
        o.io = e2e::child_options::streams::pipes;
        e2e::pty_process child([] { e2e::write_all(STDOUT_FILENO, std::to_string(getpid()) + "\n"); }, o);
        ASSERT_TRUE(child.read_until("\n"));
        ASSERT_EQ(child.wait_for_exit(), 0);
        const int id = std::atoi(child.output().c_str());
        // Start times are in clock ticks; ids are handed out in turn, so that another process
        // gets this one a long time after, never within the same tick.
        for (const long long reaped = e2e::ticks_since_boot(); e2e::ticks_since_boot() < reaped + 2;)
            usleep(1000);
        stranger = lead_a_group_as(id);
        if (stranger == 0 && (errno == EPERM || errno == ENOSYS))
            GTEST_SKIP() << "no process of a chosen id here: " << std::strerror(errno);
        ASSERT_EQ(stranger, id) << std::strerror(errno);
        for (int i = 0; i < 500 && e2e::processes_of(id).empty(); ++i)
            usleep(1000);  // until it leads its group
    }
    EXPECT_TRUE(e2e::process_running(stranger));
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

}  // namespace
