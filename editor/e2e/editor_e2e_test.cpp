// pdefedit in a real terminal (tmux): a definition created with the keys a user types, the
// screen read back, the file's bytes compared.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/terminal/e2e/tmux_session.h"

using e2e::tmux_session;

namespace {

const std::string pdefedit = PDEFEDIT_PATH;

std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PdefeditTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmux_session::options o;
        o.env = {{"LC_ALL", "C.UTF-8"}};
        ASSERT_TRUE(s.start({"sh", "-c", "cd " + e2e::shell_quote(s.directory()) + " && exec " +
                                             e2e::shell_quote(pdefedit)},
                            o));
    }
    std::string row(int r)
    {
        const auto rows = s.rows();
        return r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : std::string();
    }
    // Characters from column `col` of row `r` (columns count characters, not bytes).
    std::string text_at(int r, int col, int count)
    {
        const std::u32string wide = widen(row(r));
        std::string out;
        for (int i = col; i < col + count && i < static_cast<int>(wide.size()); ++i) {
            out += narrow(wide[static_cast<size_t>(i)]);
        }
        return out;
    }
    void expect_at(int r, int col, const std::string& text)
    {
        EXPECT_EQ(text_at(r, col, static_cast<int>(widen(text).size())), text) << "row " << r << ", column " << col;
    }
    bool wait_at(int r, int col, const std::string& text)
    {
        return s.wait_for([&](const std::string&) { return text_at(r, col, static_cast<int>(widen(text).size())) == text; });
    }
    void type(const std::string& text, const char* then = "Enter")
    {
        s.send_literal(text);
        if (then != nullptr) {
            s.send_keys({then});
        }
    }

    static std::u32string widen(const std::string& s)
    {
        std::u32string out;
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t v = len == 1 ? c : c & (0x3F >> (len - 1));
            for (int k = 1; k < len && i + static_cast<size_t>(k) < s.size(); ++k) {
                v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
            }
            out += v;
            i += static_cast<size_t>(len);
        }
        return out;
    }
    static std::string narrow(char32_t c)
    {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    }

    tmux_session s;
};

TEST_F(PdefeditTerminal, CreatesTheLaserDefinition)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    expect_at(1, 28, "ORVANTINE PRINTER SETUP");
    expect_at(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN");
    expect_at(23, 4, "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV");
    expect_at(0, 0, "╔══");
    expect_at(24, 77, "══╝");

    type("LASER");
    ASSERT_TRUE(wait_at(3, 53, "DECIMAL MODE Page 1 of 4"));
    expect_at(7, 13, "Do you have a Daisy Wheel printer? :_");
    expect_at(12, 13, "Printer name? :____________________");
    type("y");
    type("LASER");
    ASSERT_TRUE(wait_at(3, 53, "DECIMAL MODE Page 2 of 4"));
    expect_at(5, 3, "Attribute        On Codes                     Off Codes");
    expect_at(7, 3, "BOLD            :___ ___ ___ ___ ___ ___ ___");
    expect_at(7, 49, "___ ___ ___ ___ ___ ___ ___");
    expect_at(19, 3, "PRINT TERMINATE :___");
    type("27");
    type("69", "F10");
    ASSERT_TRUE(wait_at(12, 10, "Do you want to save the changes? (Y/N) :_"));
    type("y");
    ASSERT_TRUE(wait_at(16, 10, "Do you want to quit? (Y/N) :_"));
    type("y");
    ASSERT_EQ(s.wait_for_exit(), 0);

    std::vector<unsigned char> expected = {'*', 'L', 'A', 'S', 'E', 'R', 0xFF, 0x0A, 0x1B, 0x45};
    for (int g = 1; g < 47; ++g) {
        expected.push_back(0xFF);
        expected.push_back(0x0A);
    }
    EXPECT_EQ(file_bytes(s.directory() + "/LASER.prt"), expected);
    EXPECT_EQ(s.modes_after(), s.modes_before()) << "terminal given back as found";
}

TEST_F(PdefeditTerminal, F10AtTheNamePromptEndsWithStatusZero)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    s.send_keys({"F10"});
    ASSERT_EQ(s.wait_for_exit(), 0);
}

// The program in the pane: the child of the pane's shell.
int program_pid(tmux_session& s)
{
    const std::string shell = s.pane_format("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    children >> pid;
    return pid;
}

class PdefeditSignal : public PdefeditTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(PdefeditSignal, LeavesNoUnsavedNewFileAndWithoutChangesNoRecoveryFile)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("SIGNAL");
    ASSERT_TRUE(wait_at(3, 53, "DECIMAL MODE Page 1 of 4"));
    ASSERT_TRUE(std::ifstream(s.directory() + "/SIGNAL.prt").good()) << "created on opening";
    const int pid = program_pid(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + GetParam());
    EXPECT_FALSE(std::ifstream(s.directory() + "/SIGNAL.prt").good());
    EXPECT_FALSE(std::ifstream(s.directory() + "/SIGNAL.prt.sav").good());
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Signals, PdefeditSignal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT));

std::vector<unsigned char> definition(const std::string& head, const std::vector<std::vector<unsigned char>>& groups)
{
    std::vector<unsigned char> b(head.begin(), head.end());
    for (size_t g = 0; g < 47; ++g) {
        b.push_back(0xFF);
        b.push_back(0x0A);
        if (g < groups.size()) {
            b.insert(b.end(), groups[g].begin(), groups[g].end());
        }
    }
    return b;
}

void write_file(const std::string& path, const std::vector<unsigned char>& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
}

struct signal_case {
    int signal;
    bool recovery;  // SIGQUIT asks to stop at once
};

class PdefeditSignalWithChanges : public PdefeditTerminal, public ::testing::WithParamInterface<signal_case> {};

TEST_P(PdefeditSignalWithChanges, WritesTheUnsavedChangesBesideTheFile)
{
    const std::string laser = s.directory() + "/LASER.prt";
    const auto old = definition("*LASER", {{27, 69}});
    write_file(laser, old);
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("LASER");
    ASSERT_TRUE(wait_at(3, 53, "DECIMAL MODE Page 1 of 4"));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_at(7, 3, "BOLD            :27_ 69_"));
    s.send_literal("28");
    ASSERT_TRUE(wait_at(7, 3, "BOLD            :28_ 69_"));
    const int pid = program_pid(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + GetParam().signal);
    EXPECT_EQ(file_bytes(laser), old) << "the file itself is not touched";
    if (GetParam().recovery) {
        EXPECT_EQ(file_bytes(laser + ".sav"), definition("*LASER", {{28, 69}}));
        EXPECT_TRUE(s.wait_for_text("pdefedit: unsaved changes written to LASER.prt.sav"))
            << "said on the terminal given back";
    } else {
        EXPECT_FALSE(std::ifstream(laser + ".sav").good());
    }
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Signals, PdefeditSignalWithChanges,
                         ::testing::Values(signal_case{SIGHUP, true}, signal_case{SIGTERM, true},
                                           signal_case{SIGQUIT, false}),
                         [](const ::testing::TestParamInfo<signal_case>& info) {
                             return std::string(sigabbrev_np(info.param.signal));
                         });

TEST_F(PdefeditTerminal, RecoveryFileOfAnEarlierRunIsToldAtOpening)
{
    write_file(s.directory() + "/LASER.prt", definition("*LASER", {{27, 69}}));
    write_file(s.directory() + "/LASER.prt.sav", definition("*LASER", {{28, 69}}));
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("LASER");
    ASSERT_TRUE(wait_at(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(wait_at(3, 53, "DECIMAL MODE Page 1 of 4")) << "the editing goes on";
    s.send_keys({"F10"});
    ASSERT_TRUE(wait_at(12, 10, "Do you want to save the changes? (Y/N) :_"));
    type("n");
    type("y");
    ASSERT_EQ(s.wait_for_exit(), 0);
}

}  // namespace
