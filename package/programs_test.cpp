// What the shipped programs are made of: none of the test support (the folders' testing/
// libraries and testing/ itself), nor GoogleTest, in the programs or in the libraries they link.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/command.h"

using e2e::command_result;
using e2e::lines_of;
using e2e::run_command;

namespace {

std::vector<std::string> paths(const std::string& joined)
{
    std::vector<std::string> out;
    std::istringstream in(joined);
    for (std::string p; std::getline(in, p, '|');)
        if (!p.empty())
            out.push_back(p);
    return out;
}

// The symbols a program or an archive defines, demangled: `strong` only those one definition
// owns (code and data), which two files never both hold unless one holds the other's code;
// otherwise weak ones too (inline functions and templates of a header).
std::set<std::string> defined_symbols(const std::string& file, bool strong)
{
    const command_result nm = run_command({"nm", "-C", "--defined-only", file});
    EXPECT_EQ(nm.status, 0) << file << ": " << nm.err;
    std::set<std::string> names;
    for (const std::string& line : lines_of(nm.out)) {
        // "ADDRESS TYPE NAME"; an archive's listing also has its members' names and blank lines.
        const std::size_t type_at = line.find(' ');
        if (type_at == std::string::npos || line.size() < type_at + 3 || line[type_at + 2] != ' ')
            continue;
        const char type = line[type_at + 1];
        if (strong && std::string("TDBR").find(type) == std::string::npos)
            continue;
        names.insert(line.substr(type_at + 3));
    }
    return names;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(Programs, HoldNoTestCode)
{
    std::map<std::string, std::string> test_symbols;  // each with the test library that defines it
    for (const std::string& library : paths(ORVAN_TEST_LIBRARIES)) {
        const std::set<std::string> defined = defined_symbols(library, true);
        ASSERT_FALSE(defined.empty()) << library;
        for (const std::string& name : defined)
            test_symbols.emplace(name, library);
    }

    for (const std::string& file : paths(ORVAN_PRODUCTION_FILES)) {
        SCOPED_TRACE(file);
        const std::set<std::string> strong = defined_symbols(file, true);
        ASSERT_FALSE(strong.empty());
        for (const std::string& name : strong) {
            const auto found = test_symbols.find(name);
            if (found != test_symbols.end())
                ADD_FAILURE() << name << ", of " << found->second;
        }
        for (const std::string& name : defined_symbols(file, false))
            EXPECT_FALSE(starts_with(name, "testing::") || starts_with(name, "e2e::")) << name;
    }
}

}  // namespace
