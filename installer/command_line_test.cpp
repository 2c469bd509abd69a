// The installer's command line: a table of argument lists and what each runs or refuses, the
// program's name as started, and the help, version and usage texts.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

install_args parse(const std::vector<std::string>& args)
{
    // These pointers borrow the strings of `args`, which outlive the call; the result holds
    // strings of its own. No null pointer closes the list, so the parser must go by argc alone.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return install_parse_args(static_cast<int>(argv.size()), argv.data());
}

TEST(InstallCommandLine, Table)
{
    // Each row begins with the program's name, as argv does. Tail and error are compared for every
    // command, so the rows also fix what is left beside it: "printer --help" is help and still
    // keeps "printer" in the tail.
    struct {
        std::vector<std::string> argv;
        install_command command;
        std::string tail;
        std::string error;
    } cases[] = {
        {{"install"}, install_command::run, "", ""},
        {{"install", "printer"}, install_command::run, "printer", ""},
        {{"install", "printer", "now"}, install_command::run, "printer now", ""},
        {{"install", "Printers"}, install_command::run, "Printers", ""},  // the run refuses it, as always
        {{"install", "", "monitor"}, install_command::run, " monitor", ""},
        {{"install", "/?"}, install_command::run, "/?", ""},
        {{"install", "--", "--help"}, install_command::run, "--help", ""},
        {{"install", "--", "printer"}, install_command::run, "printer", ""},
        {{"install", "--help"}, install_command::help, "", ""},
        {{"install", "printer", "--help"}, install_command::help, "printer", ""},
        {{"install", "--version", "--help"}, install_command::version, "", ""},
        {{"install", "--help", "--version"}, install_command::help, "", ""},
        {{"install", "-h"}, install_command::usage, "", "unknown option '-h'"},
        {{"install", "-"}, install_command::usage, "", "unknown option '-'"},
        {{"install", "--help=all"}, install_command::usage, "", "unknown option '--help=all'"},
        {{"install", "--help", "--printer"}, install_command::usage, "", "unknown option '--printer'"},
    };
    for (const auto& c : cases) {
        // Names a failing row by its last argument, which is why no row may have an empty list.
        SCOPED_TRACE(c.argv.back());
        const install_args a = parse(c.argv);
        EXPECT_EQ(a.command, c.command);
        EXPECT_EQ(a.tail, c.tail);
        EXPECT_EQ(a.error, c.error);
    }
}

TEST(InstallCommandLine, ProgramNameIsTheOneItWasStartedAs)
{
    EXPECT_EQ(parse({"/usr/bin/orvan-install"}).program, "orvan-install");
    EXPECT_EQ(parse({"./build/install"}).program, "install");
    EXPECT_EQ(parse({""}).program, "orvan-install");
    // The null argv is never read, because argc is tested before argv[0].
    EXPECT_EQ(install_parse_args(0, nullptr).program, "orvan-install");
}

// The texts as a user reads them: help and version on standard output, a fault on standard error.
TEST(InstallCommandLine, HelpVersionAndUsageTexts)
{
    // Both strings are overwritten by each call, so one pair serves all three runs below.
    auto run = [](const std::vector<std::string>& argv, std::string& out, std::string& err) {
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int status = install_run_command(parse(argv), o, e);
        auto text = [](std::FILE* f) {
            // The stream still stands at the end of what was written, so its position is the
            // length of the text; it has to be taken before the rewind.
            std::string s(static_cast<std::size_t>(std::ftell(f)), '\0');
            // The rewind also lets the stream turn from writing to reading, which C requires a
            // repositioning for.
            std::rewind(f);
            s.resize(std::fread(s.data(), 1, s.size(), f));
            std::fclose(f);
            return s;
        };
        out = text(o);
        err = text(e);
        return status;
    };
    std::string out, err;
    EXPECT_EQ(run({"/opt/bin/orvan-install", "--help"}, out, err), 0);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(out.rfind("Usage: orvan-install [dictionary | printer | monitor]\n", 0), 0u) << out;
    // The newline and two blanks tie each word to the start of its own line in the list; the same
    // words in the usage line do not count.
    for (const char* word : {"\n  dictionary ", "\n  printer ", "\n  monitor ", "\n  --help ", "\n  --version "})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    // The example carries the name too, so the second %s is checked as well as the first.
    EXPECT_NE(out.find("\nExample: ORVAN_DRIVE_A=~/diskette ORVAN_DRIVE_C=~/dos orvan-install printer\n"),
              std::string::npos);
    EXPECT_EQ(err, "");

    EXPECT_EQ(run({"install", "--version"}, out, err), 0);
    EXPECT_EQ(out, "install (ORVANTINE Installation Procedure) 1.0\n");
    EXPECT_EQ(err, "");

    // Parsing stops at the unknown option, so "printer" after it is not reached and the message
    // names the option alone.
    EXPECT_EQ(run({"orvan-install", "--frobnicate", "printer"}, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "orvan-install: unknown option '--frobnicate' (see 'orvan-install --help')\n");
}

}  // namespace
