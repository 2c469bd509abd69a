#include "installer/console_posix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

void send(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything the other end has written so far, waiting up to `ms` for the first bytes.
std::string drain(int fd, int ms = 200)
{
    std::string out;
    char buf[4096];
    struct pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? ms : 20) > 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

TEST(console_pipe, keys_are_bytes_and_lines_are_lines)
{
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    std::string long_line(1500, 'L');
    send(in[1], std::string("y\x7f\x1b[A") + "epson  \r\n" + long_line + "\nlast");
    ::close(in[1]);
    {
        posix_console c(in[0], out[1]);
        EXPECT_FALSE(c.on_terminal());
        c.write("prompt", 6);
        EXPECT_EQ(c.read_key(), 'y');
        EXPECT_EQ(drain(out[0]), "prompt"); // shown before the key was read
        EXPECT_EQ(c.read_key(), 0x7F);      // from a pipe a byte is a byte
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

TEST(console_pipe, a_line_is_shown_as_soon_as_it_ends)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    {
        posix_console c(-1, out[1]);
        c.write("\n***** Copying ORVANTINE Startup Diskette *****\n", 48);
        EXPECT_EQ(drain(out[0], 50), "\n***** Copying ORVANTINE Startup Diskette *****\n");
        c.write("\nORVAN.EXE", 10); // the name of a file being copied, before its bytes move
        EXPECT_EQ(drain(out[0], 50), "\nORVAN.EXE");
        c.write("half a line", 11);
        EXPECT_EQ(drain(out[0], 20), "");
        c.flush();
        EXPECT_EQ(drain(out[0], 50), "half a line");
    }
    ::close(out[0]);
    ::close(out[1]);
}

class console_terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
    }
    void TearDown() override
    {
        ::close(master);
        ::close(slave);
    }
    void expect_mode_given_back()
    {
        struct termios now;
        ASSERT_EQ(::tcgetattr(slave, &now), 0);
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_iflag, before.c_iflag);
    }
    int master = -1;
    int slave = -1;
    struct termios before;
};

TEST_F(console_terminal, cursor_and_function_keys_become_zero_and_the_scan_code)
{
    auto c_owner = std::make_unique<posix_console>(slave, slave);
    posix_console& c = *c_owner;
    ASSERT_TRUE(c.on_terminal());
    struct key_case {
        const char* sent;
        std::vector<int> keys;
    };
    const key_case cases[] = {
        {"\x1b[A", {0, 0x48}},   {"\x1b[B", {0, 0x50}},   {"\x1b[D", {0, 0x4B}},  {"\x1bOC", {0, 0x4D}},
        {"\x1b[1~", {0, 0x47}},  {"\x1b[F", {0, 0x4F}},   {"\x1b[5~", {0, 0x49}}, {"\x1b[6~", {0, 0x51}},
        {"\x1b[2~", {0, 0x52}},  {"\x1b[3~", {0, 0x53}},  {"\x1bOP", {0, 0x3B}},  {"\x1b[21~", {0, 0x44}},
        {"\x1b[24~", {0, 0x86}}, {"\x1b[Z", {0, 0x0F}},   {"\x7f", {8}},          {"\r", {13}},
        {"\x1bx", {27, 'x'}},    {"\x1b[99~q", {'q'}},    {"a", {'a'}},
        {"\x1b\x1b[A", {27, 0, 0x48}}, {"\x1b\x1b\x1bOQ", {27, 27, 0, 0x3C}}, {"\x1b\x7f", {27, 8}},
    };
    for (const key_case& k : cases) {
        send(master, k.sent);
        for (int expected : k.keys)
            EXPECT_EQ(c.read_key(), expected) << k.sent;
    }
    send(master, std::string("\0a\x1b\0b", 5)); // Ctrl-@ is extended, so "a" is no scan code
    for (int expected : std::vector<int>{0, 3, 'a', 27, 0, 3, 'b'})
        EXPECT_EQ(c.read_key(), expected);
    send(master, "\x1b"); // a lone Esc, nothing after it
    EXPECT_EQ(c.read_key(), 27);
    EXPECT_EQ(drain(master, 50), ""); // no echo, not even of keys typed ahead
    c_owner.reset();
    expect_mode_given_back();
}

TEST_F(console_terminal, a_line_is_edited_and_echoed_as_dos_does)
{
    auto c_owner = std::make_unique<posix_console>(slave, slave);
    posix_console& c = *c_owner;
    c.write("Type: ", 6);
    send(master, "ab\x7f" "c\x1b[D\r");
    std::string line;
    EXPECT_EQ(c.read_line(line), 0);
    EXPECT_EQ(line, "ac");
    EXPECT_EQ(drain(master), "Type: ab\b \bc\r");

    send(master, std::string(130, 'x') + "\r");
    EXPECT_EQ(c.read_line(line), 0);
    EXPECT_EQ(line, std::string(127, 'x'));
    EXPECT_NE(drain(master).find('\a'), std::string::npos);
    c_owner.reset();
    expect_mode_given_back();
}

TEST_F(console_terminal, a_closed_terminal_ends_the_input)
{
    posix_console c(slave, slave);
    ::close(master);
    master = ::open("/dev/null", O_RDONLY); // for TearDown
    EXPECT_EQ(c.read_key(), CONSOLE_INPUT_ENDED);
}

TEST(console_break, ctrl_c_gives_the_terminal_back_and_ends_the_run)
{
    int master;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        console_catch_signals();
        posix_console c(STDIN_FILENO, STDOUT_FILENO);
        c.write("ready", 5);
        c.read_key();
        ::_exit(0);
    }
    struct termios before;
    ASSERT_EQ(::tcgetattr(master, &before), 0);
    std::string seen;
    for (int i = 0; i < 50 && seen.find("ready") == std::string::npos; ++i)
        seen += drain(master, 100);
    ASSERT_NE(seen.find("ready"), std::string::npos);
    struct termios raw;
    for (int i = 0; i < 50; ++i) { // the key read puts the terminal in raw mode
        ASSERT_EQ(::tcgetattr(master, &raw), 0);
        if (!(raw.c_lflag & ICANON))
            break;
        ::usleep(10000);
    }
    EXPECT_FALSE(raw.c_lflag & ICANON);
    send(master, "\x03");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    struct termios after;
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    ::close(master);
}

} // namespace
