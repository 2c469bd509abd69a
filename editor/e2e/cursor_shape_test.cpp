// pdefedit on a pseudo-terminal of its own, every byte it writes kept: the underline cursor it
// asks for, the terminal asked for the user's own shape, and that shape given back on every way
// out.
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
const std::string QUERY = "\x1bP$q q\x1b\\";
// xterm-256color's cnorm, which turns blinking off.
const std::string CNORM = "\x1b[?12l\x1b[?25h";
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
        {"xterm-kitty", {UNDERLINE, USERS_OWN}},
        {"mlterm", {UNDERLINE, USERS_OWN}},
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
        // The terminal is asked what it has before anything changes it.
        const std::size_t query = e.output().find(QUERY);
        if (c.sent.empty()) {
            EXPECT_EQ(query, std::string::npos);
        } else {
            EXPECT_LT(query, e.output().find(UNDERLINE));
        }
    }
}

TEST(CursorShape, TheUnderlineIsAskedForAfterTheCursorIsShown)
{
    pty_process e({pdefedit}, on_a_terminal("xterm-256color", false));
    ASSERT_TRUE(e.running_ok());
    ASSERT_TRUE(e.read_until(NAME_PROMPT));
    const std::string& out = e.output();
    const std::size_t cnorm = out.find(CNORM);
    ASSERT_NE(cnorm, std::string::npos) << "the cursor shown";
    EXPECT_GT(out.find(UNDERLINE), cnorm) << "blinking would be off again";
    ASSERT_TRUE(e.send(F10));
    ASSERT_TRUE(e.wait_for_exit().has_value());
    // And given back after curses' own last cnorm.
    EXPECT_GT(out.rfind(USERS_OWN), out.rfind(CNORM));
}

// The terminal answers the question about its shape as xterm does (a steady block, or whatever
// the user has set), whenever the answer comes: that shape comes back, and nothing of the answer
// is typed.
TEST(CursorShape, TheShapeTheTerminalReportsIsGivenBack)
{
    struct answer_case {
        const char* what;
        std::string answer;
        bool with_f10;  // in the same write as the F10 that ends the run
        std::string given_back;
    };
    const answer_case cases[] = {
        {"a steady block", "\x1bP1$r2 q\x1b\\", false, "\x1b[2 q"},
        {"a blinking bar, with the last key", "\x1bP1$r5 q\x1b\\", true, "\x1b[5 q"},
        {"the request refused", "\x1bP0$r\x1b\\", false, USERS_OWN},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::child_options o = on_a_terminal("xterm-256color", false);
        pty_process e({pdefedit}, o);
        ASSERT_TRUE(e.running_ok());
        ASSERT_TRUE(e.read_until(QUERY));
        ASSERT_TRUE(e.read_until(NAME_PROMPT));
        if (c.with_f10) {
            ASSERT_TRUE(e.send(c.answer + F10));
        } else {
            // Typed, the answer would be a name that Enter opens.
            ASSERT_TRUE(e.send(c.answer + "\r"));
            ASSERT_TRUE(e.send(F10));
        }
        const std::optional<int> status = e.wait_for_exit();
        ASSERT_TRUE(status && e.end_signal() == 0) << status.value_or(-1);
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(shape_requests(e.output()), (shapes{UNDERLINE, c.given_back}));
        EXPECT_EQ(e.output().find("Do you have"), std::string::npos) << "no file was opened";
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
