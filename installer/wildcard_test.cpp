// The wildcard rules as DOS applies them to the padded name and extension, and which names fit 8.3.
#include "installer/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct match_case {
    const char* pattern;
    const char* name;
    bool matches;
};

const match_case match_cases[] = {
    {"*.*", "TEST", true},  // "*.*" takes names without an extension too
    {"*.*", "TEST.EXE", true},
    {"*", "TEST", true},  // "*" alone: no extension only
    {"*", "TEST.EXE", false},
    {"??XLAT.EXE", "USXLAT.EXE", true},
    {"??XLAT.EXE", "XLAT.EXE", false},
    {"XLAT??.EXE", "XLAT.EXE", true},  // "?" also matches the padding
    {"??XLAT.EXE", "USAXLAT.EXE", false},
    {"A?.PRT", "A.PRT", true},
    {"A?.PRT", "AB.PRT", true},
    {"A?.PRT", "ABC.PRT", false},
    {"orvan.*", "ORVAN.EXE", true},  // no case
    {"ORVAN.*", "orvan.ov2", true},
    {"ORVAN.*", "ORVAN", true},
    {"ORVAN.*", "ORVANX.EXE", false},
    {"O*.*", "ORVAN.OV2", true},
    {"O*.*", "HELP.HLP", false},
    {"DRWR*.REP", "DRWR1.REP", true},
    {"DRWR*.REP", "DRWR1.RE", false},
    {"EP*X.PRT", "EPSON.PRT", true},  // what follows "*" in its part is never looked at
    {"EP*.PRT", "EPSON.PRT", true},
    {"*.PRT", "EPSON.PRN", false},
    {"*.P?T", "EPSON.PT", false},
    {"*.P??", "EPSON.P", true},
    {"PLAIN.PRT", "PLAIN.PRT", true},
    {"PLAIN.PRT", "PLAINS.PRT", false},
    {"NAME.PRT.PRT", "NAME.PRT", false},  // a pattern that is no 8.3 name matches nothing
    {".PRT", "A.PRT", false},             // an empty name part
    {"ABCDEFGHI.PRT", "ABCDEFGH.PRT", false},
    {"*.*", ".HIDDEN", false},
    {"*.*", "LONGFILENAME.TXT", false},
    {"*.*", "A.TEXT", false},
    {"*.*", "A.B.C", false},
};

TEST(Wildcard, DosRulesOnPaddedNameAndExtension)
{
    for (const match_case& c : match_cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(Wildcard, NamesThatFit8Dot3)
{
    // The limits are 8 and 3: ABCDEFGHI has 9 characters in its name, and A.ABCD has 4 in its
    // extension. A dot with nothing after it still fits, as in "x.", but an empty string does not.
    const std::pair<const char*, bool> cases[] = {
        {"ORVAN.EXE", true},  {"orvan.ov2", true}, {"A", true},         {"ABCDEFGH.ABC", true},
        {"ABCDEFGHI", false}, {"A.ABCD", false},   {".profile", false}, {"A.B.C", false},
        {"", false},          {"A B.TXT", false},  {"A*.TXT", false},   {"A?.TXT", false},
        {"a+b.txt", false},   {"x.", true},
    };
    for (const auto& [name, fits] : cases)
        EXPECT_EQ(dos_name_fits(name), fits) << name;
}

}  // namespace
