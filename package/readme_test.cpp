// The first screen of README.md, what a newcomer reads before scrolling: both programs, the
// command that builds and runs the editor and the one that builds and runs the tests, each
// program's first steps (open a file and leave; install the demo set from images in one command),
// every script it names there one that exists and runs, and the prompts it quotes the editor's
// own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/files.h"

namespace {

const std::string SOURCE = ORVAN_SOURCE_DIR;
// Rows of a terminal a README is first read in, about.
constexpr std::size_t FIRST_SCREEN_LINES = 50;

std::vector<std::string> first_screen()
{
    std::vector<std::string> lines = e2e::lines_of(e2e::read_file(SOURCE + "/README.md"));
    if (lines.size() > FIRST_SCREEN_LINES)
        lines.resize(FIRST_SCREEN_LINES);
    return lines;
}

// The words of the lines one space apart, so that a phrase is found wherever the lines break.
std::string words_of(const std::vector<std::string>& lines)
{
    std::string words;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

// The lines of the ```sh blocks that end inside `lines`, without the indentation of their fence.
std::vector<std::string> command_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> commands;
    std::vector<std::string> block;
    std::size_t indent = 0;
    bool inside = false;
    for (const std::string& line : lines) {
        const std::size_t start = line.find_first_not_of(' ');
        const std::string text = start == std::string::npos ? "" : line.substr(start);
        if (!inside && text == "```sh") {
            inside = true;
            indent = start;
            block.clear();
        } else if (inside && text == "```") {
            inside = false;
            commands.insert(commands.end(), block.begin(), block.end());
        } else if (inside) {
            block.push_back(line.substr(std::min(indent, line.size())));
        }
    }
    return commands;
}

bool executable_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The text of the string constant `name` in a source file, as the code has it.
std::string source_string(const std::string& file, const std::string& name)
{
    const std::string code = e2e::read_file(SOURCE + "/" + file);
    const std::string lead = name + " = \"";
    const std::size_t at = code.find(lead);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + lead.size();
    return code.substr(start, code.find('"', start) - start);
}

TEST(ReadmeFirstScreen, NamesBothProgramsTheirFirstStepsAndTheCommandsThatGetThere)
{
    const std::vector<std::string> screen = first_screen();
    const std::string words = words_of(screen);

    // Each of these begins a line of a shell block: a command to copy as it stands.
    const struct {
        const char* what;
        const char* command;
    } commands[] = {
        {"builds and starts the editor", "scripts/run-pdefedit.sh"},
        {"builds and runs the tests", "scripts/test.sh"},
        {"installs the demo set from images in one command", "scripts/run-install-demo.sh"},
    };
    const std::vector<std::string> lines = command_lines(screen);
    for (const auto& c : commands) {
        bool found = false;
        for (const std::string& line : lines)
            found = found || line.rfind(std::string(c.command) + " ", 0) == 0 || line == c.command;
        EXPECT_TRUE(found) << c.what << ": no line of a shell block starts with " << c.command;
    }

    const struct {
        const char* what;
        std::string text;
    } steps[] = {
        {"the editor", "**`pdefedit`**"},
        {"the installer", "**`orvan-install`**"},
        {"opening a file", source_string("editor/run.cpp", "NAME_LABEL")},
        {"opening a named file", "build/pdefedit LASER.PRT"},
        {"leaving the editor", "Leave with F10"},
        {"the save question", source_string("editor/run.cpp", "SAVE_LABEL")},
        {"the quit question", source_string("editor/run.cpp", "QUIT_LABEL")},
        {"the answers the demo installation asks for", "Answer with a key for the Startup Diskette"},
        {"how to look into the images", "fsck.fat -n"},
        {"leaving the installer", "Ctrl-C at any question"},
    };
    for (const auto& s : steps) {
        std::string text = s.text;
        // The prompts end in " :" on the screen; the README quotes the question.
        if (text.size() > 2 && text.compare(text.size() - 2, 2, " :") == 0 && text.find("(Y/N)") != std::string::npos)
            text.resize(text.size() - 2);
        EXPECT_FALSE(text.empty()) << s.what << ": the code no longer has the text";
        EXPECT_NE(words.find(text), std::string::npos)
            << s.what << ": \"" << text << "\" is not in the first " << FIRST_SCREEN_LINES << " lines";
    }
}

TEST(ReadmeFirstScreen, EveryScriptItNamesExistsAndRuns)
{
    const std::vector<std::string> screen = first_screen();
    const std::string text = words_of(screen);
    const std::regex script_name("scripts/[A-Za-z0-9_.-]+\\.sh");
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), script_name); it != std::sregex_iterator(); ++it)
        named.insert(it->str());
    // The command lines and the text both count.
    for (const std::string& line : command_lines(screen))
        if (line.rfind("scripts/", 0) == 0)
            named.insert(line.substr(0, line.find(' ')));
    for (const std::string& script : named)
        EXPECT_TRUE(executable_file(SOURCE + "/" + script)) << script;
}

}  // namespace
