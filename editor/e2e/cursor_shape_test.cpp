// pdefedit on a pseudo-terminal of its own, every byte it writes kept: the underline cursor it
// asks for, and the user's own shape given back on every way out.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testing/pty.h"

using e2e::pty_process;

namespace {

const std::string pdefedit = PDEFEDIT_PATH;

const std::string UNDERLINE = "\x1b[3 q";
const std::string USERS_OWN = "\x1b[0 q";
const std::string F10 = "\x1b[21~";
const std::string NAME_PROMPT = "Enter the printer file name :";

// The editor in a process group of its own, so that it can be stopped; the terminal is not its
// controlling one. Input comes from the same terminal, or from a second one that can be closed
// alone.
e2e::child_options on_a_terminal(const std::string& term, bool separate_input)
{
    e2e::child_options o;
    o.io = separate_input ? e2e::child_options::streams::two_terminals : e2e::child_options::streams::terminal;
    o.stoppable = true;
    o.no_core = true;
    o.cwd = ::testing::TempDir();
    o.env = {{"TERM", term}, {"LC_ALL", "C.UTF-8"}};
    return o;
}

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
        pty_process e({pdefedit}, on_a_terminal(c.term, false));
        ASSERT_TRUE(e.running_ok());
        ASSERT_TRUE(e.read_until(NAME_PROMPT));
        ASSERT_TRUE(e.send(F10));
        const std::optional<int> status = e.wait_for_exit();
        ASSERT_TRUE(status && e.end_signal() == 0) << status.value_or(-1);
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(shape_requests(e.output()), c.sent);
    }
}

TEST(CursorShape, ASignalEndsWithTheUsersOwnShapeBack)
{
    pty_process e({pdefedit}, on_a_terminal("xterm-256color", false));
    ASSERT_TRUE(e.running_ok());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    ASSERT_TRUE(e.signal(SIGTERM));
    const std::optional<int> status = e.wait_for_exit();
    ASSERT_TRUE(status && e.end_signal() != 0) << status.value_or(-1);
    EXPECT_EQ(e.end_signal(), SIGTERM);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));
}

TEST(CursorShape, SuspendGivesTheShapeBackAndContinueAsksAgain)
{
    pty_process e({pdefedit}, on_a_terminal("xterm-256color", false));
    ASSERT_TRUE(e.running_ok());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    ASSERT_TRUE(e.signal(SIGTSTP));
    ASSERT_TRUE(e.wait_for_stop().has_value()) << "not stopped";
    ASSERT_TRUE(e.read_until(USERS_OWN));
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));

    e.drain();  // what comes from here on is what the continue brings
    ASSERT_TRUE(e.signal(SIGCONT));
    ASSERT_TRUE(e.read_until(NAME_PROMPT)) << "the screen drawn again";
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN, UNDERLINE}));
    ASSERT_TRUE(e.send(F10));
    const std::optional<int> status = e.wait_for_exit();
    ASSERT_TRUE(status && e.end_signal() == 0) << status.value_or(-1);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN, UNDERLINE, USERS_OWN}));
}

TEST(CursorShape, AStartWhoseInputEndsGivesTheShapeBack)
{
    pty_process e({pdefedit}, on_a_terminal("xterm-256color", true));
    ASSERT_TRUE(e.running_ok());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    e.close_input();
    const std::optional<int> status = e.wait_for_exit();
    ASSERT_TRUE(status && e.end_signal() == 0) << status.value_or(-1);
    EXPECT_EQ(*status, 1);
    EXPECT_NE(e.output().find("pdefedit: the keyboard input has ended"), std::string::npos);
    EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, USERS_OWN}));
}

}  // namespace
