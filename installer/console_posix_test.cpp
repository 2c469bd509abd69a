// The console on pipes and on a pseudo-terminal: keys and lines, each line shown as it ends, a
// closed pipe or terminal ending the run, and Ctrl-C giving the terminal back.
#include "installer/console_posix.h"
#include "testing/pty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

namespace {

TEST(ConsolePipe, KeysAreBytesAndLinesAreLines)
{
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    std::string long_line(1500, 'L');
    ASSERT_TRUE(write_all(in[1], std::string("y\x7f\x1b[A") + "epson  \r\n" + long_line + "\nlast"));
    ::close(in[1]);
    {
        posix_console c(in[0], out[1]);
        EXPECT_FALSE(c.on_terminal());
        c.write("prompt", 6);
        EXPECT_EQ(c.read_key(), 'y');
        EXPECT_EQ(drain(out[0]), "prompt");  // shown before the key was read
        EXPECT_EQ(c.read_key(), 0x7F);       // from a pipe a byte is a byte
        EXPECT_EQ(c.read_key(), 0x1B);
        EXPECT_EQ(c.read_key(), '[');
        EXPECT_EQ(c.read_key(), 'A');
        std::string line;
        EXPECT_EQ(c.read_line(line), 0);
        EXPECT_EQ(line, "epson  ");
        EXPECT_EQ(c.read_line(line), 0);
        EXPECT_EQ(line, long_line.substr(0, CONSOLE_LINE_MAX));
        EXPECT_EQ(c.read_line(line), 0);
        EXPECT_EQ(line, "last");
        EXPECT_EQ(c.read_line(line), CONSOLE_INPUT_ENDED);
        EXPECT_EQ(c.read_key(), CONSOLE_INPUT_ENDED);
    }
    ::close(in[0]);
    ::close(out[0]);
    ::close(out[1]);
}

TEST(ConsolePipe, ALineIsShownAsSoonAsItEnds)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    {
        posix_console c(-1, out[1]);
        c.write("\n***** Copying ORVANTINE Startup Diskette *****\n", 48);
        EXPECT_EQ(drain(out[0], 50), "\n***** Copying ORVANTINE Startup Diskette *****\n");
        c.write("\nORVAN.EXE", 10);  // the name of a file being copied, before its bytes move
        EXPECT_EQ(drain(out[0], 50), "\nORVAN.EXE");
        c.write("half a line", 11);
        EXPECT_EQ(drain(out[0], 20), "");
        c.flush();
        EXPECT_EQ(drain(out[0], 50), "half a line");
    }
    ::close(out[0]);
    ::close(out[1]);
}

// SIGPIPE ignored, as the program has it: a write to a pipe whose reader has gone fails.
class ConsoleOutputLost : public ::testing::Test {
protected:
    void SetUp() override { old_ = std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, old_); }

private:
    void (*old_)(int) = SIG_DFL;
};

// The console says why its output went, writes nothing more and ends its input at once, keys
// typed ahead or not: the run comes back to install_main, which ends it.
TEST_F(ConsoleOutputLost, AClosedPipeEndsTheOutputAndTheInput)
{
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_TRUE(write_all(in[1], "yn\nline\n"));
    {
        posix_console c(in[0], out[1]);
        c.write("shown", 5);
        EXPECT_EQ(c.read_key(), 'y');
        EXPECT_EQ(drain(out[0]), "shown");
        EXPECT_EQ(c.output_lost(), 0);
        ::close(out[0]);
        c.write("gone\n", 5);
        EXPECT_EQ(c.output_lost(), EPIPE);
        std::string line = "old";
        EXPECT_EQ(c.read_key(), CONSOLE_INPUT_ENDED);
        EXPECT_EQ(c.read_line(line), CONSOLE_INPUT_ENDED);
        EXPECT_EQ(line, "");
        c.write("more\n", 5);
        c.flush();
        EXPECT_EQ(c.output_lost(), EPIPE) << "the first failure is what it says";
    }
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[1]);
}

// On a terminal a line is echoed as it is typed: the echo that cannot be written ends the line.
TEST_F(ConsoleOutputLost, AnEchoThatCannotBeWrittenEndsTheLine)
{
    pty term;
    ASSERT_TRUE(term.ok());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    {
        posix_console c(term.slave(), out[1]);
        ASSERT_TRUE(c.on_terminal());
        ASSERT_TRUE(term.send("ab\r"));
        std::string line;
        EXPECT_EQ(c.read_line(line), CONSOLE_INPUT_ENDED);
        EXPECT_EQ(c.output_lost(), EPIPE);
        EXPECT_EQ(c.read_key(), CONSOLE_INPUT_ENDED);
    }
    ::close(out[1]);
}

class ConsoleTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(term.ok());
        ASSERT_EQ(::tcgetattr(term.slave(), &before), 0);
        // A long Esc delay: a loaded machine may take long between two writes of one sequence.
        ::setenv("ESCDELAY", "500", 1);
    }
    void TearDown() override { ::unsetenv("ESCDELAY"); }
    void expect_mode_given_back()
    {
        struct termios now;
        ASSERT_EQ(::tcgetattr(term.slave(), &now), 0);
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_iflag, before.c_iflag);
    }
    pty term;
    struct termios before;
};

TEST_F(ConsoleTerminal, CursorAndFunctionKeysBecomeZeroAndTheScanCode)
{
    auto c_owner = std::make_unique<posix_console>(term.slave(), term.slave());
    posix_console& c = *c_owner;
    ASSERT_TRUE(c.on_terminal());
    struct key_case {
        const char* sent;
        std::vector<int> keys;
    };
    const key_case cases[] = {
        // clang-format off
        {"\x1b[A", {0, 0x48}},   {"\x1b[B", {0, 0x50}},   {"\x1b[D", {0, 0x4B}},  {"\x1bOC", {0, 0x4D}},
        {"\x1b[1~", {0, 0x47}},  {"\x1b[F", {0, 0x4F}},   {"\x1b[5~", {0, 0x49}}, {"\x1b[6~", {0, 0x51}},
        {"\x1b[2~", {0, 0x52}},  {"\x1b[3~", {0, 0x53}},  {"\x1bOP", {0, 0x3B}},  {"\x1b[21~", {0, 0x44}},
        {"\x1b[24~", {0, 0x86}}, {"\x1b[Z", {0, 0x0F}},   {"\x7f", {8}},          {"\r", {13}},
        {"\x1bx", {0, 0x2D}},    {"\x1b" "1", {0, 0x78}}, {"\x1b[99~q", {'q'}},   {"a", {'a'}},
        {"\x1bOx", {0, 0x48}},   {"\x1bOn", {0, 0x53}},   {"\x1bOM", {13}},       // rxvt's keypad
        // Alt with a key the PC has no Alt code for gives nothing: rxvt's Alt+Up, Alt+F2, Alt+Backspace.
        {"\x1b\x1b[Aq", {'q'}}, {"\x1b\x1b\x1bOQq", {27, 'q'}}, {"\x1b\x7fq", {'q'}},
        {"\x1b[1;5Cq", {'q'}},   {"\x1b]0;title\x07q", {'q'}},
        {"\x1b[<0;10;10M\x1b[M #(q", {'q'}},                                    // mouse reports
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13q" "z", {'z'}},
        // clang-format on
    };
    for (const key_case& k : cases) {
        ASSERT_TRUE(term.send(k.sent));
        for (int expected : k.keys)
            EXPECT_EQ(c.read_key(), expected) << k.sent;
    }
    ASSERT_TRUE(term.send(std::string("\0a\x1b\0b", 5)));  // Ctrl-@ is extended, so "a" is no scan code
    for (int expected : std::vector<int>{0, 3, 'a', 'b'})
        EXPECT_EQ(c.read_key(), expected);
    // A sequence split across writes, the parts within the Esc delay of each other.
    ASSERT_TRUE(term.send("\x1b[2"));
    ::usleep(10000);
    ASSERT_TRUE(term.send("1~"));
    EXPECT_EQ(c.read_key(), 0);
    EXPECT_EQ(c.read_key(), 0x44);
    ASSERT_TRUE(term.send("\x1b"));  // a lone Esc, nothing after it
    EXPECT_EQ(c.read_key(), 27);
    EXPECT_EQ(term.drain(50), "");  // no echo, not even of keys typed ahead
    c_owner.reset();
    expect_mode_given_back();
}

TEST_F(ConsoleTerminal, ALineIsEditedAndEchoedAsDosDoes)
{
    auto c_owner = std::make_unique<posix_console>(term.slave(), term.slave());
    posix_console& c = *c_owner;
    c.write("Type: ", 6);
    ASSERT_TRUE(term.send("ab\x7f"
                          "c\x1b[D\r"));
    std::string line;
    EXPECT_EQ(c.read_line(line), 0);
    EXPECT_EQ(line, "ac");
    EXPECT_EQ(term.drain(), "Type: ab\b \bc\r");

    ASSERT_TRUE(term.send(std::string(130, 'x') + "\r"));
    EXPECT_EQ(c.read_line(line), 0);
    EXPECT_EQ(line, std::string(127, 'x'));
    EXPECT_NE(term.drain().find('\a'), std::string::npos);
    c_owner.reset();
    expect_mode_given_back();
}

TEST_F(ConsoleTerminal, AClosedTerminalEndsTheInput)
{
    posix_console c(term.slave(), term.slave());
    term.close_master();
    EXPECT_EQ(c.read_key(), CONSOLE_INPUT_ENDED);
}

TEST(ConsoleBreak, CtrlCGivesTheTerminalBackAndEndsTheRun)
{
    child_options o;
    o.controlling_terminal = true;
    pty_process p(
        [] {
            console_catch_signals();
            posix_console c(STDIN_FILENO, STDOUT_FILENO);
            c.write("ready", 5);
            c.read_key();
        },
        o);
    ASSERT_TRUE(p.running_ok());
    // The child may be raw already: the modes it found are those of any new terminal.
    pty fresh;
    struct termios before;
    ASSERT_EQ(::tcgetattr(fresh.slave(), &before), 0);
    ASSERT_TRUE(p.read_until("ready", 5000));
    struct termios raw;
    for (int i = 0; i < 50; ++i) {  // the key read puts the terminal in raw mode
        ASSERT_TRUE(p.modes(raw));
        if (!(raw.c_lflag & ICANON))
            break;
        ::usleep(10000);
    }
    EXPECT_FALSE(raw.c_lflag & ICANON);
    ASSERT_TRUE(p.send("\x03"));
    ASSERT_TRUE(p.wait_for_exit(10000).has_value());
    EXPECT_EQ(p.end_signal(), SIGINT);
    struct termios after;
    ASSERT_TRUE(p.modes(after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
