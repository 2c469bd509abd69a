// The terminal platform in this process, on a pseudo-terminal: what it keeps, when it sends.
#include "screen/terminal/terminal_platform.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "term/giveback.h"

#include "testing/command.h"
#include "testing/files.h"
#include "testing/pty.h"

namespace {

class TerminalPlatform : public ::testing::Test {
protected:
    virtual const char* locale() const { return "C.UTF-8"; }

    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, locale()), nullptr) << locale();
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        ASSERT_TRUE(term_.ok());
        out_ = fdopen(dup(term_.slave()), "w");
        in_ = fdopen(dup(term_.slave()), "r");
        term_catch_signals();  // before curses, as the program does: the resize flag
        // A long Esc delay: a loaded machine may take long between two writes of one sequence.
        ::setenv("ESCDELAY", "500", 1);
        screen_ = newterm("xterm-256color", out_, in_);
        ASSERT_NE(screen_, nullptr);
        set_term(screen_);
        bool colour = curses_configure();
        platform_ = new terminal_platform(colour, utf8, fileno(in_));
        platform_->key_ready();  // the first screen out of the way
        drain();
    }

    void TearDown() override
    {
        ::unsetenv("ESCDELAY");
        term_reset();
        if (platform_ != nullptr) {
            platform_->restore();
            delete platform_;
        }
        if (screen_ != nullptr)
            delscreen(screen_);
        if (out_ != nullptr)
            std::fclose(out_);
        if (in_ != nullptr)
            std::fclose(in_);
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    // What the terminal has received since the last call.
    std::string drain() { return term_.drain(20); }

    void type(const std::string& bytes) { ASSERT_TRUE(term_.send(bytes)); }

    std::string row_chars(int row, int col, int count)
    {
        std::string s;
        cell cells[80];
        platform_->read_cells(row, col, cells, count);
        for (int i = 0; i < count; ++i)
            s += static_cast<char>(cell_char(cells[i]));
        return s;
    }

    void put_rows(const char* const* rows, int n, int attr)
    {
        for (int r = 0; r < n; ++r) {
            cell cells[80];
            int len = static_cast<int>(std::string(rows[r]).size());
            for (int c = 0; c < len; ++c)
                cells[c] = make_cell(rows[r][c], attr);
            platform_->write_cells(r, 0, cells, len);
        }
    }

    e2e::pty term_;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    SCREEN* screen_ = nullptr;
    terminal_platform* platform_ = nullptr;
};

TEST_F(TerminalPlatform, WritesReachTheTerminalOnlyWhenTheProgramWaits)
{
    cell cells[3] = {make_cell('A', 0x07), make_cell(0xDB, 0x1E), make_cell(27, 0x70)};
    platform_->write_cells(5, 10, cells, 3);
    EXPECT_EQ(drain(), "");
    cell back[3];
    platform_->read_cells(5, 10, back, 3);
    EXPECT_EQ(back[1], cells[1]);
    EXPECT_FALSE(platform_->key_ready());
    std::string sent = drain();
    EXPECT_NE(sent.find("A"), std::string::npos);
    EXPECT_NE(sent.find("\u2588"), std::string::npos);  // the full block
    EXPECT_NE(sent.find("\u2190"), std::string::npos);  // code 27 as its arrow
    // Nothing changed, nothing sent.
    platform_->write_cells(5, 10, cells, 3);
    platform_->key_ready();
    EXPECT_EQ(drain(), "");
}

TEST_F(TerminalPlatform, ScrollUpMovesRowsOfTheRectangleAndBlanksTheNewOnes)
{
    const char* rows[] = {"0123456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst"};
    put_rows(rows, 4, 0x07);
    platform_->scroll_up(0, 2, 3, 5, 1, 0x70);
    EXPECT_EQ(row_chars(0, 0, 10), "01cdef6789");
    EXPECT_EQ(row_chars(1, 0, 10), "abCDEFghij");
    EXPECT_EQ(row_chars(2, 0, 10), "ABmnopGHIJ");
    EXPECT_EQ(row_chars(3, 0, 10), std::string("kl    qrst"));
    cell blank;
    platform_->read_cells(3, 2, &blank, 1);
    EXPECT_EQ(blank, make_cell(' ', 0x70));

    // 0 lines, or more than the rectangle holds, blank it all.
    platform_->scroll_up(0, 0, 1, 3, 0, 0x07);
    EXPECT_EQ(row_chars(0, 0, 6), "    ef");
    platform_->scroll_up(2, 0, 3, 1, 9, 0x07);
    EXPECT_EQ(row_chars(2, 0, 3), "  m");
    EXPECT_EQ(row_chars(3, 0, 3), "   ");
}

TEST_F(TerminalPlatform, ScrollUpOfTheWholeScreenKeepsToTheScreen)
{
    const char* rows[] = {"top"};
    put_rows(rows, 1, 0x07);
    cell last = make_cell('Z', 0x07);
    platform_->write_cells(24, 79, &last, 1);
    platform_->scroll_up(0, 0, 24, 79, 1, 0x07);
    EXPECT_EQ(row_chars(23, 79, 1), "Z");
    EXPECT_EQ(row_chars(24, 79, 1), " ");
    platform_->scroll_up(-3, -3, 40, 120, 0, 0x07);  // off-screen parts ignored
    EXPECT_EQ(row_chars(23, 79, 1), " ");
}

TEST_F(TerminalPlatform, KeysComeAsTheConsoleByteStream)
{
    type("a\033[1~\r");
    int got[4];
    for (int& g : got)
        g = platform_->read_byte();
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 71);
    EXPECT_EQ(got[3], 13);
    EXPECT_FALSE(platform_->key_ready());
}

TEST_F(TerminalPlatform, CtrlCIsF10AndEscAloneComesOnceTheDelayIsOver)
{
    type("\x03");
    EXPECT_EQ(platform_->read_byte(), 0);
    EXPECT_EQ(platform_->read_byte(), 68);
    type("\033");  // when the delay is over (its timing is the decoder's own test)
    EXPECT_EQ(platform_->read_byte(), 27);
    // Split, the parts within the delay: the key as if whole.
    type("\033[2");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    type("1~");
    EXPECT_EQ(platform_->read_byte(), 0);
    EXPECT_EQ(platform_->read_byte(), 68);
    EXPECT_FALSE(platform_->key_ready());
}

TEST_F(TerminalPlatform, ResizeSignalFitsTheScreenToTheNewSize)
{
    auto resize = [&](int rows, int cols) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(ioctl(term_.master(), TIOCSWINSZ, &ws), 0);
        // This process is not the terminal's: the signal is raised by hand.
        std::raise(SIGWINCH);
        platform_->key_ready();
    };
    resize(20, 60);
    EXPECT_EQ(LINES, 20);
    EXPECT_EQ(COLS, 60);
    EXPECT_NE(drain().find("too small"), std::string::npos);
    type("x");  // nobody can see what it would do
    EXPECT_FALSE(platform_->key_ready());
    type("uv");  // nor what keys read together would do
    EXPECT_FALSE(platform_->key_ready());
    EXPECT_FALSE(platform_->key_ready());

    const char* rows[] = {"kept"};
    put_rows(rows, 1, 0x07);
    resize(30, 100);
    EXPECT_EQ(LINES, 30);
    EXPECT_EQ(COLS, 100);
    EXPECT_NE(drain().find("kept"), std::string::npos);  // drawn again in full
    type("y");
    EXPECT_EQ(platform_->read_byte(), 'y');
}

// F10 (here Ctrl-C) at the size notice ends the run: the platform records it for the program's
// main loop, says at once that the wait is over, and reads no key after it.
TEST_F(TerminalPlatform, LeavingAtTheSizeNoticeEndsTheRunAndTheKeysAfterIt)
{
    struct winsize ws {};
    ws.ws_row = 20;
    ws.ws_col = 60;
    ASSERT_EQ(ioctl(term_.master(), TIOCSWINSZ, &ws), 0);
    std::raise(SIGWINCH);
    EXPECT_FALSE(platform_->key_ready());
    ASSERT_NE(drain().find("too small"), std::string::npos);
    EXPECT_EQ(screen_ending_pending(), nullptr) << "only a key there ends the run";
    type("x\x03yz");
    for (int i = 0; i < 50 && screen_ending_pending() == nullptr; ++i)
        platform_->key_ready();
    ASSERT_NE(screen_ending_pending(), nullptr);
    EXPECT_EQ(screen_ending_pending()->why, screen_ending::cause::left_at_notice);
    EXPECT_TRUE(platform_->key_ready());
    EXPECT_EQ(platform_->read_byte(), PLATFORM_INPUT_ENDED);
    EXPECT_EQ(platform_->read_byte(), PLATFORM_INPUT_ENDED);
}

TEST_F(TerminalPlatform, ClosedTerminalEndsInputForGood)
{
    type("x");
    EXPECT_EQ(platform_->read_byte(), 'x');
    term_.close_master();
    EXPECT_EQ(platform_->read_byte(), PLATFORM_INPUT_ENDED);
    EXPECT_TRUE(platform_->key_ready());  // says so at once, does not wait
    EXPECT_EQ(platform_->read_byte(), PLATFORM_INPUT_ENDED);
}

TEST_F(TerminalPlatform, RestoreTwiceIsHarmless)
{
    platform_->restore();
    platform_->restore();
    EXPECT_EQ(platform_->read_byte(), PLATFORM_INPUT_ENDED);
}

// A locale whose character set is ISO 8859-1, made for the test (LOCPATH).
class TerminalPlatformInLatin1 : public TerminalPlatform {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new e2e::temp_dir("latin1");
        const auto made = e2e::run_command({"localedef", "-i", "en_US", "-f", "ISO-8859-1", dir_->file(LATIN1)});
        ASSERT_EQ(made.status, 0) << made.err;
        ::setenv("LOCPATH", dir_->path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("LOCPATH");
        delete dir_;
        dir_ = nullptr;
    }
    const char* locale() const override { return LATIN1; }

    static constexpr const char* LATIN1 = "en_US.ISO-8859-1";
    static e2e::temp_dir* dir_;
};

e2e::temp_dir* TerminalPlatformInLatin1::dir_ = nullptr;

TEST_F(TerminalPlatformInLatin1, CharactersTheLocaleHoldsAreThemselvesAndTheRestStandIn)
{
    // é £ ½ in the locale's own bytes; ═ from the line-drawing set; ☺ and ⌂ have no stand-in.
    const struct {
        int code;
        std::vector<std::string> sent;
    } cases[] = {
        {0x82, {"\xE9"}}, {0x9C, {"\xA3"}}, {0xAB, {"\xBD"}}, {0xCD, {"\x1b(0", "q"}}, {0x01, {"?"}}, {0x7F, {"?"}},
    };
    int col = 10;
    for (const auto& c : cases) {
        const cell one = make_cell(c.code, 0x07);
        platform_->write_cells(5, col, &one, 1);
        col += 2;
        platform_->key_ready();
        const std::string sent = drain();
        for (const std::string& part : c.sent)
            EXPECT_NE(sent.find(part), std::string::npos) << std::hex << c.code << ": " << sent;
    }
}

}  // namespace
