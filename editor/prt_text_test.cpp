// The text form: what --load refuses and why, and the round trip from file to text and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/prt_text.h"
#include "editor/testing/test_support.h"

using namespace e2e;

namespace {

const std::string HEAD = "Do you have a Daisy Wheel printer? : N\nPrinter name? : \"LASER\"\n";

// Reads `text` into fresh values; the faults found.
std::vector<prt_text_error> read_text(const std::string& text, std::vector<char>& block)
{
    // The order matters: the reset comes first, pages_build then gives the size of the block, and
    // the values are attached to that memory before the reader fills them. The block belongs to
    // the caller because the field values must outlive this function: written() saves them after
    // it returns.
    editor_reset();
    block.assign(static_cast<std::size_t>(pages_build()), 0);
    values_attach(block.data());
    return prt_text_read(text);
}

// The bytes the editor saves from the values the text gave.
bytes written(const std::string& text, const temp_dir& dir)
{
    // Must stay alive until prt_write has run, since the values being saved live in it.
    std::vector<char> block;
    EXPECT_TRUE(read_text(text, block).empty()) << text;
    const std::string path = dir.file("written.prt");
    // EXPECT rather than ASSERT, here and above, because a fatal assertion can only be used in a
    // function returning void. After a failure the helper still goes on to read the file.
    EXPECT_EQ(prt_write(path.c_str()), 0);
    return read_bytes(path);
}

TEST(PrtTextRead, EachFaultIsRefusedWithItsLineAndReason)
{
    // Each row breaks one rule. The limit is seven codes, so the rows with eight are the smallest
    // that overflow a group. The twenty-digit number is above what 64 bits hold, yet the reason
    // must quote it as written, so it cannot come from a wrapped conversion. In "BOLD # : 27 69"
    // the colon lies behind the comment sign and does not count.
    struct {
        const char* line;  // the third line, after a good daisy-wheel answer and name
        const char* reason;
    } cases[] = {
        {"BOLD : 27 10 | 27", "the code 10 cannot be stored: the file ends a group at the bytes 10 and 255"},
        {"BOLD : 27 | 255", "the code 255 cannot be stored: the file ends a group at the bytes 10 and 255"},
        {"BOLD : 256 |", "the code 256 is above 255"},
        {"BOLD : 99999999999999999999 |", "the code 99999999999999999999 is above 255"},
        {"BOLD : 1 2 3 4 5 6 7 8 |", "BOLD On has 8 codes; a group holds at most 7"},
        {"FONT 1 : 1 2 3 4 5 6 7 8", "FONT 1 On has 8 codes; a group holds at most 7"},
        {"BOLD : | 1 2 3 4 5 6 7 8", "BOLD Off has 8 codes; a group holds at most 7"},
        {"BOLDFACE : 27 69 |", "unknown label \"BOLDFACE\""},
        {"BOLD 27 69", "no \":\" after the label"},
        {"BOLD # : 27 69", "no \":\" after the label"},
        {"BOLD : 27 E |", "\"E\" is not a code: codes are decimal numbers from 0 to 255"},
        {"BOLD : -1 |", "\"-1\" is not a code: codes are decimal numbers from 0 to 255"},
        {"BOLD : 0x1B |", "\"0x1B\" is not a code: codes are decimal numbers from 0 to 255"},
        {"BOLD : 27 69", "no \"|\" between the On and the Off codes of BOLD"},
        {"BOLD : 27 | 69 | 70", "more than one \"|\""},
        {"FORMFEED : 12 |", "FORMFEED has no Off codes, so no \"|\""},
        {"Printer name? : \"AGAIN\"", "Printer name? is given twice (first on line 2)"},
    };
    for (const auto& c : cases) {
        std::vector<char> block;
        const auto errors = read_text(HEAD + c.line + "\n", block);
        // Exactly one fault: a bad line must not set off a second complaint about itself or about
        // the attributes left out. The assertion is fatal because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0].line, 3) << c.line;
        EXPECT_EQ(errors[0].reason, c.reason) << c.line;
    }
}

TEST(PrtTextRead, FaultsOfTheFirstPage)
{
    using namespace std::string_literals;
    struct {
        // A std::string, not a char pointer, because one case holds a raw NUL. Its literal has the
        // s suffix to keep its full length; through a pointer the text would end at that byte,
        // before the closing quote.
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"Do you have a Daisy Wheel printer? : maybe\nPrinter name? : \"A\"\n", 1, "the daisy-wheel answer is Y or N"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : LASER\n", 2,
         "the printer name is written in double quotes"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"LASER\n", 2,
         "the printer name has no closing quote"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"ABCDEFGHIJKLMNOPQRSTU\"\n", 2,
         "the printer name has 21 characters; it holds at most 20"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"LASER_\"\n", 2,
         "the printer name cannot end in \"_\", the blank of the editor's fields"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\\xFF\"\n", 2,
         "the printer name cannot hold the byte 255"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\\x0a\"\n", 2,
         "the printer name cannot hold the byte 10"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\\x00\"\n", 2,
         "the printer name cannot hold the byte 0"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\\x4\"\n", 2,
         "\\x in the printer name takes two hex digits"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\\n\"\n", 2,
         "unknown escape \"\\n\" in the printer name (\\\", \\\\ and \\xHH are known)"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\tB\"\n", 2,
         "write the byte 9 in the printer name as \\x09"},
        // Raw, the bytes no escape gives either are refused as such.
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\xFF\"\n", 2,
         "the printer name cannot hold the byte 255"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\0\"\n"s, 2,
         "the printer name cannot hold the byte 0"},
        {"Do you have a Daisy Wheel printer? : N\nPrinter name? : \"A\" B\n", 2, "text after the printer name"},
        {"Printer name? : \"A\"\n", 1, "no \"Do you have a Daisy Wheel printer?\" line"},
        {"", 1, "no \"Do you have a Daisy Wheel printer?\" line"},
    };
    for (const auto& c : cases) {
        std::vector<char> block;
        const auto errors = read_text(c.text, block);
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_EQ(errors[0].line, c.line) << c.text;
        EXPECT_EQ(errors[0].reason, c.reason) << c.text;
    }
}

TEST(PrtTextRead, EveryFaultyLineIsReported)
{
    std::vector<char> block;
    const auto errors = read_text(HEAD + "BOLD : 300 |\n# fine\nUNDERLINE : 27 45 49 | 27 45 48\nWIDE : x |\n", block);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_EQ(errors[1].line, 6);
}

TEST(PrtTextRead, WhatTheSyntaxAllows)
{
    temp_dir dir;
    // Comments, blank lines, any order, labels in any letter case, CR LF line ends, '#' and ':'
    // in a quoted name, attributes left out, leading zeros.
    // clang-format off
    const std::string text =
        "# a comment\r\n"
        "\r\n"
        "  Printer name? : \"A#:\\\"\\\\\\x7F B\"   # after the name\r\n"
        "bold : 027\t69 | 27 70 # ESC E\r\n"
        "Do you have a Daisy Wheel printer? : y\r\n"
        "FONT 8 / CORRESP : 0\r\n"
        "ITALICS : | 27 53\r\n";
    // clang-format on
    std::vector<bytes> groups(47);
    groups[0] = {27, 69};
    groups[1] = {27, 70};
    groups[11] = {27, 53};
    // Code 0 is a real code that must be stored, unlike a group with no codes.
    groups[46] = {0};
    // The answer y comes out as the "*" before the name, although the text gives it after the name
    // and after BOLD. 027 is read as decimal 27, and \x7F becomes a single byte of the name.
    EXPECT_EQ(written(text, dir), definition("*A#:\"\\\x7F B", groups));
}

TEST(PrtTextDump, ShowsCodesNamesAndBlanks)
{
    temp_dir dir;
    std::vector<bytes> groups(47);
    groups[0] = {27, 69};       // BOLD On
    groups[3] = {27, 32, 127};  // UNDERLINE Off
    groups[20] = {12};          // FORMFEED
    groups[46] = {200, 35};     // FONT 8 / CORRESP
    const std::string path = dir.file("D.PRT");
    write_bytes(path, definition("*A \"#\"\x01", groups));

    editor_reset();
    std::vector<char> block;
    // Room for a one-character answer, preset to the blank "_", and its terminator; the name below
    // likewise has 20 characters and a terminator.
    char daisy[2] = "_";
    char name[21];
    field_blank(name, sizeof name);
    // Opening the file fills the daisy-wheel answer and the name; the codes follow in
    // prt_load_fields, which needs the values attached first and the file still open. The dump
    // comes after prt_close because it works from the field values alone.
    ASSERT_EQ(prt_open_existing(path.c_str(), daisy, name), 0);
    block.assign(static_cast<std::size_t>(pages_build()), 0);
    values_attach(block.data());
    prt_load_fields(daisy, name);
    prt_close();
    const std::string text = prt_text_dump();

    // Position 0 means the text begins with these lines. In the name, the quote and the byte 1 are
    // escaped, but "#" stays as it is, since inside quotes it starts no comment.
    EXPECT_EQ(text.find("Do you have a Daisy Wheel printer? : Y\nPrinter name? : \"A \\\"#\\\"\\x01\"\n\n"), 0u)
        << text;
    // The On column is padded to 28 characters, room for seven three-digit codes with their
    // spaces, so the bars line up. The comment has a bar of its own only when there are Off codes
    // to name, as in the UNDERLINE line below.
    EXPECT_NE(text.find("\nBOLD            : 27 69                       |  # ESC E\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nUNDERLINE       :                             | 27 32 127  # | ESC SP DEL\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nSUPERSCRIPT     :                             |\n"), std::string::npos) << text;
    // An attribute with a single group has no bar and no padding, and an empty one ends right at
    // the colon. PRINT INITIALIZE fills the whole label width of 16, so no space precedes its
    // colon.
    EXPECT_NE(text.find("\nFORMFEED        : 12  # FF\nPRINT INITIALIZE:\n"), std::string::npos) << text;
    // Code 35 is itself "#", so the comment sign can appear again inside the comment; 200 has no
    // name and is shown as its number.
    EXPECT_NE(text.find("\nFONT 8 / CORRESP: 200 35  # 200 #\n"), std::string::npos) << text;
    // 34 lines in all: the two answers, a separator, then blocks of 13, 8 and 8 attributes with
    // one separator between blocks. Empty attributes are counted because they keep their lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 13 + 1 + 8 + 1 + 8);
}

// ---- Round trips through the command line ------------------------------------------------------

TEST(PrtTextRoundTrip, DumpThenLoadGivesWhatTheEditorSaves)
{
    temp_dir dir;
    std::vector<std::string> files = files_in(PRINTERS_BUILD_DIR, ".prt");
    // Without these minimums an empty or wrong directory would let the loop below pass with little
    // or nothing tested.
    ASSERT_GE(files.size(), 9u) << "the library";
    const std::vector<std::string> seeds = files_in(PRT_SEEDS_DIR, ".prt");
    ASSERT_GE(seeds.size(), 6u) << "the fuzz seeds";
    files.insert(files.end(), seeds.begin(), seeds.end());
    write_bytes(dir.file("placeholder.prt"), placeholder());
    files.push_back(dir.file("placeholder.prt"));
    write_bytes(dir.file("nothing.prt"), {});
    files.push_back(dir.file("nothing.prt"));

    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const run_result dump = pdefedit({"--dump", path});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const std::string text = dir.file("def.txt");
        write_bytes(text, to_bytes(dump.out));
        const std::string rebuilt = dir.file("rebuilt.prt");
        const run_result load = pdefedit({"--load", text, rebuilt});
        ASSERT_EQ(load.status, 0) << load.err;
        // The rebuilt file is compared with what the editor would save from the same input, not
        // with the input itself, because a damaged or empty file is not expected to come back
        // unchanged. Dumping the rebuilt file must then give the first text again, so a second
        // trip changes nothing.
        EXPECT_EQ(read_bytes(rebuilt), saved_by_editor(path, dir));
        EXPECT_EQ(pdefedit({"--dump", rebuilt}).out, dump.out);
    }
    // A definition the editor wrote comes back byte for byte.
    for (const std::string& path : files_in(PRINTERS_BUILD_DIR, ".prt")) {
        EXPECT_EQ(saved_by_editor(path, dir), read_bytes(path)) << path;
    }
}

TEST(PrtTextRoundTrip, DumpOfADamagedFileReportsItsLoadMessages)
{
    temp_dir dir;
    const std::string path = dir.file("placeholder.prt");
    write_bytes(path, placeholder());
    const run_result r = pdefedit({"--dump", path});
    // Load messages do not make the dump fail: they go to standard error, while standard output
    // still carries the text of what could be loaded. The name expected there has 20 characters,
    // the most a name holds.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(path + ": LINE LENGTH ERROR ON LINE 0\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Printer name? : \"RVANTINE demo file p\"\n"), std::string::npos) << r.out;
}

TEST(PrtTextLoad, ARefusedTextLeavesTheOldFileAlone)
{
    temp_dir dir;
    const std::string prt = dir.file("OLD.PRT");
    const bytes old = definition("*OLD", {{27, 69}});
    write_bytes(prt, old);
    const std::string text = dir.file("bad.txt");
    // Two faulty lines, 3 and 4, so that the run must report both before it says that nothing was
    // written.
    write_bytes(text, to_bytes(HEAD + "BOLD : 27 10 |\nWIDE : 300 |\n"));

    const run_result r = pdefedit({"--load", text, prt});
    EXPECT_EQ(r.status, 1);
    // clang-format off
    EXPECT_EQ(r.err, "pdefedit: " + text +
                         ":3: the code 10 cannot be stored: the file ends a group at the bytes 10 and 255\n"
                         "pdefedit: " + text + ":4: the code 300 is above 255\n"
                         "pdefedit: " + prt + ": not written\n");
    // clang-format on
    EXPECT_EQ(read_bytes(prt), old);
    // The exact list of names also shows that the refused load leaves no temporary file behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"OLD.PRT", "bad.txt"}));
}

// What comes from outside (the text's own bytes, the files' names) shows on standard error with
// its unprintable bytes escaped: a NUL does not cut the line short, an escape sequence reaches no
// terminal.
TEST(PrtTextLoad, TextAndNamesOnStandardErrorShowTheirUnprintableBytesEscaped)
{
    using namespace std::string_literals;
    temp_dir dir;
    const std::string text = dir.file("in\x1b[2J.txt");
    // The s suffix keeps the NUL inside the literal and the bytes after it. The three lines land
    // on 3, 4 and 5. The last one holds a valid two-byte UTF-8 character, which the expected
    // message shows unescaped, whereas the lone byte 9B in the output name below must be escaped.
    write_bytes(text, to_bytes(HEAD + "BOLD : 27\0 69 | 27 70\n"s + "\x1b]0;owned\x07LABEL : 1\n" +
                               "UNDERLINE : 27 \xc3\xa9 | 1\n"));
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the "2" would be read as part of the escape.
    const std::string prt = dir.file("out\x9b"
                                     "2J.prt");
    const std::string shown_text = dir.file("in\\x1B[2J.txt");
    const run_result r = pdefedit({"--load", text, prt});
    EXPECT_EQ(r.status, 1);
    // clang-format off
    EXPECT_EQ(r.err, "pdefedit: " + shown_text + ":3: \"27\\x00\" is not a code: codes are decimal numbers from 0 to 255\n"
                     "pdefedit: " + shown_text + ":4: unknown label \"\\x1B]0;owned\\x07LABEL\"\n"
                     "pdefedit: " + shown_text + ":5: \"\xc3\xa9\" is not a code: codes are decimal numbers from 0 to 255\n"
                     "pdefedit: " + dir.file("out\\x9B2J.prt") + ": not written\n");
    // clang-format on

    const run_result check = pdefedit({"--check", dir.file("no\x1b[1mne.prt")});
    // The messages of --check start with the file name, without the "pdefedit: " that --load puts
    // first, but the name is escaped in the same way.
    EXPECT_EQ(check.err, dir.file("no\\x1B[1mne.prt") + ": cannot be read: No such file or directory\n");
}

TEST(PrtTextLoad, FilesThatCannotBeUsed)
{
    temp_dir dir;
    const std::string good = dir.file("good.txt");
    // HEAD alone is a complete definition, since attributes may be left out, so the rows using
    // this text can fail only at the output.
    write_bytes(good, to_bytes(HEAD));
    // A directory given as a file is refused in different words on each path: --load reports the
    // system's error when reading it, --dump says it is not a regular file, and as an output it
    // could not be written.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--load", dir.file("missing.txt"), dir.file("x.prt")},
         "pdefedit: " + dir.file("missing.txt") + ": cannot be read: No such file or directory\n"},
        {{"--load", dir.path(), dir.file("x.prt")}, "pdefedit: " + dir.path() + ": cannot be read: Is a directory\n"},
        {{"--load", good, dir.file("no/such/dir.prt")},
         "pdefedit: " + dir.file("no/such/dir.prt") + ": could not be written; the file is unchanged\n"},
        {{"--load", good, dir.path()}, "pdefedit: " + dir.path() + ": could not be written; the file is unchanged\n"},
        {{"--dump", dir.file("missing.prt")},
         dir.file("missing.prt") + ": cannot be read: No such file or directory\n"},
        {{"--dump", dir.path()}, dir.path() + ": cannot be read: not a regular file\n"},
    };
    for (const auto& c : cases) {
        const run_result r = pdefedit(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// ---- The library ------------------------------------------------------------------------------

// The text of one attribute's line in the dump, from after its label to the comment.
std::string codes_of(const std::string& dump, const std::string& label)
{
    std::string padded = label;
    // Labels are padded to 16 characters in the dump. A longer label would be cut here and could
    // match the wrong line.
    padded.resize(16, ' ');
    // The newline in front ties the match to the start of a line, and the colon after the padding
    // rules out a label that merely begins the same way.
    const std::size_t at = dump.find("\n" + padded + ":");
    if (at == std::string::npos) {
        // Distinct from the empty string, which is the result for a line that is there but has no
        // codes, such as FONT 2 in the table below.
        return "(no line)";
    }
    // 18 skips the newline at `at`, the 16 label characters and the colon. The search for the
    // line's end starts at at + 1 so that it does not find that same newline again.
    std::string line = dump.substr(at + 18, dump.find('\n', at + 1) - at - 18);
    // The first "#" is the comment sign, as only digits, spaces and the bar come before it.
    // Without a comment, find gives npos and the whole line is kept.
    line = line.substr(0, line.find('#'));
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Drops leading spaces and keeps one of each later run, which removes the column padding:
        // " 27 69", its padding and "| 27 70" become "27 69 | 27 70". With both groups empty just
        // "|" is left.
        if (line[i] != ' ' || (!out.empty() && out.back() != ' ')) {
            out += line[i];
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

TEST(PrinterLibrary, EachDefinitionLoadsCleanlyWithTheCodesItsReferenceFixes)
{
    struct {
        const char* file;
        const char* daisy;
        // An attribute with one group has no bar, so its empty form is "", while an empty On/Off
        // pair is "|".
        std::vector<std::pair<const char*, const char*>> codes;  // label, "On | Off"
    } cases[] = {
        // clang-format off
        {"epsonfx", "N", {{"BOLD", "27 69 | 27 70"}, {"UNDERLINE", "27 45 49 | 27 45 48"}, {"ITALICS", "27 52 | 27 53"},
                          {"SUPERSCRIPT", "27 83 48 | 27 84"}, {"COMPRESS", "15 | 18"}, {"PRINT INITIALIZE", "27 64"},
                          {"STRIKEOVER", "|"}}},
        {"epsonlq", "N", {{"BOLD", "27 69 | 27 70"}, {"PITCH 15", "27 103 | 27 80"}, {"FONT 8 / CORRESP", "27 120 49"}}},
        {"pinwritr", "N", {{"BOLD", "27 69 | 27 70"}, {"SUBSCRIPT", "27 83 49 | 27 84"}, {"PITCH 12", "27 77 | 27 80"}}},
        {"proprint", "N", {{"BOLD", "27 69 | 27 70"}, {"UNDERLINE", "27 45 1 | 27 45 0"}, {"PITCH 12", "27 58 | 18"},
                           {"ITALICS", "|"}}},
        // PCL chooses a font by spacing and pitch before its typeface: the fonts set the spacing
        // they need, a font only one pitch has is left to that pitch, and a pitch the printer
        // lacks gives the next greater one (16 for the 16.67 of the compressed font).
        {"hppcl5", "N", {{"BOLD", "27 40 115 51 66 | 27 40 115 48 66"}, {"UNDERLINE", "27 38 100 48 68 | 27 38 100 64"},
                         {"ITALICS", "27 40 115 49 83 | 27 40 115 48 83"}, {"PRINT INITIALIZE", "27 69"},
                         {"PITCH 12", "27 40 115 49 50 72 | 27 40 115 49 48 72"},
                         {"COMPRESS", "27 40 115 49 54 72 | 27 40 115 49 48 72"},
                         {"FONT 1", "27 40 115 48 112 51 84"}, {"FONT 2", ""}, {"FONT 3", "27 40 115 48 112 54 84"},
                         {"FONT 4", "27 40 115 49 112 53 84"}, {"FONT 5", ""},
                         {"FONT 8 / CORRESP", "27 40 115 48 112 51 84"}}},
        // PCL 3 adds print quality: the fonts after FONT 1's draft ask for letter quality.
        {"hppcl3", "N", {{"BOLD", "27 40 115 51 66 | 27 40 115 48 66"},
                         {"COMPRESS", "27 40 115 49 54 72 | 27 40 115 49 48 72"},
                         {"FONT 1", "27 40 115 49 81"}, {"FONT 2", "27 40 115 50 113 51 84"},
                         {"FONT 3", "27 40 115 50 113 54 84"}, {"FONT 4", ""},
                         {"FONT 8 / CORRESP", "27 40 115 50 81"}}},
        {"diablo", "Y", {{"BOLD", "27 79 | 27 38"}, {"UNDERLINE", "27 69 | 27 82"}, {"PITCH 12", "27 31 11 | 27 31 13"},
                         {"SUPERSCRIPT", "27 68 | 27 85"}}},
        {"okiml", "N", {{"SUPERSCRIPT", "27 74 | 27 75"}, {"SUBSCRIPT", "27 76 | 27 77"}, {"PITCH 12", "28 | 30"},
                        {"COMPRESS", "29 | 30"}}},
        {"plain", "N", {{"FORMFEED", "12"}, {"BOLD", "|"}, {"PRINT INITIALIZE", ""}}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(PRINTERS_BUILD_DIR) + "/" + c.file + ".prt";
        const run_result check = pdefedit({"--check", path});
        EXPECT_EQ(check.status, 0);
        // An empty standard error matters besides the status, because a file can load with
        // messages and the command still return 0, as a dump of the damaged placeholder does.
        EXPECT_EQ(check.err, "");
        const run_result dump = pdefedit({"--dump", path});
        ASSERT_EQ(dump.status, 0);
        EXPECT_EQ(dump.out.substr(0, dump.out.find('\n')),
                  std::string("Do you have a Daisy Wheel printer? : ") + c.daisy);
        for (const auto& [label, codes] : c.codes) {
            EXPECT_EQ(codes_of(dump.out, label), codes) << label;
        }
        // The source is the dump with its heading comment: what a maintainer reads is what builds.
        const bytes raw = read_bytes(std::string(PRINTERS_SOURCE_DIR) + "/" + c.file + ".prt.txt");
        const std::string source(raw.begin(), raw.end());
        // The first blank line ends the heading comment, so that comment must not contain one
        // itself; the dump's own blank line comes later.
        const std::size_t body = source.find("\n\n");
        // Fatal, because npos + 2 would wrap round to 1 and the comparison below would then run on
        // nearly the whole source.
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(source.substr(body + 2), dump.out);
        EXPECT_EQ(source.compare(0, 2, "# "), 0) << "starts with the comment naming its reference";
        EXPECT_NE(source.find("\n# Codes: "), std::string::npos);
    }
    // The loop proves that the listed files exist; equal counts then prove that no built file is
    // left out. A new definition therefore needs a row in the table.
    EXPECT_EQ(files_in(PRINTERS_BUILD_DIR, ".prt").size(), std::size(cases)) << "every definition is in the table";
}

TEST(PrinterLibrary, NamesFitTheInstallerList)
{
    for (const std::string& path : files_in(PRINTERS_BUILD_DIR, ".prt")) {
        const std::string name = path.substr(path.rfind('/') + 1);
        // Eight characters, a dot and three more make 12.
        EXPECT_LE(name.size(), 12u) << name << ": 8.3";
        // The first dot must stand four characters from the end, so there is just one and the
        // extension has three letters: plain.prt has 9 characters and its dot at index 5.
        EXPECT_EQ(name.find('.'), name.size() - 4) << name;
    }
}

}  // namespace
