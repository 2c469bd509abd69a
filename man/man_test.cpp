// The manual pages as man shows them: groff reads each without a warning, every line fits an
// 80-column terminal, each program's page names every option and word its --help lists,
// pdefedit's names the files the editor makes and its Esc delay, and the examples of prt(5) are
// what pdefedit accepts and writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text.h"
#include "term/keys.h"
#include "testing/command.h"
#include "testing/files.h"

using e2e::lines_of;
using e2e::run_command;

namespace {

const std::string MAN_DIR = MAN_SOURCE_DIR;
const std::string SOURCE_DIR = MAN_DIR + "/..";
const std::vector<std::string> PAGES = {"pdefedit.1", "orvan-install.1", "prt.5"};

// The page as plain text, as man shows it on a terminal of 80 columns.
std::string rendered(const std::string& page, const char* device = "utf8")
{
    const e2e::command_result r =
        run_command({"groff", "-man", std::string("-T") + device, "-P-cbou", MAN_DIR + "/" + page});
    EXPECT_EQ(r.status, 0) << page << ": " << r.err;
    return r.out;
}

std::size_t columns(const std::string& utf8)
{
    std::size_t n = 0;
    for (const unsigned char c : utf8)
        n += host_utf8_continuation(c) ? 0 : 1;
    return n;
}

TEST(ManPages, GroffReadsEachWithoutAWarningAndEveryLineFitsTheTerminal)
{
    for (const std::string& page : PAGES) {
        SCOPED_TRACE(page);
        const e2e::command_result r = run_command({"groff", "-man", "-Tutf8", "-ww", "-z", MAN_DIR + "/" + page});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const std::string& line : lines_of(rendered(page)))
            EXPECT_LE(columns(line), 80u) << line;
    }
}

// The words a --help lists at the start of its lines: options, operands and mode words (not
// the "or:" of its usage lines).
std::vector<std::string> help_items(const std::string& program)
{
    const e2e::command_result help = run_command({program, "--help"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::string> items;
    for (const std::string& line : lines_of(help.out)) {
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ' && line[2] != '(') {
            const std::string item = line.substr(2, line.find(' ', 2) - 2);
            if (item.back() != ':')
                items.push_back(item);
        }
    }
    return items;
}

TEST(ManPages, EachProgramsPageNamesWhatItsHelpLists)
{
    const struct {
        std::string program;
        std::string page;
        std::size_t at_least;
    } programs[] = {
        {PDEFEDIT_PATH, "pdefedit.1", 6},
        {ORVAN_INSTALL_PATH, "orvan-install.1", 5},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.page);
        const std::vector<std::string> items = help_items(p.program);
        EXPECT_GE(items.size(), p.at_least);
        const std::string text = rendered(p.page, "ascii");
        const std::string options = text.substr(text.find("\nOPTIONS\n"));
        for (const std::string& item : items) {
            const bool is_option = item.compare(0, 2, "--") == 0;
            // Options and operands have their own paragraphs; mode words their own in MODES.
            EXPECT_NE((is_option || item == "FILE" ? options : text).find("\n       " + item), std::string::npos)
                << item;
        }
    }
}

// The section `heading` of a rendered page with its words one space apart, so that a phrase is
// found wherever the lines break.
std::string section_words(const std::string& text, const std::string& heading)
{
    std::size_t at = text.find("\n" + heading + "\n");
    EXPECT_NE(at, std::string::npos) << heading;
    if (at == std::string::npos)
        return "";
    at += heading.size() + 2;
    std::size_t end = at;
    // Up to the next line that starts at the margin: the next heading.
    while ((end = text.find('\n', end)) != std::string::npos && end + 1 < text.size() &&
           (text[end + 1] == ' ' || text[end + 1] == '\n'))
        ++end;
    std::istringstream in(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::string words;
    for (std::string word; in >> word;)
        words += (words.empty() ? "" : " ") + word;
    return words;
}

// The text of the string constant `name` in a source file of the editor, as the code has it.
std::string source_string(const std::string& file, const std::string& name)
{
    const std::string code = e2e::read_file(SOURCE_DIR + "/" + file);
    const std::string lead = name + " = \"";
    const std::size_t at = code.find(lead);
    EXPECT_NE(at, std::string::npos) << name << " in " << file;
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + lead.size();
    return code.substr(start, code.find('"', start) - start);
}

// The names the editor gives the files it makes beside a definition (FILE in the page), and the
// Esc delay that ESCDELAY changes, as the code has them.
TEST(ManPages, PdefeditNamesTheFilesTheEditorMakesAndItsEscDelay)
{
    const std::string text = rendered("pdefedit.1", "ascii");
    const std::string files = section_words(text, "FILES");
    const struct {
        std::string name;
        std::string what;
    } made[] = {
        {"FILE" + source_string("editor/run.cpp", "RECOVERY_SUFFIX"), "the recovery file"},
        {".FILE" + source_string("editor/files.cpp", "TEMP_MARK"), "a save's new bytes"},
        {".FILE" + source_string("editor/files.cpp", "OLD_MARK"), "a save's old bytes"},
    };
    for (const auto& m : made)
        EXPECT_NE(files.find(m.name), std::string::npos) << m.what << ": " << m.name << "\n" << files;

    const std::string environment = section_words(text, "ENVIRONMENT");
    const std::size_t escdelay = environment.find("ESCDELAY");
    ASSERT_NE(escdelay, std::string::npos) << environment;
    const std::string entry = environment.substr(escdelay);
    EXPECT_NE(entry.find("from 1 to " + std::to_string(TERM_ESCAPE_DELAY_MAX_MS) + ";"), std::string::npos) << entry;
    EXPECT_NE(entry.find("any other value, " + std::to_string(TERM_ESCAPE_DELAY_MS) + "."), std::string::npos) << entry;
    const std::string terminal = section_words(text, "THE TERMINAL");
    EXPECT_NE(terminal.find("An Esc with nothing after it for " + std::to_string(TERM_ESCAPE_DELAY_MS) + " ms"),
              std::string::npos)
        << terminal;
}

// The lines of the n-th example block (.EX to .EE) after `heading`, with the roff escapes
// they use taken back to the characters they stand for.
std::string example(const std::string& roff, const std::string& heading, int n)
{
    std::size_t at = roff.find("\n.SH " + heading + "\n");
    EXPECT_NE(at, std::string::npos) << heading;
    for (int i = 0; i <= n && at != std::string::npos; ++i)
        at = roff.find("\n.EX\n", at + 1);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + 5;
    std::string block = roff.substr(start, roff.find("\n.EE\n", start) + 1 - start);
    std::string out;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\\' && i + 1 < block.size() && (block[i + 1] == '-' || block[i + 1] == 'e')) {
            out += block[i + 1] == '-' ? '-' : '\\';
            ++i;
        } else {
            out += block[i];
        }
    }
    return out;
}

TEST(ManPages, PrtExamplesAreWhatPdefeditAcceptsAndWrites)
{
    const std::string roff = e2e::read_file(MAN_DIR + "/prt.5");
    e2e::temp_dir tmp;

    const std::string text_form = example(roff, "TEXT FORM", 0);
    ASSERT_TRUE(e2e::write_file(tmp.file("epson.txt"), text_form));
    const e2e::command_result epson = run_command({PDEFEDIT_PATH, "--load", tmp.file("epson.txt"), tmp.file("E.PRT")});
    EXPECT_EQ(epson.status, 0) << epson.err;

    const std::string laser_text = example(roff, "EXAMPLE", 0);
    const std::string laser_bytes = example(roff, "EXAMPLE", 1);
    ASSERT_TRUE(e2e::write_file(tmp.file("laser.txt"), laser_text));
    const e2e::command_result laser =
        run_command({PDEFEDIT_PATH, "--load", tmp.file("laser.txt"), tmp.file("LASER.PRT")});
    ASSERT_EQ(laser.status, 0) << laser.err;
    EXPECT_EQ(e2e::read_bytes(tmp.file("LASER.PRT")).size(), 102u);
    const e2e::command_result od = run_command({"od", "-A", "x", "-t", "x1", "-v", tmp.file("LASER.PRT")});
    EXPECT_EQ(od.out, laser_bytes);
}

}  // namespace
