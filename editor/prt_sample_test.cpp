// The test page: for every definition of the library and for definitions that leave things out,
// the page read back against the codes in the file's own bytes; the refusal of a damaged file and
// of the user's terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/prt_sample.h"
#include "editor/testing/test_support.h"
#include "testing/pty.h"

using namespace e2e;

namespace {

// The groups of a clean .prt file as its bytes hold them: [0] the mark and the name, [k] the
// codes of group k.
std::vector<std::string> groups_of(const bytes& file)
{
    std::vector<std::string> groups(1);
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == 0xFF && i + 1 < file.size() && file[i + 1] == 0x0A) {
            groups.emplace_back();
            ++i;
        } else {
            groups.back() += static_cast<char>(file[i]);
        }
    }
    groups.resize(48);
    return groups;
}

enum class kind { text, page, pitch, font };

struct attribute {
    const char* label;
    int on;   // its group in the file
    int off;  // 0: none
    kind k;
};

// Every attribute in the order of the pages, with the groups of its codes.
// clang-format off
const attribute ATTRIBUTES[] = {
    {"BOLD", 1, 2, kind::text},              {"UNDERLINE", 3, 4, kind::text},
    {"SUPERSCRIPT", 5, 6, kind::text},       {"SUBSCRIPT", 7, 8, kind::text},
    {"COMPRESS", 9, 10, kind::text},         {"ITALICS", 11, 12, kind::text},
    {"WIDE", 13, 14, kind::text},            {"STRIKEOVER", 15, 16, kind::text},
    {"RIBBON", 17, 18, kind::text},          {"DOUBLE UNDERLINE", 19, 20, kind::text},
    {"FORMFEED", 21, 0, kind::page},         {"PRINT INITIALIZE", 22, 0, kind::page},
    {"PRINT TERMINATE", 23, 0, kind::page},
    {"PITCH 10 DEFAULT", 24, 25, kind::pitch}, {"PITCH 5", 26, 27, kind::pitch},
    {"PITCH 6", 28, 29, kind::pitch},        {"PITCH 8", 30, 31, kind::pitch},
    {"PITCH 12", 32, 33, kind::pitch},       {"PITCH 15", 34, 35, kind::pitch},
    {"PITCH 20", 36, 37, kind::pitch},       {"PITCH 24", 38, 39, kind::pitch},
    {"FONT 1", 40, 0, kind::font},           {"FONT 2", 41, 0, kind::font},
    {"FONT 3", 42, 0, kind::font},           {"FONT 4", 43, 0, kind::font},
    {"FONT 5", 44, 0, kind::font},           {"FONT 6", 45, 0, kind::font},
    {"FONT 7", 46, 0, kind::font},           {"FONT 8 / CORRESP", 47, 0, kind::font},
};
// clang-format on
constexpr int INITIALIZE = 22;
constexpr int TERMINATE = 23;
constexpr int FORMFEED = 21;
constexpr int PITCH_DEFAULT = 24;
constexpr int FONT_DEFAULT = 40;

bool printable(char c) { return c >= 0x20 && c < 0x7F; }

// Reads a page from its start: exact bytes, blanks, and lines of printable text.
class page_reader {
public:
    explicit page_reader(std::string page) : page_(std::move(page)) {}

    bool take(const std::string& expected)
    {
        if (page_.compare(at_, expected.size(), expected) != 0)
            return false;
        at_ += expected.size();
        return true;
    }
    // One blank or more, then `expected`: the first place after blanks where it stands.
    bool take_after_blanks(const std::string& expected)
    {
        for (std::size_t p = at_ + 1; p <= page_.size() && page_[p - 1] == ' '; ++p) {
            if (page_.compare(p, expected.size(), expected) == 0) {
                at_ = p + expected.size();
                return true;
            }
        }
        return false;
    }
    // Printable text up to CR LF, both taken; nullopt when anything else comes first.
    std::optional<std::string> text_line()
    {
        std::size_t end = at_;
        while (end < page_.size() && printable(page_[end]))
            ++end;
        if (page_.compare(end, 2, "\r\n") != 0)
            return std::nullopt;
        std::string text = page_.substr(at_, end - at_);
        at_ = end + 2;
        return text;
    }
    void skip_empty_lines()
    {
        while (take("\r\n")) {
        }
    }
    bool at_end() const { return at_ == page_.size(); }
    std::string rest() const { return page_.substr(at_, 80); }

private:
    std::string page_;
    std::size_t at_ = 0;
};

// The page of the definition `file` (its bytes as the file holds them) is, in this order:
// PRINT INITIALIZE's codes; a title naming `title_has`; for each attribute a line of its label,
// blanks, its On codes, the sample, its Off codes (and the default pitch's or font's On codes),
// or of its label and a note when it has no On codes (the codes of the page's own attributes
// go at its start and end instead); PRINT TERMINATE's and FORMFEED's codes. Between them only
// printable text and CR LF.
::testing::AssertionResult page_shows(const std::string& page, const bytes& file,
                                      const std::vector<std::string>& title_has)
{
    const std::vector<std::string> g = groups_of(file);
    page_reader r(page);
    if (!r.take(g[INITIALIZE]))
        return ::testing::AssertionFailure() << "not PRINT INITIALIZE first: " << r.rest();
    const std::optional<std::string> title = r.text_line();
    if (!title)
        return ::testing::AssertionFailure() << "no title line: " << r.rest();
    for (const std::string& part : title_has)
        if (title->find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "title \"" << *title << "\" without \"" << part << "\"";
    for (const attribute& a : ATTRIBUTES) {
        const std::string& on = g[a.on];
        const std::string off = a.off != 0 ? g[a.off] : "";
        if (a.k == kind::page && !on.empty())
            continue;
        r.skip_empty_lines();
        if (!r.take(a.label))
            return ::testing::AssertionFailure() << "no line for " << a.label << ": " << r.rest();
        if (on.empty()) {
            const std::optional<std::string> note = r.text_line();
            if (!note || note->find_first_not_of(' ') == std::string::npos)
                return ::testing::AssertionFailure() << a.label << " has no note that it is blank: " << r.rest();
            continue;
        }
        const std::string reset = a.k == kind::pitch ? g[PITCH_DEFAULT] : a.k == kind::font ? g[FONT_DEFAULT] : "";
        if (!r.take_after_blanks(on + PRT_SAMPLE_TEXT + off + reset + "\r\n"))
            return ::testing::AssertionFailure() << a.label << ": not its codes around the sample: " << r.rest();
    }
    r.skip_empty_lines();
    if (!r.take(g[TERMINATE] + g[FORMFEED]) || !r.at_end())
        return ::testing::AssertionFailure() << "not PRINT TERMINATE and FORMFEED last: " << r.rest();
    return ::testing::AssertionSuccess();
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(PrtSamplePage, ShowsEachCodeOfEachLibraryDefinitionAroundTheSample)
{
    const std::vector<std::string> library = files_in(PRINTERS_BUILD_DIR, ".prt");
    ASSERT_GE(library.size(), 9u);
    for (const std::string& path : library) {
        SCOPED_TRACE(path);
        const bytes file = read_bytes(path);
        const std::string name = groups_of(file)[0].substr(1);
        const run_result r = pdefedit({"--sample", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(page_shows(r.out, file, {name, base_name(path)}));
    }
}

TEST(PrtSamplePage, ShowsWhatADefinitionLeavesOut)
{
    temp_dir dir;
    std::vector<bytes> codes(47);
    codes[1] = {27, 70};          // BOLD: its Off codes only
    codes[2] = {32, 13, 27};      // UNDERLINE On: a blank, CR and ESC
    codes[22] = {27, 64};         // PRINT TERMINATE; no PRINT INITIALIZE, no FORMFEED
    codes[31] = {27, 77};         // PITCH 12 On, without a default pitch to go back to
    codes[40] = {27, 107, 1};     // FONT 2, without FONT 1
    codes[46] = {200, 254, 128};  // FONT 8 / CORRESP: codes above 127
    struct {
        const char* file;
        std::string head;  // the mark and the name
        std::vector<std::string> title_has;
    } cases[] = {
        {"daisy.prt", "*WHEEL", {"WHEEL", "daisy.prt"}},
        {"noname.prt", "#", {"noname.prt"}},
        // Bytes of the name and of the file's name that a printer cannot print.
        {"ctl\x1b\xc3\xa9.prt", "#A\x01\x7Fz", {"A??z", "ctl???.prt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        const bytes file = definition(c.head, codes);
        ASSERT_TRUE(write_bytes(path, file));
        const run_result r = pdefedit({"--sample", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(page_shows(r.out, file, c.title_has));
    }
}

TEST(PrtSamplePage, ADamagedDefinitionIsRefusedUnlessForced)
{
    temp_dir dir;
    const std::string path = dir.file("DAMAGED.PRT");
    write_bytes(path, placeholder());
    const run_result check = pdefedit({"--check", path});
    ASSERT_EQ(check.status, 1);
    ASSERT_NE(check.err, "");

    const run_result refused = pdefedit({"--sample", path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              check.err + "pdefedit: " + path + ": damaged, so no test page (--force prints it all the same)\n");

    // Forced, the page of the definition as the editor would save it, the messages all the same.
    temp_dir clean;
    const std::string saved = clean.file("DAMAGED.PRT");
    write_bytes(saved, saved_by_editor(path, dir));
    for (const auto& args : {std::vector<std::string>{"--sample", "--force", path}, {"--force", "--sample", path}}) {
        const run_result forced = pdefedit(args);
        EXPECT_EQ(forced.status, 0);
        EXPECT_EQ(forced.err, check.err);
        EXPECT_EQ(forced.out, pdefedit({"--sample", saved}).out);
    }

    const run_result missing = pdefedit({"--sample", "--force", dir.file("missing.prt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, dir.file("missing.prt") + ": cannot be read: No such file or directory\n");
}

// The codes of a definition would act on the terminal the user works at; a terminal that is not
// the controlling one (a serial printer's port) takes the page.
TEST(PrtSamplePage, IsNotWrittenToTheUsersTerminal)
{
    const std::string path = std::string(PRINTERS_BUILD_DIR) + "/epsonfx.prt";
    for (const bool controlling : {true, false}) {
        SCOPED_TRACE(controlling ? "the controlling terminal" : "another terminal");
        child_options o;
        o.controlling_terminal = controlling;
        pty_process child(
            [&path] {
                const char* argv[] = {"pdefedit", "--sample", path.c_str()};
                _exit(editor_run_command(editor_parse_args(3, argv), stdout, stderr));
            },
            o);
        ASSERT_TRUE(child.running_ok());
        const std::optional<int> status = child.wait_for_exit();
        ASSERT_TRUE(status.has_value());
        if (controlling) {
            EXPECT_EQ(*status, 1);
            EXPECT_EQ(child.output(),
                      "pdefedit: the test page is for the printer, not the terminal: send it with lp -o raw\r\n");
        } else {
            EXPECT_EQ(*status, 0);
            EXPECT_NE(child.output().find(PRT_SAMPLE_TEXT), std::string::npos) << child.output();
        }
    }
}

}  // namespace
