// The source tree as its next maintainer meets it: every C++ file opens with a line on its job, and
// the design page (docs/design.md), which README's layout links, names only files and folders that
// are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = ORVAN_SOURCE_DIR;

// The tree's own files. Build trees (a CMakeCache.txt marks one, whatever its name) and hidden
// folders (.git) hold none.
std::vector<fs::path> tree_files()
{
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(SOURCE); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            if (p.filename().string().front() == '.' || p.filename() == "CMakeFiles" ||
                fs::exists(p / "CMakeCache.txt"))
                it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files.push_back(p);
        }
    }
    return files;
}

std::string from_top(const fs::path& p) { return fs::relative(p, SOURCE).generic_string(); }

TEST(Sources, EveryCppFileAndHeaderOpensWithALineOnItsJob)
{
    // A comment of words; a layout directive says nothing of the file.
    const std::regex opening(R"(^// \S+ \S)");
    std::set<std::string> looked_at;
    std::string lacking;
    for (const fs::path& p : tree_files()) {
        if (p.extension() != ".cpp" && p.extension() != ".h")
            continue;
        looked_at.insert(from_top(p));
        const std::string text = e2e::read_file(p);
        const std::string first = text.substr(0, text.find('\n'));
        if (!std::regex_search(first, opening) || first.rfind("// clang-format", 0) == 0)
            lacking += from_top(p) + ": \"" + first + "\"\n";
    }
    // The walk reached the sources, production and test alike.
    for (const char* known : {"editor/run.cpp", "term/keys_fuzz.cpp", "installer/e2e/harness.cpp", "host/io.h"})
        EXPECT_EQ(looked_at.count(known), 1u) << known;
    EXPECT_EQ(lacking, "");
}

TEST(DesignPage, NamesOnlyFilesAndFoldersThatAreThereAndReadmeLinksIt)
{
    const std::string page = e2e::read_file(SOURCE / "docs/design.md");
    ASSERT_FALSE(page.empty());
    std::set<std::string> names;  // of every file in the tree, for a name given without its folder
    for (const fs::path& p : tree_files())
        names.insert(p.filename().string());

    std::string missing;
    // `term/giveback.h`, `screen/terminal/`, `partial_files.h`: a path from the top of the tree, or
    // a file's own name, which some folder holds.
    const std::regex code_span("`([^`\n]+)`");
    const std::regex path(R"(^[A-Za-z0-9_][A-Za-z0-9_./-]*(\.(h|cpp|cmake|md|sh|py)|/)$)");
    for (std::sregex_iterator m(page.begin(), page.end(), code_span), end; m != end; ++m) {
        const std::string named = (*m)[1];
        if (!std::regex_match(named, path))
            continue;
        const bool there = named.find('/') != std::string::npos ? fs::exists(SOURCE / named) : names.count(named) == 1;
        if (!there)
            missing += named + "\n";
    }
    // Links go from the page's own folder.
    const std::regex link(R"(\]\(([^)#\s]+)\))");
    for (std::sregex_iterator m(page.begin(), page.end(), link), end; m != end; ++m)
        if (!fs::exists(SOURCE / "docs" / std::string((*m)[1])))
            missing += std::string((*m)[1]) + " (a link)\n";
    EXPECT_EQ(missing, "");

    const std::string readme = e2e::read_file(SOURCE / "README.md");
    const std::size_t layout = readme.find("\n## Layout\n");
    ASSERT_NE(layout, std::string::npos);
    EXPECT_NE(readme.find("](docs/design.md)", layout), std::string::npos) << "README's layout links the design page";
}

}  // namespace
