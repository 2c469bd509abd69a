// pdefedit's command line: a table of argument lists and what each runs or refuses, the program's
// name without argv[0], and a help that fits 80 columns and names each usage as written.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/editor.h"

namespace {

// Argument lists are run through editor_parse_args and the resulting fields compared with what
// each list should give, so the files named need not exist. The help is tested through
// editor_run_command instead: help_text captures its output in a temporary file, and the last test
// compares the usage lines of that text with its own option lines. Nothing is shared between the
// tests, and they can run in any order.
editor_args parse(std::vector<std::string> args)
{
    // The pointers refer to the strings in `args`, which live until the call has returned, and the
    // result holds strings of its own. No null pointer closes the list, since the parser goes by
    // the count alone.
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return editor_parse_args(static_cast<int>(argv.size()), argv.data());
}

TEST(EditorCommandLine, Table)
{
    // The shortest name that is refused: its length plus 4 equals EDITOR_PATH_MAX, and one
    // character fewer would pass.
    const std::string long_name(EDITOR_PATH_MAX - 4, 'a');
    struct {
        // Holds the program's name first, as argv does, so no row is empty and back() below is
        // valid.
        std::vector<std::string> argv;
        editor_command command;
        // Compared for refused lines too, because the parser hands back the operands it saw along
        // with the fault.
        std::vector<std::string> operands;
        std::string error;
        // Defaults to false, so only rows where --force is taken as an option spell it out. After
        // "--" it is an operand and the flag stays false.
        bool force = false;
    } cases[] = {
        {{"pdefedit"}, editor_command::edit, {}, ""},
        {{"/usr/bin/pdefedit", "LASER"}, editor_command::edit, {"LASER"}, ""},
        {{"pdefedit", "--", "--help"}, editor_command::edit, {"--help"}, ""},
        {{"pdefedit", "-"}, editor_command::edit, {"-"}, ""},
        {{"pdefedit", "A", "B"}, editor_command::usage, {"A", "B"}, "one file is edited at a time"},
        {{"pdefedit", ""}, editor_command::usage, {""}, "an empty file name"},
        {{"pdefedit", long_name}, editor_command::usage, {long_name}, "the file name is too long"},
        {{"pdefedit", "--help"}, editor_command::help, {}, ""},
        {{"pdefedit", "--dump", "--version"}, editor_command::version, {}, ""},
        {{"pdefedit", "--version", "--help"}, editor_command::version, {}, ""},
        {{"pdefedit", "--dump", "A.PRT"}, editor_command::dump, {"A.PRT"}, ""},
        {{"pdefedit", "--dump"}, editor_command::usage, {}, "--dump takes one file"},
        {{"pdefedit", "--dump", "A", "B"}, editor_command::usage, {"A", "B"}, "--dump takes one file"},
        {{"pdefedit", "--load", "-", "A.PRT"}, editor_command::load, {"-", "A.PRT"}, ""},
        {{"pdefedit", "T", "--load", "A.PRT"}, editor_command::load, {"T", "A.PRT"}, ""},
        {{"pdefedit", "--load", "T"}, editor_command::usage, {"T"}, "--load takes a text and a file"},
        {{"pdefedit", "--check", "A", "B", "C"}, editor_command::check, {"A", "B", "C"}, ""},
        {{"pdefedit", "--check"}, editor_command::usage, {}, "--check takes at least one file"},
        {{"pdefedit", "--sample", "A.PRT"}, editor_command::sample, {"A.PRT"}, ""},
        {{"pdefedit", "--sample", "A.PRT", "--force"}, editor_command::sample, {"A.PRT"}, "", true},
        {{"pdefedit", "--force", "--sample", "A.PRT"}, editor_command::sample, {"A.PRT"}, "", true},
        {{"pdefedit", "--sample"}, editor_command::usage, {}, "--sample takes one file"},
        {{"pdefedit", "--sample", "A", "B"}, editor_command::usage, {"A", "B"}, "--sample takes one file"},
        {{"pdefedit", "--force", "A.PRT"}, editor_command::usage, {"A.PRT"}, "--force goes with --sample", true},
        {{"pdefedit", "--dump", "A", "--force"}, editor_command::usage, {"A"}, "--force goes with --sample", true},
        {{"pdefedit", "--", "--force"}, editor_command::edit, {"--force"}, ""},
        // clang-format off
        {{"pdefedit", "--dump", "A", "--check"}, editor_command::usage, {"A"}, "one of --dump, --load, --check and --sample at a time"},
        {{"pdefedit", "--sample", "A", "--dump"}, editor_command::usage, {"A"}, "one of --dump, --load, --check and --sample at a time"},
        // clang-format on
        {{"pdefedit", "--frobnicate"}, editor_command::usage, {}, "unknown option '--frobnicate'"},
        {{"pdefedit", "--\x1b[2J"}, editor_command::usage, {}, "unknown option '--\\x1B[2J'"},
        // --help and --version win over every fault of the line, wherever they stand.
        {{"pdefedit", "--help", "--x"}, editor_command::help, {}, ""},
        {{"pdefedit", "--x", "--help"}, editor_command::help, {}, ""},
        {{"pdefedit", "--version", "--x"}, editor_command::version, {}, ""},
        {{"pdefedit", "--x", "--y", "--version"}, editor_command::version, {}, ""},
        {{"pdefedit", "--help", "--dump", "--load"}, editor_command::help, {}, ""},
        {{"pdefedit", "--dump", "--load", "--version"}, editor_command::version, {}, ""},
        {{"pdefedit", "--x", "A", "B", "--help"}, editor_command::help, {"A", "B"}, ""},
        {{"pdefedit", "--x", "--dump"}, editor_command::usage, {}, "unknown option '--x'"},
        {{"pdefedit", "-h"}, editor_command::usage, {}, "unknown option '-h'"},
        {{"pdefedit", "--dump=A"}, editor_command::usage, {}, "unknown option '--dump=A'"},
    };
    for (const auto& c : cases) {
        const editor_args a = parse(c.argv);
        // The row's last argument labels a failure. Rows can share one, so the values printed with
        // it help tell them apart.
        EXPECT_EQ(a.command, c.command) << c.argv.back();
        EXPECT_EQ(a.operands, c.operands) << c.argv.back();
        EXPECT_EQ(a.error, c.error) << c.argv.back();
        EXPECT_EQ(a.force, c.force) << c.argv.back();
        // Holds for the row started as "/usr/bin/pdefedit" as well, where the directories are cut
        // off.
        EXPECT_EQ(a.program, "pdefedit");
    }
}

TEST(EditorCommandLine, ProgramNameWithoutArgvZero)
{
    // With a count of 0 the null argv must not be read at all.
    EXPECT_EQ(editor_parse_args(0, nullptr).program, "pdefedit");
    const char* empty[] = {""};
    EXPECT_EQ(editor_parse_args(1, empty).program, "pdefedit");
    // Everything up to the last slash goes, and the name the program was started under replaces
    // the default.
    const char* named[] = {"./build/orvan-pdef"};
    EXPECT_EQ(editor_parse_args(1, named).program, "orvan-pdef");
}

// What --help writes, as the user sees it.
std::string help_text()
{
    // The command writes to a FILE, so a temporary one catches its output. It is removed when
    // closed.
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    // EXPECT_NE records the failure but does not leave the function, and ASSERT_NE cannot be used
    // in one that returns a value, so the null stream is handled here.
    if (out == nullptr) {
        return "";
    }
    // The program's name keeps its default, "pdefedit", which the usage prefixes searched for in
    // the test below rely on.
    editor_args a;
    a.command = editor_command::help;
    EXPECT_EQ(editor_run_command(a, out, stderr), 0);
    // Needed between writing and reading on the same stream: it flushes what was written and goes
    // back to the start.
    std::rewind(out);
    std::string text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) {
        text.append(buf, n);
    }
    std::fclose(out);
    return text;
}

// Each usage line's form ("--dump FILE.prt") starts an option line, followed by its
// description; and no line is wider than a terminal.
TEST(EditorCommandLine, HelpFitsTheTerminalAndDescribesEachUsageAsItIsWritten)
{
    const std::string text = help_text();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Without lines the loops below would check nothing, so the test stops here.
    ASSERT_FALSE(lines.empty());

    std::vector<std::string> usages;
    for (const std::string& line : lines) {
        // Bytes stand for columns here, which holds because the help is plain ASCII.
        EXPECT_LE(line.size(), 80u) << line;
        for (const std::string lead : {"Usage: pdefedit ", "  or:  pdefedit "}) {
            if (line.compare(0, lead.size(), lead) == 0) {
                std::string form = line.substr(lead.size());
                // "[FILE]" in the usage line is described as "FILE" in the option list, so the
                // brackets are taken off before comparing. The size test makes sure something is
                // left between them.
                if (form.size() > 2 && form.front() == '[' && form.back() == ']') {
                    form = form.substr(1, form.size() - 2);
                }
                usages.push_back(form);
            }
        }
    }
    // No usage line found would let the next loop pass without comparing anything, for example
    // after a change to the "Usage:" wording.
    EXPECT_FALSE(usages.empty()) << text;
    for (const std::string& form : usages) {
        bool described = false;
        for (const std::string& line : lines) {
            // The two spaces after the form stop it from matching a longer one that merely begins
            // the same way. For "--load TEXT FILE.prt" this makes 24 characters, and the
            // description has to begin at or after that column; a form followed by blanks alone
            // does not count.
            const std::string start = "  " + form + "  ";
            described = described || (line.compare(0, start.size(), start) == 0 &&
                                      line.find_first_not_of(' ', start.size()) != std::string::npos);
        }
        EXPECT_TRUE(described) << form << "\n" << text;
    }
}

}  // namespace
