// pdefedit in a real terminal (tmux): a definition created with the keys a user types, the
// screen read back, the file's bytes compared.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/text.h"
#include "testing/definitions.h"
#include "testing/tmux_session.h"

using e2e::definition;
using e2e::run_command;
using e2e::tmux_session;

namespace {

// The path comes from the build as a macro, so the tests run the program just built and not one
// found on PATH.
const std::string pdefedit = PDEFEDIT_PATH;

// The editor's screen in a tmux pane, read back by position.
class PdefeditScreen : public ::testing::Test {
protected:
    // Read by start, so a derived fixture chooses its terminal by overriding this and need not
    // repeat the start.
    virtual const char* term() const { return "xterm-256color"; }

    // `command` run by sh in the session's directory, with no core files.
    void start(const std::string& command, const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        tmux_session::options o;
        o.term = term();
        o.width = width;
        o.height = height;
        o.env = {{"LC_ALL", "C.UTF-8"}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        ASSERT_TRUE(
            s.start({"sh", "-c", "cd " + e2e::shell_quote(s.directory()) + " && ulimit -c 0 && " + command}, o));
    }
    // The row as the terminal shows it, line-drawing characters as their glyphs.
    std::string shown_row(int r)
    {
        const auto rows = s.styled_rows();
        std::string out;
        if (r < static_cast<int>(rows.size())) {
            for (const auto& cell : rows[static_cast<size_t>(r)]) {
                out += cell.text;
            }
        }
        return out;
    }
    // Row `r` of the editor's screen, which stands on the terminal's row r - view_top.
    std::string row(int r)
    {
        const auto rows = s.rows();
        r -= view_top;
        return r >= 0 && r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : std::string();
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
        return s.wait_for(
            [&](const std::string&) { return text_at(r, col, static_cast<int>(widen(text).size())) == text; });
    }
    // Page `n` of the definition's four is shown.
    bool wait_for_page(int n) { return wait_at(3, 53, "DECIMAL MODE Page " + std::to_string(n) + " of 4"); }
    // The save question that leaving the pages asks is answered, then the quit question.
    ::testing::AssertionResult answer_save_then_quit(const char* save, const char* quit)
    {
        if (!wait_at(12, 10, "Do you want to save the changes? (Y/N) :_"))
            return ::testing::AssertionFailure() << "no save question:\n" << s.capture();
        type(save);
        if (!wait_at(16, 10, "Do you want to quit? (Y/N) :_"))
            return ::testing::AssertionFailure() << "no quit question:\n" << s.capture();
        type(quit);
        return ::testing::AssertionSuccess();
    }
    void type(const std::string& text, const char* then = "Enter")
    {
        s.send_literal(text);
        if (then != nullptr) {
            s.send_keys({then});
        }
    }

    // Bytes as a terminal writes them: each part one write, a little after the one before (well
    // within the Esc delay, as the parts of one sequence come over a slow link).
    void send_writes(const std::vector<std::string>& parts)
    {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                // Keeps the parts from arriving in one read, which would leave the split untested.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::vector<std::string> args = {"-H"};
            // Unsigned, so that a byte such as 0x82 becomes "82"; a signed char would be extended
            // and print as "ffffff82", cut to fit the buffer.
            for (const unsigned char c : parts[i]) {
                // Two digits and the terminating null fit; send-keys -H takes each byte as one
                // hexadecimal argument, so ESC is sent as "1b".
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", c);
                args.push_back(hex);
            }
            s.send_keys(args);
        }
    }
    bool wait_for_cursor_row(int r)
    {
        // tmux counts cursor_y from 0, as the rows are counted here.
        return s.wait_for([&](const std::string&) { return s.pane_format("#{cursor_y}") == std::to_string(r); });
    }

    // The characters of a row; a byte that is no UTF-8 stands for itself.
    static std::u32string widen(const std::string& s)
    {
        std::u32string out;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        for (size_t i = 0; i < s.size();) {
            char32_t c = p[i];
            const size_t len = host_utf8_decode(p + i, s.size() - i, c);
            out += c;
            i += len == 0 ? 1 : len;
        }
        return out;
    }
    static std::string narrow(char32_t c)
    {
        std::string out;
        host_utf8_append(out, c);
        return out;
    }

    tmux_session s;
    int width = 80;
    int height = 25;
    int view_top = 0;  // the editor's row on the terminal's first row
};

class PdefeditTerminal : public PdefeditScreen {
protected:
    void SetUp() override { start_editor(""); }
    // Starts pdefedit in the session's directory, with `argument` when it is not empty.
    void start_editor(const std::string& argument)
    {
        // exec puts the editor in the place of sh, so program_pid is the editor itself, a signal
        // sent there reaches it, and the exit status seen is its own.
        std::string command = "exec " + e2e::shell_quote(pdefedit);
        if (!argument.empty()) {
            command += " " + e2e::shell_quote(argument);
        }
        start(command);
    }
    // LASER.prt on disk with bold on ESC E (27 69), opened, and its first code changed to 28
    // but not saved.
    void change_laser_unsaved()
    {
        // Written while the editor waits at its prompt: the file has to be there before the name
        // is typed. An ASSERT that fails in here leaves only this method, so the callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(e2e::write_bytes(s.directory() + "/LASER.prt", definition("*LASER", {{27, 69}})));
        ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
        type("LASER");
        ASSERT_TRUE(wait_for_page(1));
        s.send_keys({"PgDn"});
        ASSERT_TRUE(wait_at(7, 3, "BOLD            :27_ 69_"));
        // Typed without Enter. The wait after it makes sure the editor has taken in the change
        // before a test sends a signal or resizes.
        s.send_literal("28");
        ASSERT_TRUE(wait_at(7, 3, "BOLD            :28_ 69_"));
    }
};

// Goes through the whole life of a new file: name, both fields of page 1, two codes on page 2,
// then save and quit. The layout checks pin the positions that other tests rely on.
TEST_F(PdefeditTerminal, CreatesTheLaserDefinition)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    expect_at(1, 28, "ORVANTINE PRINTER SETUP");
    expect_at(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN");
    expect_at(23, 4, "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV");
    expect_at(0, 0, "╔══");
    expect_at(24, 77, "══╝");

    type("LASER");
    ASSERT_TRUE(wait_for_page(1));
    expect_at(7, 13, "Do you have a Daisy Wheel printer? :_");
    expect_at(12, 13, "Printer name? :____________________");
    // This answer is what puts * before the name in the saved file; the files saved without it
    // start with #.
    type("y");
    // Enter in the last field of page 1 moves on to page 2, so no PgDn is needed.
    type("LASER");
    ASSERT_TRUE(wait_for_page(2));
    expect_at(5, 3, "Attribute        On Codes                     Off Codes");
    expect_at(7, 3, "BOLD            :___ ___ ___ ___ ___ ___ ___");
    expect_at(7, 49, "___ ___ ___ ___ ___ ___ ___");
    expect_at(19, 3, "PRINT TERMINATE :___");
    // Codes are typed in decimal: 27 and 69 are the bytes 0x1B and 0x45 compared below. Enter
    // moves to the next code, and F10 leaves straight from the second.
    type("27");
    type("69", "F10");
    ASSERT_TRUE(answer_save_then_quit("y", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);

    EXPECT_EQ(e2e::read_bytes(s.directory() + "/LASER.prt"), definition("*LASER", {{0x1B, 0x45}}));
    EXPECT_EQ(s.modes_after(), s.modes_before()) << "terminal given back as found";
}

TEST_F(PdefeditTerminal, F10AtTheNamePromptEndsWithStatusZero)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    s.send_keys({"F10"});
    ASSERT_EQ(s.wait_for_exit(), 0);
}

TEST_F(PdefeditTerminal, CtrlCAtTheNamePromptEndsWithStatusZero)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    // No file is open at the prompt, so neither the save nor the quit question comes before the
    // end.
    s.send_keys({"C-c"});
    ASSERT_EQ(s.wait_for_exit(), 0);
}

TEST_F(PdefeditTerminal, CtrlCOnAPageAsksTheSaveQuestionAsF10Does)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("CTRLC");
    ASSERT_TRUE(wait_for_page(1));
    s.send_keys({"C-c"});
    ASSERT_TRUE(answer_save_then_quit("n", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
    // The file is created when it is opened, so its absence shows that it was removed again and
    // not merely left unwritten.
    EXPECT_FALSE(std::ifstream(s.directory() + "/CTRLC.prt").good()) << "a new file left unsaved";
}

// The parts of one sequence come further apart than a local terminal sends them, and a test
// machine under load may take long to pass them on: the Esc delay is set long, as a user on a
// slow link sets it, so that only the decoding is tested here, not the machine's timing.
class PdefeditSlowLink : public PdefeditTerminal {
protected:
    // The delay is in milliseconds: 1000 against the 10 that send_writes leaves between two parts.
    void SetUp() override { start("exec " + e2e::shell_quote(pdefedit), {{"ESCDELAY", "1000"}}); }
};

// A sequence given up halfway would leave its remaining characters as typed text. The name field
// shows it: after five foreign sequences and one split key it must hold LASER and nothing else.
TEST_F(PdefeditSlowLink, SequencesSplitAcrossWritesTypeNothingIntoAField)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    // Split in the middle of a number, so the decoder has to keep what it has read of a parameter
    // across two reads.
    send_writes({"\033[<0;1", "0;10M"});    // a mouse report
    send_writes({"\033[12;", "99z"});       // a sequence no key sends
    send_writes({"\033]0;ti", "tle\007"});  // a window title
    send_writes({"\033[M", " #("});         // an X10 mouse report
    send_writes({"\033O1", "2;5P"});        // SS3 with parameters
    // After the X the cursor stands behind the name. Left puts it on the X and R takes the X's
    // place, which makes LASER.
    type("LASEX", nullptr);
    send_writes({"\033[", "D"});  // Left, split after its introducer
    type("R", nullptr);
    ASSERT_TRUE(wait_at(8, 39, "LASER_______________"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(wait_for_page(1));
    // The name reached the disk as shown, so nothing invisible was typed into it either.
    EXPECT_TRUE(std::ifstream(s.directory() + "/LASER.prt").good());
}

// rxvt-unicode's keypad with NumLock off, in application mode: Esc O and a letter, most of them
// missing from its terminfo entry.
class PdefeditRxvt : public PdefeditSlowLink {
protected:
    // Enough to change the terminal: start, called from the inherited SetUp, asks for it through
    // the virtual method.
    const char* term() const override { return "rxvt-unicode-256color"; }
    // Sends the raw bytes in one write, as a tmux key name would be translated by tmux itself.
    void keypad(char letter) { send_writes({std::string("\033O") + letter}); }
};

TEST_F(PdefeditRxvt, KeypadEditsTheNameAndMovesThroughThePages)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    // Traced through the field: Left goes onto the C and Del removes it, leaving AB. Left goes
    // onto the B, and after Ins the X is put before it, which makes AXB. Right and Enter then
    // accept the name.
    type("ABC", nullptr);
    keypad('t');  // Left
    keypad('n');  // Del
    ASSERT_TRUE(wait_at(8, 39, "AB__"));
    keypad('t');  // Left
    keypad('p');  // Ins: insert from now on
    type("X", nullptr);
    ASSERT_TRUE(wait_at(8, 39, "AXB_"));
    keypad('v');  // Right
    keypad('M');  // Enter
    ASSERT_TRUE(wait_for_page(1));
    EXPECT_TRUE(std::ifstream(s.directory() + "/AXB.prt").good());
    // The moves below are judged by the cursor's row, so the start on the first field is made sure
    // of here.
    ASSERT_TRUE(wait_for_cursor_row(7));
    // Between the page's two fields, the first on row 7 and the last on row 12.
    const struct {
        char letter;
        const char* key;
        int row;
    } moves[] = {{'r', "Down", 12}, {'x', "Up", 7}, {'q', "End", 12}, {'w', "Home", 7}};
    // The order matters, since each key starts where the one before left the cursor: 7 to 12, back
    // to 7, to 12, and back to 7. A key that did nothing would leave the wrong row.
    for (const auto& m : moves) {
        keypad(m.letter);
        EXPECT_TRUE(wait_for_cursor_row(m.row)) << m.key;
    }
    keypad('s');  // PgDn
    EXPECT_TRUE(wait_for_page(2));
    keypad('y');  // PgUp
    EXPECT_TRUE(wait_for_page(1));
}

class PdefeditWithFile : public PdefeditTerminal {
protected:
    // Everything has to be on disk before the start, because a file named on the command line is
    // opened at once.
    void SetUp() override
    {
        const std::string dir = s.directory() + "/a-directory-with-a-long-name";
        // The directories are made one by one, as mkdir does not create missing parents.
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir + "/definitions").c_str(), 0755), 0);
        epsonfx = e2e::read_bytes(std::string(PRINTERS_BUILD_DIR) + "/epsonfx.prt");
        ASSERT_FALSE(epsonfx.empty());
        ASSERT_TRUE(e2e::write_bytes(s.directory() + "/" + path, epsonfx));
        start_editor(path);
    }
    // Relative to the session's directory, where start changes to before it runs the editor. At 52
    // characters it is longer than the 20 that the name prompt has room for.
    const std::string path = "a-directory-with-a-long-name/definitions/EPSONFX.PRT";
    // The bytes as they were before the editor ran, kept for the comparison after the save.
    e2e::bytes epsonfx;
};

TEST_F(PdefeditWithFile, OpensALongPathAtOnceAndThenAsksForTheNextFile)
{
    ASSERT_TRUE(wait_for_page(1));
    expect_at(7, 13, "Do you have a Daisy Wheel printer? :N");
    expect_at(12, 13, "Printer name? :EPSON FX 9-PIN______");
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_for_page(2));
    expect_at(7, 3, "BOLD            :27_ 69_ ___");
    expect_at(7, 49, "27_ 70_ ___");
    expect_at(8, 3, "UNDERLINE       :27_ 45_ 49_ ___");
    s.send_keys({"F10"});
    // Saved although nothing was changed, so that reading and writing again is tested. The n to
    // the second question brings the name prompt back instead of ending the run.
    ASSERT_TRUE(answer_save_then_quit("y", "n"));
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    s.send_keys({"F10"});
    ASSERT_EQ(s.wait_for_exit(), 0);
    EXPECT_EQ(e2e::read_bytes(s.directory() + "/" + path), epsonfx) << "saved unchanged";
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

// A new file at a long path, and the program ended by a signal: the file this run created goes,
// by its whole name (not one cut to a short buffer, which could name another file or none).
class PdefeditNewLongPath : public PdefeditTerminal {
protected:
    void SetUp() override
    {
        // Only the directory is made; the editor creates the file, which is the condition for
        // removing it again at the end.
        ASSERT_EQ(::mkdir((s.directory() + "/a-directory-with-a-long-name").c_str(), 0755), 0);
        start_editor("a-directory-with-a-long-name/NEW");
    }
};

TEST_F(PdefeditNewLongPath, SignalRemovesTheFileThisRunCreated)
{
    ASSERT_TRUE(wait_for_page(1));
    const std::string created = s.directory() + "/a-directory-with-a-long-name/NEW.prt";
    // Without this the last check could pass for a file that never existed.
    ASSERT_TRUE(std::ifstream(created).good()) << "created on opening";
    ASSERT_EQ(::kill(s.program_pid(), SIGTERM), 0);
    // The shell's way to report an end by a signal: for SIGTERM, 128 + 15 = 143.
    ASSERT_EQ(s.wait_for_exit(), 128 + SIGTERM);
    EXPECT_FALSE(std::ifstream(created).good());
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

// ---- The commands that need no terminal ---------------------------------------------------------

TEST(PdefeditCommandLine, HelpVersionAndUnknownOptions)
{
    const auto help = run_command({pdefedit, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 looks for the text at the very start and nowhere else.
    EXPECT_EQ(help.out.rfind("Usage: pdefedit [FILE]\n", 0), 0u) << help.out;
    for (const char* option :
         {"--dump FILE.prt", "--load TEXT FILE.prt", "--check FILE.prt...", "--help", "--version"}) {
        // The newline and two spaces tie the match to the start of an option line, so a usage line
        // with the same form does not count.
        EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
    EXPECT_NE(help.out.find("\n    pdefedit --dump "), std::string::npos);

    const auto version = run_command({pdefedit, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pdefedit (ORVANTINE PRINTER SETUP) 1.0\n");

    const auto unknown = run_command({pdefedit, "--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    // Faults go to standard error alone, so that output sent to a file is not mixed with them.
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "pdefedit: unknown option '--frobnicate' (see 'pdefedit --help')\n");

    const auto extra = run_command({pdefedit, "A.PRT", "B.PRT"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err, "pdefedit: one file is edited at a time (see 'pdefedit --help')\n");
}

TEST(PdefeditCommandLine, CheckReportsTheLoadMessagesOfEachFile)
{
    const e2e::temp_dir tmp("pdefedit-check");
    const std::string dir = tmp.path();
    const std::string good = std::string(PRINTERS_BUILD_DIR) + "/hppcl5.prt";
    const std::string long_name = dir + "/LONG.PRT";
    // A name of 22 characters, and 8 codes in the fourth group.
    ASSERT_TRUE(
        e2e::write_bytes(long_name, definition("#ABCDEFGHIJKLMNOPQRSTUV", {{}, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8}})));

    // A definition without messages prints nothing at all, which lets a script go by the output as
    // well as by the status.
    const auto clean = run_command({pdefedit, "--check", good});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out + clean.err, "");

    // The good file comes first and the missing one last: the run has to go on after the messages
    // of the second to reach the third, and one status covers all of them.
    const auto damaged = run_command({pdefedit, "--check", good, long_name, dir + "/MISSING.PRT"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "");
    // Each message is led by the path as it was given. The good file adds no line, and the 4 at
    // the end is the fourth group, counted from 1.
    EXPECT_EQ(damaged.err, long_name + ": LINE LENGTH ERROR ON LINE 0\n" + long_name +
                               ": LINE LENGTH ERROR ON LINE 0\n" + long_name +
                               ": MAXIMUM CODES PER ATTRIBUTE ERROR 4\n" + dir +
                               "/MISSING.PRT: cannot be read: No such file or directory\n");
}

TEST(PdefeditCommandLine, LoadReadsStandardInputAndNeedsNoTerminal)
{
    const e2e::temp_dir tmp("pdefedit-load");
    const std::string dir = tmp.path();
    const std::string text = std::string(PRINTERS_SOURCE_DIR) + "/plain.prt.txt";
    // No terminal at all: standard input is the text, output and error are pipes.
    const auto r = run_command({"sh", "-c",
                                e2e::shell_quote(pdefedit) + " --load - " + e2e::shell_quote(dir + "/PLAIN.PRT") +
                                    " < " + e2e::shell_quote(text)});
    EXPECT_EQ(r.status, 0) << r.err;
    // The result is compared with the definition that the build made from the same text, byte for
    // byte.
    EXPECT_EQ(e2e::read_bytes(dir + "/PLAIN.PRT"), e2e::read_bytes(std::string(PRINTERS_BUILD_DIR) + "/plain.prt"));
}

// The first child of a process, 0 if it has none.
int child_of(const std::string& pid)
{
    // The kernel lists the children separated by spaces, and the first is read. When the list is
    // empty or the process is gone, the 0 set beforehand stays.
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    int child = 0;
    children >> child;
    return child;
}

// The state letter of /proc/PID/stat: R, S, T (stopped) and so on.
char process_state(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold a space or a parenthesis, so the last one
    // counts. In "123 (pdefedit) T 1" the state is two places after it. A process that is gone
    // gives '?'.
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() ? line[after_name + 2] : '?';
}

// A sanitizer's own report of a fault signal sent from outside would stand in for the end by it.
std::pair<std::string, std::string> fault_signals_left_to_the_program()
{
    const char* before = std::getenv("ASAN_OPTIONS");
    // Options already set in the environment are kept in front, so that a setting of the test run
    // is not lost.
    std::string options = before != nullptr && *before != '\0' ? std::string(before) + ":" : std::string();
    return {"ASAN_OPTIONS", options + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"};
}

struct signal_case {
    // The number sent with kill; for a case that ends the run it also gives the expected status.
    int sig;
    bool ends;  // else ignored: the run goes on
};

// SIGKILL and SIGSTOP are missing because a process cannot catch them. SIGRTMIN and SIGRTMAX are
// found out at run time with glibc, so the table cannot be constexpr. SIGPIPE is the one entry
// that the editor has to survive.
const signal_case signal_cases[] = {
    {SIGHUP, true},  {SIGINT, true},    {SIGQUIT, true}, {SIGILL, true},   {SIGTRAP, true},   {SIGABRT, true},
    {SIGBUS, true},  {SIGFPE, true},    {SIGSEGV, true}, {SIGUSR1, true},  {SIGUSR2, true},   {SIGALRM, true},
    {SIGTERM, true}, {SIGSTKFLT, true}, {SIGXCPU, true}, {SIGXFSZ, true},  {SIGVTALRM, true}, {SIGPROF, true},
    {SIGIO, true},   {SIGPWR, true},    {SIGSYS, true},  {SIGRTMIN, true}, {SIGRTMAX, true},  {SIGPIPE, false},
};

class PdefeditSignal : public PdefeditScreen, public ::testing::WithParamInterface<signal_case> {
protected:
    // exec again, so that the signal goes to the editor and not to a shell around it.
    void SetUp() override { start("exec " + e2e::shell_quote(pdefedit), {fault_signals_left_to_the_program()}); }
};

TEST_P(PdefeditSignal, GivesTheTerminalBackAndLeavesNoUnsavedNewFile)
{
    const signal_case c = GetParam();
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("SIGNAL");
    ASSERT_TRUE(wait_for_page(1));
    const std::string created = s.directory() + "/SIGNAL.prt";
    // The new file has to exist before the signal is sent, as its removal is what is tested.
    ASSERT_TRUE(std::ifstream(created).good()) << "created on opening";
    const int pid = s.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.sig), 0);

    if (!c.ends) {
        // Still editing: F10 leaves the pages, and the new file goes unsaved.
        s.send_keys({"F10"});
        ASSERT_TRUE(answer_save_then_quit("n", "y"));
        EXPECT_EQ(s.wait_for_exit(), 0);
    } else {
        // Above 128 only when the signal itself ended the process; an editor that caught it and
        // then called exit would give a status of its own.
        EXPECT_EQ(s.wait_for_exit(), 128 + c.sig) << "ended by the signal itself";
    }
    EXPECT_FALSE(std::ifstream(created).good());
    // Nothing was typed into a field, so there is nothing to recover. The unsaved case with
    // changes has its own test below.
    EXPECT_FALSE(std::ifstream(created + ".sav").good()) << "no recovery file without changes";
    // The states of the pane below are read only once this text is on the screen, when the editor
    // is no longer writing.
    ASSERT_TRUE(s.wait_for_text("__PROGRAM_ENDED__"));
    EXPECT_EQ(s.modes_after(), s.modes_before()) << "line mode and echo back";
    // The main screen is shown again, the cursor is visible, and the cursor keys are back in their
    // normal mode.
    EXPECT_EQ(s.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(s.pane_format("#{cursor_flag}"), "1");
    EXPECT_EQ(s.pane_format("#{keypad_cursor_flag}"), "0");
}

// The signal's name ends the test's name, so a failure tells which signal it was.
INSTANTIATE_TEST_SUITE_P(Signals, PdefeditSignal, ::testing::ValuesIn(signal_cases),
                         [](const auto& info) { return e2e::signal_name(info.param.sig); });

TEST_F(PdefeditTerminal, StopFromOutsideAndContinueDrawTheWholeScreenAgain)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("STOPPED");
    ASSERT_TRUE(wait_for_page(1));
    // The complete screen, kept to be compared after the continue.
    const std::vector<std::string> before = s.rows();
    const int pid = s.program_pid();
    ASSERT_GT(pid, 0);

    // SIGSTOP cannot be caught, so the editor has no chance to prepare the screen; it can act only
    // when it is continued.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // kill returns before the process has necessarily stopped. Without the wait the editor might
    // still be running when its screen is overwritten.
    ASSERT_TRUE(s.wait_for([&](const std::string&) { return process_state(pid) == 'T'; }));
    // While it is stopped, something else writes over its screen.
    std::ofstream(s.pane_format("#{pane_tty}")) << "\x1b[2J\x1b[Hsomething else" << std::flush;
    // Makes sure the damage is on the screen, or the comparison below could succeed on the old
    // contents.
    ASSERT_TRUE(s.wait_for_text("something else"));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // All rows must match, so redrawing just what the editor itself had changed would not be
    // enough.
    EXPECT_TRUE(s.wait_for([&](const std::string&) { return s.rows() == before; })) << s.capture();
    s.send_keys({"F10"});
    ASSERT_TRUE(answer_save_then_quit("y", "y"));
    EXPECT_EQ(s.wait_for_exit(), 0);
    EXPECT_TRUE(std::ifstream(s.directory() + "/STOPPED.prt").good());
}

// The editor started from an interactive shell with job control, as a user starts it.
class PdefeditInAShell : public PdefeditScreen {
protected:
    void SetUp() override
    {
        // The shell replaces the sh of start, so program_pid is the interactive shell and the
        // editor is its child. The prompt gets a text of its own that the tests can look for.
        start("PS1='READY$ ' && export PS1 && exec sh -i");
        ASSERT_TRUE(s.wait_for_text("READY$"));
        // Returns as soon as the command is typed; the tests wait for the editor's own prompt.
        type(e2e::shell_quote(pdefedit));
    }
    // The editor, the interactive shell's child.
    int editor_pid() { return child_of(std::to_string(s.program_pid())); }
    // The shell's prompt on the last line that holds anything.
    bool prompt_is_back()
    {
        // Finds the last line that is not blank and looks at how it starts. In "a\nREADY$ \n" the
        // last visible character is at 7, the newline before it at 1, and the comparison starts at
        // 2. An older prompt further up does not count.
        return s.wait_for([](const std::string& screen) {
            const std::size_t end = screen.find_last_not_of(" \n");
            if (end == std::string::npos)
                return false;
            // A single line has no newline before it, so its start is 0.
            const std::size_t start = screen.rfind('\n', end);
            return screen.compare(start == std::string::npos ? 0 : start + 1, 6, "READY$") == 0;
        });
    }
    // Brought back with fg, the editor shows the screen it was stopped on and goes on where it
    // was: Enter opens the file named, and F10 leaves it unsaved.
    void fg_goes_on_from(const std::vector<std::string>& before)
    {
        type("fg");
        // An EXPECT, so that the editor is still brought to an end when the screen differs.
        EXPECT_TRUE(s.wait_for([&](const std::string&) { return s.rows() == before; })) << s.capture();
        // The name typed before the stop has to be in the field still, since nothing is typed
        // again here.
        s.send_keys({"Enter"});
        ASSERT_TRUE(wait_for_page(1));
        s.send_keys({"F10"});
        ASSERT_TRUE(answer_save_then_quit("n", "y"));
    }
};

// The parameter is true for Ctrl-Z typed at the terminal and false for SIGTSTP sent from outside.
class PdefeditSuspended : public PdefeditInAShell, public ::testing::WithParamInterface<bool> {};

TEST_P(PdefeditSuspended, SuspendGivesTheShellASaneTerminalAndFgDrawsEverythingAgain)
{
    const bool by_key = GetParam();
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    // Left without Enter, so the stop comes in the middle of an edit and no file has been opened
    // yet.
    type("SUSPEND", nullptr);
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :SUSPEND"));
    const std::vector<std::string> before = s.rows();

    if (by_key) {
        s.send_keys({"C-z"});
    } else {
        const int pid = editor_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    }
    // The shell's own report of the job, which comes after the editor has stopped.
    ASSERT_TRUE(s.wait_for_text("Stopped"));
    ASSERT_TRUE(prompt_is_back()) << s.capture();
    // The same state as after an end: the main screen, a visible cursor and normal cursor keys, so
    // that the shell can be used meanwhile.
    EXPECT_EQ(s.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(s.pane_format("#{cursor_flag}"), "1");
    EXPECT_EQ(s.pane_format("#{keypad_cursor_flag}"), "0");
    type("stty -g > modes.stopped");
    // The shell creates the file before stty writes to it, so a file that exists may still be
    // empty; the wait is for a whole line.
    ASSERT_TRUE(s.wait_for([&](const std::string&) {
        std::ifstream in(s.directory() + "/modes.stopped");
        std::string line;
        return std::getline(in, line) && !line.empty();
    }));
    EXPECT_EQ(e2e::read_file(s.directory() + "/modes.stopped"), s.modes_before())
        << "the shell's terminal as it was before the editor started";

    ASSERT_NO_FATAL_FAILURE(fg_goes_on_from(before));
    ASSERT_TRUE(s.wait_for_text("READY$"));
    // The file that fg_goes_on_from opened was left unsaved and so must be gone.
    EXPECT_FALSE(std::ifstream(s.directory() + "/SUSPEND.prt").good());
}

INSTANTIATE_TEST_SUITE_P(Suspend, PdefeditSuspended, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "CtrlZ" : "SigtstpFromOutside"); });

TEST_F(PdefeditInAShell, InTheBackgroundItLeavesTheKeysToTheShellUntilFg)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("BACKGROUND", nullptr);
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :BACKGROUND"));
    const std::vector<std::string> before = s.rows();
    // Stopped first, because bg acts on a stopped job.
    s.send_keys({"C-z"});
    ASSERT_TRUE(s.wait_for_text("Stopped"));
    ASSERT_TRUE(prompt_is_back());
    type("bg");
    ASSERT_TRUE(prompt_is_back());
    // What is typed now is the shell's, line after line.
    for (int n = 1; n <= 8; ++n) {
        // The typed line shows the sum unworked, so only the shell's output holds the product: for
        // 3 the screen has to show 21. Finding it proves that the shell got the whole line and ran
        // it, with no key lost to the editor.
        type("echo \"typed for the shell: $((" + std::to_string(n) + " * 7))\"");
        ASSERT_TRUE(s.wait_for_text("typed for the shell: " + std::to_string(n * 7) + "\n"));
        ASSERT_TRUE(prompt_is_back());
    }
    // A read from the terminal can fail in the background. The editor must not take that for the
    // end of its input, which it would report in these words.
    EXPECT_EQ(s.capture().find("input has ended"), std::string::npos) << s.capture();

    ASSERT_NO_FATAL_FAILURE(fg_goes_on_from(before));
    // Waits until the editor has ended, so the file is looked for only after the clean-up.
    ASSERT_TRUE(prompt_is_back());
    EXPECT_FALSE(std::ifstream(s.directory() + "/BACKGROUND.prt").good());
}

// The window closed under a shell, as a user closes it: the terminal goes, bash gets its hangup
// and passes SIGHUP on to the editor, whose input has ended a moment before. Whichever the editor
// meets first, the changes reach the recovery file whole and standard error says so. The two
// race, so it runs a few times.
class PdefeditInAClosedWindow : public PdefeditScreen, public ::testing::WithParamInterface<int> {};

TEST_P(PdefeditInAClosedWindow, ChangesGoWholeToTheRecoveryFileAndAreTold)
{
    const std::string epson = s.directory() + "/epsonfx.prt";
    const e2e::bytes original = e2e::read_bytes(std::string(PRINTERS_BUILD_DIR) + "/epsonfx.prt");
    ASSERT_TRUE(e2e::write_bytes(epson, original));
    start("PS1='READY$ ' && export PS1 && exec bash --norc --noprofile -i");
    ASSERT_TRUE(s.wait_for_text("READY$"));
    type(e2e::shell_quote(pdefedit) + " epsonfx.prt 2>errors");
    ASSERT_TRUE(wait_for_page(1));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_at(7, 3, "BOLD            :27_ 69_"));
    s.send_literal("5");
    ASSERT_TRUE(wait_at(7, 3, "BOLD            :57_ 69_"));
    const int editor = child_of(std::to_string(s.program_pid()));
    ASSERT_GT(editor, 0);

    s.close_terminal();
    bool ended = false;
    for (int waited = 0; waited < 5000 && !ended; waited += 10) {
        const char state = process_state(editor);
        ended = state == '?' || state == 'Z';
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << "the editor still runs";

    e2e::bytes changed = original;  // BOLD On's first code, 27, became 57
    const e2e::bytes group_start = {0xFF, 0x0A};
    const auto bold = std::search(changed.begin(), changed.end(), group_start.begin(), group_start.end()) + 2;
    ASSERT_EQ(*bold, 27);
    *bold = 57;
    EXPECT_EQ(e2e::read_bytes(epson + ".sav"), changed);
    EXPECT_EQ(e2e::read_bytes(epson), original);
    const std::vector<std::string> errors = e2e::lines_of(e2e::read_file(s.directory() + "/errors"));
    ASSERT_FALSE(errors.empty()) << "nothing told";
    EXPECT_EQ(errors[0], "pdefedit: unsaved changes written to epsonfx.prt.sav");
    for (const std::string& name : e2e::lines_of(run_command({"ls", "-A", s.directory()}).out)) {
        EXPECT_NE(name.rfind(".epsonfx", 0), 0u) << "left beside the file: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PdefeditInAClosedWindow, ::testing::Range(0, 4));

struct recovery_case {
    // Sent to the editor while a changed code is unsaved.
    int signal;
    bool recovery;  // SIGQUIT asks to stop at once
};

// Gets its start from PdefeditTerminal and only adds the parameter.
class PdefeditSignalWithChanges : public PdefeditTerminal, public ::testing::WithParamInterface<recovery_case> {};

TEST_P(PdefeditSignalWithChanges, WritesTheUnsavedChangesBesideTheFile)
{
    const std::string laser = s.directory() + "/LASER.prt";
    // Leaves 28 on the screen and 27 on disk, so the two files compared below cannot be taken for
    // each other.
    ASSERT_NO_FATAL_FAILURE(change_laser_unsaved());
    const int pid = s.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
    const auto status = s.wait_for_exit();
    // Checked before the value is used: without an end of the program there is no status to read.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + GetParam().signal);
    EXPECT_EQ(e2e::read_bytes(laser), definition("*LASER", {{27, 69}})) << "the file itself is not touched";
    if (GetParam().recovery) {
        // The recovery file is a complete definition with the new code, under the full file name
        // with .sav added.
        EXPECT_EQ(e2e::read_bytes(laser + ".sav"), definition("*LASER", {{28, 69}}));
        EXPECT_TRUE(s.wait_for_text("pdefedit: unsaved changes written to LASER.prt.sav"))
            << "said on the terminal given back";
    } else {
        // No recovery file at all for this signal; the edit is lost, while the file on disk stays
        // as it was.
        EXPECT_FALSE(std::ifstream(laser + ".sav").good());
    }
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Signals, PdefeditSignalWithChanges,
                         ::testing::Values(recovery_case{SIGHUP, true}, recovery_case{SIGTERM, true},
                                           recovery_case{SIGQUIT, false}),
                         [](const ::testing::TestParamInfo<recovery_case>& info) {
                             return e2e::signal_name(info.param.signal);
                         });

TEST_F(PdefeditTerminal, RecoveryFileOfAnEarlierRunIsToldAtOpening)
{
    ASSERT_TRUE(e2e::write_bytes(s.directory() + "/LASER.prt", definition("*LASER", {{27, 69}})));
    // Stands in for what an earlier run left behind, and has to be there before the name is typed.
    ASSERT_TRUE(e2e::write_bytes(s.directory() + "/LASER.prt.sav", definition("*LASER", {{28, 69}})));
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("LASER");
    // The message comes before page 1 and waits for a key, so it cannot be missed. It does not
    // load the other file.
    ASSERT_TRUE(wait_at(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(wait_for_page(1)) << "the editing goes on";
    s.send_keys({"F10"});
    ASSERT_TRUE(answer_save_then_quit("n", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
}

// ---- The terminals people have ------------------------------------------------------------------

std::vector<unsigned char> with_code_in_group(const std::string& head, size_t group, unsigned char code)
{
    // The group is counted from 0, so index 46 needs 47 entries, of which the first 46 are empty.
    // Index 0 is the BOLD on codes.
    std::vector<std::vector<unsigned char>> groups(group + 1);
    groups[group] = {code};
    return definition(head, groups);
}

// 24 rows are what most terminals open with: the screen shows without its last row, the lower
// edge of the frame, and every field is there.
class PdefeditOn24Rows : public PdefeditTerminal {
protected:
    void SetUp() override
    {
        // Set before the start, because start copies the height into the options of the session.
        height = 24;
        start_editor("");
    }
};

TEST_F(PdefeditOn24Rows, CodeOnTheLastRowOfTheLastPageIsTypedAndSaved)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    expect_at(0, 0, "╔══");
    expect_at(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE");
    // This line is row 23 of the full screen too: the rows keep their places, and only row 24 is
    // cut off.
    expect_at(23, 0, "║   FIELD:  UP=PREV DOWN=NEXT");
    type("TALL");
    ASSERT_TRUE(wait_for_page(1));
    type("y");
    type("TALL");
    // Both fields of page 1 are done, so the editor is on page 2, and two PgDn lead to the last
    // page.
    ASSERT_TRUE(wait_for_page(2));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_for_page(3));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_for_page(4));
    expect_at(14, 3, "FONT 8 / CORRESP:___");
    s.send_keys({"End"});
    s.send_keys({"BTab"});  // from the row's last code to its first
    // The label starts in column 3 and is 17 characters long with its colon, so its first code is
    // in column 20. The wait matters: a code typed too early would land in another field.
    ASSERT_TRUE(s.wait_for([&](const std::string&) { return s.pane_format("#{cursor_x},#{cursor_y}") == "20,14"; }))
        << s.pane_format("#{cursor_x},#{cursor_y}");
    type("65", "F10");
    ASSERT_TRUE(answer_save_then_quit("y", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
    // The code belongs to the group with index 46, far from the start, which shows that the groups
    // before it were written as empty ones.
    EXPECT_EQ(e2e::read_bytes(s.directory() + "/TALL.prt"), with_code_in_group("*TALL", 46, 65));
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

// tmux attached in a terminal of 24 rows gives 23, its status line taking one: the screen shows
// without the frame's top and bottom edges, and everything is edited and saved as on 25 rows.
class PdefeditOn23Rows : public PdefeditTerminal {
protected:
    void SetUp() override
    {
        height = 23;
        view_top = 1;
        start_editor("");
    }
};

TEST_F(PdefeditOn23Rows, NameCodesAndSaveAsOn25Rows)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :____________________"));
    expect_at(1, 28, "ORVANTINE PRINTER SETUP");
    expect_at(23, 0, "║   FIELD:  UP=PREV DOWN=NEXT");
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y}"), "39,7") << "the name field, one row up";
    type("LOW");
    ASSERT_TRUE(wait_for_page(1));
    type("y");
    type("LOW");
    ASSERT_TRUE(wait_for_page(2));
    type("27");
    type("69", "F10");
    ASSERT_TRUE(answer_save_then_quit("y", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
    EXPECT_EQ(e2e::read_bytes(s.directory() + "/LOW.prt"), definition("*LOW", {{0x1B, 0x45}}));
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

TEST_F(PdefeditTerminal, ResizedTo24RowsBelowAndBackTheScreenStaysWhole)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("RESIZE");
    ASSERT_TRUE(wait_for_page(1));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_for_page(2));
    const std::vector<std::string> whole = s.rows();
    ASSERT_EQ(whole.size(), 25u);
    // The expected picture at 24 rows is the full screen without its last row, with nothing moved
    // up.
    const std::vector<std::string> first_24(whole.begin(), whole.end() - 1);

    s.resize(80, 24);
    EXPECT_TRUE(s.wait_for([&](const std::string&) { return s.rows() == first_24; })) << s.capture();
    // 20 rows are below the 24 needed, so the notice takes the place of the page until there is
    // room again.
    s.resize(80, 20);
    EXPECT_TRUE(s.wait_for_text("too small"));
    s.resize(80, 25);
    EXPECT_TRUE(s.wait_for([&](const std::string&) { return s.rows() == whole; })) << s.capture();
    // Shows that the cursor and the field came through the three changes of size, not just the
    // picture.
    s.send_literal("27");
    ASSERT_TRUE(wait_at(7, 3, "BOLD            :27_"));
    s.send_keys({"F10"});
    ASSERT_TRUE(answer_save_then_quit("y", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
    // No name and no daisy wheel answer were given, so the head is a bare # and the code is alone
    // in the first group.
    EXPECT_EQ(e2e::read_bytes(s.directory() + "/RESIZE.prt"), with_code_in_group("#", 0, 27));
}

struct notice_case {
    const char* name;
    // Each case lies one below the limit in one direction: 79 columns where 80 are needed, or 23
    // rows where 24 are.
    int width, height;
    // A key name as tmux knows it, not text to type.
    const char* key;
    bool editing;  // the terminal made smaller while a file is open, else too small from the start
};

// clang-format off
const notice_case notice_cases[] = {
    {"F10While79x24", 79, 24, "F10", true},
    {"CtrlCWhile80x22", 80, 22, "C-c", true},
    {"EscWhile80x22", 80, 22, "Escape", true},
    {"EscAt79x24", 79, 24, "Escape", false},
    {"F10At80x22", 80, 22, "F10", false},
    {"CtrlCAt80x22", 80, 22, "C-c", false},
};
// clang-format on

class PdefeditSizeNotice : public PdefeditTerminal, public ::testing::WithParamInterface<notice_case> {
protected:
    void SetUp() override
    {
        // A terminal too small from the start gets its size here. The other cases need the full
        // size first, since a file is opened before the terminal shrinks.
        if (!GetParam().editing) {
            width = GetParam().width;
            height = GetParam().height;
        }
        start_editor("");
    }
};

TEST_P(PdefeditSizeNotice, KeyLeavesTheRunWithStatusZeroAndNoNewFileLeft)
{
    const notice_case c = GetParam();
    const std::string created = s.directory() + "/NEW.prt";
    if (c.editing) {
        ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
        type("NEW");
        ASSERT_TRUE(wait_for_page(1));
        ASSERT_TRUE(std::ifstream(created).good()) << "created on opening";
        s.resize(c.width, c.height);
    }
    ASSERT_TRUE(s.wait_for_text("too small"));
    std::string notice = s.capture();
    std::replace(notice.begin(), notice.end(), '\n', ' ');  // broken between words to fit
    EXPECT_NE(notice.find("at least 80 columns by 23 rows"), std::string::npos) << notice;
    EXPECT_NE(notice.find("press F10, Ctrl-C or Esc to leave"), std::string::npos) << notice;
    s.send_keys({c.key});
    ASSERT_EQ(s.wait_for_exit(), 0);
    EXPECT_FALSE(std::ifstream(created).good());
    EXPECT_EQ(s.modes_after(), s.modes_before());
}

INSTANTIATE_TEST_SUITE_P(Keys, PdefeditSizeNotice, ::testing::ValuesIn(notice_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdefeditTerminal, LeftFromTheSizeNoticeUnsavedChangesGoToTheRecoveryFile)
{
    const std::string laser = s.directory() + "/LASER.prt";
    ASSERT_NO_FATAL_FAILURE(change_laser_unsaved());
    // Too small in both directions. The change is on the page that the notice now covers.
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_for_text("too small"));
    s.send_keys({"F10"});
    ASSERT_EQ(s.wait_for_exit(), 0);
    EXPECT_EQ(e2e::read_bytes(laser), definition("*LASER", {{27, 69}}));
    // With no question to ask, the change is neither dropped nor written over the file: it goes
    // into the .sav, as after a signal, but the status is 0.
    EXPECT_EQ(e2e::read_bytes(laser + ".sav"), definition("*LASER", {{28, 69}}));
    EXPECT_TRUE(s.wait_for_text("pdefedit: unsaved changes written to LASER.prt.sav"));
}

// A terminal entry compiled into the session's directory (for TERMINFO).
std::string compile_terminfo(tmux_session& s, const std::string& source)
{
    const std::string dir = s.directory() + "/terminfo";
    const std::string file = s.directory() + "/terminfo.src";
    // -o puts the entry into the session's directory instead of the user's own terminfo database,
    // and -x keeps names that tic does not know. Either failure gives an empty string, which the
    // caller checks.
    if (!e2e::write_file(file, source) || run_command({"tic", "-x", "-o", dir, file}).status != 0) {
        return "";
    }
    return dir;
}

struct locale_case {
    const char* name;
    const char* term;      // with no line-drawing set when `entry` is given
    // Null when the terminal's entry is expected to be installed already.
    const char* entry;     // compiled with tic
    std::string top_edge;  // the frame's first row as shown
    // Compared at both ends of a row, so one string serves the left and the right side.
    const char* side;      // its sides
};

// Takes a string and not a char, since the line glyph is three bytes long in UTF-8.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Each top edge is two corners and 78 strokes, the full 80 columns. In a terminfo source, @ after
// a capability cancels it, so the second entry is xterm-256color with no way to draw lines, and
// the frame has to fall back to plain characters.
const locale_case locale_cases[] = {
    {"LineDrawingSet", "xterm-256color", nullptr, "┌" + repeat("─", 78) + "┐", "│"},
    {"NoLineDrawingSet", "xterm-noacs",
     "xterm-noacs|xterm without line drawing,\n\tacsc@, smacs@, rmacs@, enacs@, use=xterm-256color,\n",
     "+" + repeat("-", 78) + "+", "|"},
};

// Has no SetUp: the test itself has to write the definition and compile the terminal's entry
// before it calls start.
class PdefeditInTheCLocale : public PdefeditScreen, public ::testing::WithParamInterface<locale_case> {
protected:
    const char* term() const override { return GetParam().term; }
};

TEST_P(PdefeditInTheCLocale, FrameAndNameShowAsTheTerminalCanDrawThem)
{
    const locale_case& c = GetParam();
    // Handed to start after its own C.UTF-8 setting, which this one is meant to replace.
    std::vector<std::pair<std::string, std::string>> env = {{"LC_ALL", "C"}};
    if (c.entry != nullptr) {
        const std::string dir = compile_terminfo(s, c.entry);
        ASSERT_FALSE(dir.empty());
        env.emplace_back("TERMINFO", dir);
    }
    // é ü ¢ ß ☺ ⌂ in code page 437, then AB.
    const std::string head = "*\x82\x81\x9B\xE1\x01\x7F"
                             "AB";
    // The literal above is split before AB because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and A and B are such digits.
    ASSERT_TRUE(e2e::write_bytes(s.directory() + "/NAMES.PRT", definition(head, {})));
    start("exec " + e2e::shell_quote(pdefedit) + " NAMES.PRT", env);
    ASSERT_TRUE(wait_for_page(1));
    // Read through shown_row, because the frame may be drawn with the terminal's line-drawing set
    // and is wanted as glyphs.
    EXPECT_EQ(shown_row(0), c.top_edge);
    const std::string side = shown_row(10);
    EXPECT_EQ(side.rfind(c.side, 0), 0u) << side;
    EXPECT_EQ(side.substr(side.size() - std::string(c.side).size()), c.side) << side;
    // The C locale has no such letters, so é ü ¢ ß come out as e u c s and the two symbols as
    // question marks, one column each. The field keeps its width: 8 characters and 12 blanks.
    expect_at(12, 13, "Printer name? :eucs??AB____________");
    expect_at(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT");
    s.send_keys({"F10"});
    // Not saved, so the replaced characters are a matter of display in this test and the file is
    // left alone.
    ASSERT_TRUE(answer_save_then_quit("n", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PdefeditInTheCLocale, ::testing::ValuesIn(locale_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an alternate screen (the Linux console) the editor's screen stays when it ends: what
// comes after it must start on a line of its own below it.
class PdefeditOnTheLinuxConsole : public PdefeditScreen, public ::testing::WithParamInterface<bool> {
protected:
    const char* term() const override { return "linux"; }
};

TEST_P(PdefeditOnTheLinuxConsole, EndsWithTheCursorOnAFreshLineAtTheBottom)
{
    const bool by_signal = GetParam();
    // Where the cursor is the moment the editor has ended, and the screen then.
    start(e2e::shell_quote(pdefedit) +
          "; tmux display-message -p '#{cursor_x},#{cursor_y}' > cursor.txt; tmux capture-pane -p > screen.txt");
    // The command runs without exec: the shell has to outlive the editor to note the cursor and
    // the screen afterwards. The editor is therefore the shell's child.
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    if (by_signal) {
        type("SIGNAL");
        ASSERT_TRUE(wait_for_page(1));
        const int pid = child_of(std::to_string(s.program_pid()));  // the shell's child
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
    } else {
        s.send_keys({"F10"});
    }
    const std::string cursor_file = s.directory() + "/cursor.txt";
    const std::string screen_file = s.directory() + "/screen.txt";
    // The screen is noted last, so once this file has contents the cursor file is finished too.
    ASSERT_TRUE(s.wait_for([&](const std::string&) { return !e2e::read_bytes(screen_file).empty(); }));
    std::ifstream cursor(cursor_file);
    std::string position;
    std::getline(cursor, position);
    // Column 0 of row 24, the last of 25 rows counted from 0.
    EXPECT_EQ(position, "0,24");
    const std::vector<std::string> lines = e2e::lines_of(e2e::read_file(screen_file));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[24], "");
    // The frame's lower edge, then only what the shell says of the end (on a line of its own).
    const std::vector<std::string> after =
        by_signal ? std::vector<std::string>{"Terminated", ""} : std::vector<std::string>{""};
    const size_t edge = lines.size() - after.size() - 1;
    EXPECT_EQ(lines[edge].rfind("╚═══", 0), 0u) << lines[edge];
    // Compares everything below the edge, so a stray line or a message run into the frame fails.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(edge) + 1, lines.end()), after);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PdefeditOnTheLinuxConsole, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Signal" : "F10"); });

class PdefeditSuspendedOnTheLinuxConsole : public PdefeditInAShell {
protected:
    const char* term() const override { return "linux"; }
};

TEST_F(PdefeditSuspendedOnTheLinuxConsole, ShellSpeaksBelowTheEditorsScreen)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    s.send_keys({"C-z"});
    ASSERT_TRUE(s.wait_for_text("Stopped"));
    ASSERT_TRUE(prompt_is_back()) << s.capture();
    const std::vector<std::string> rows = s.rows();
    // -1 means not found. The loop does not stop at a match, so the lowest matching row counts.
    int frame_end = -1, stopped = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        if (rows[static_cast<size_t>(r)].rfind("╚═══", 0) == 0) {
            frame_end = r;
        }
        if (rows[static_cast<size_t>(r)].find("Stopped") != std::string::npos) {
            stopped = r;
        }
    }
    EXPECT_GE(frame_end, 0) << s.capture();
    // Below the frame and not inside it: with no alternate screen the editor's picture is still
    // there when the shell writes.
    EXPECT_GT(stopped, frame_end) << s.capture();
    type("fg");
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    s.send_keys({"F10"});
    // Waits for the shell, so the test ends only after the editor has.
    ASSERT_TRUE(prompt_is_back());
}

// ---- Messages -----------------------------------------------------------------------------------

// The row between the frame's sides holds nothing.
bool row_is_empty(const std::string& row) { return row == "║" + std::string(78, ' ') + "║"; }

TEST_F(PdefeditTerminal, LoadErrorLeavesNothingBesideTheEditorWindow)
{
    // A name one character too long for the name line.
    ASSERT_TRUE(e2e::write_bytes(s.directory() + "/LONG.prt", definition("*ABCDEFGHIJKLMNOPQRSTU", {})));
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("LONG");
    // The name has 21 characters and the field 20. The message is shown over the frame's row and
    // waits for a key.
    ASSERT_TRUE(wait_at(21, 1, "LINE LENGTH ERROR ON LINE 0"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(wait_for_page(1));
    // The message's row has to be blank between the frame's sides again, with the frame itself
    // whole.
    EXPECT_TRUE(row_is_empty(row(21))) << row(21);
}

TEST_F(PdefeditTerminal, RefusedCodeMessageLeavesNothingBesideTheEditorWindow)
{
    ASSERT_TRUE(wait_at(8, 10, "Enter the printer file name :"));
    type("TEN");
    ASSERT_TRUE(wait_for_page(1));
    s.send_keys({"PgDn"});
    ASSERT_TRUE(wait_for_page(2));
    // The editor takes 10 as a code while typing; it is refused only when the file is to be saved.
    type("10", "F10");
    ASSERT_TRUE(wait_at(12, 10, "Do you want to save the changes? (Y/N) :_"));
    type("y");
    ASSERT_TRUE(wait_at(21, 1, "CODES 10 AND 255 CANNOT BE SAVED: BOLD ON CODE 1"));
    s.send_keys({"Enter"});
    // After the refusal the page with the code comes back, so that it can be changed, and no quit
    // question is asked.
    ASSERT_TRUE(wait_for_page(2));
    EXPECT_TRUE(row_is_empty(row(21))) << row(21);
    s.send_keys({"F10"});
    // The code is still there, so the way out is to decline the save.
    ASSERT_TRUE(answer_save_then_quit("n", "y"));
    ASSERT_EQ(s.wait_for_exit(), 0);
}

class PdefeditInAMissingDirectory : public PdefeditTerminal {
protected:
    // Opening cannot create the file here, which the editor has to tell at once and not only at
    // the save.
    void SetUp() override { start_editor("no-such-directory/LASER"); }
};

TEST_F(PdefeditInAMissingDirectory, NoticeAndSaveErrorStandUnderNoLaterQuestion)
{
    ASSERT_TRUE(wait_at(21, 1, "no-such-directory/LASER.prt CANNOT BE SAVED: NO SUCH DIRECTORY"));
    // Each message is dismissed by Enter, and row 21 is then checked under the next question,
    // because a message left standing would seem to belong to that question.
    s.send_keys({"Enter"});
    ASSERT_TRUE(wait_for_page(1));
    s.send_keys({"F10"});
    ASSERT_TRUE(wait_at(12, 10, "Do you want to save the changes? (Y/N) :_"));
    EXPECT_TRUE(row_is_empty(row(21))) << "under the save question: " << row(21);
    type("y");
    ASSERT_TRUE(wait_at(21, 1, "no-such-directory/LASER.prt COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED"));
    s.send_keys({"Enter"});
    // Reached only because the save failed; the question on row 12 is not repeated.
    ASSERT_TRUE(wait_at(14, 10, "Save under another name :"));
    EXPECT_TRUE(row_is_empty(row(21))) << "under the name question: " << row(21);
    // A bare name, so the file goes into the session's directory, which exists, and gets .prt
    // added.
    type("HERE");
    ASSERT_TRUE(wait_at(16, 10, "Do you want to quit? (Y/N) :_"));
    EXPECT_TRUE(row_is_empty(row(21))) << "under the quit question: " << row(21);
    type("y");
    ASSERT_EQ(s.wait_for_exit(), 0);
    // No field was filled in, so the definition saved under the new name has an empty head and no
    // codes.
    EXPECT_EQ(e2e::read_bytes(s.directory() + "/HERE.prt"), definition("#", {}));
}

}  // namespace
