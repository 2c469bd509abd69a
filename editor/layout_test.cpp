// The layout table against the file format: four pages, groups of seven codes, the input columns
// and both modes' pictures of every code field, and the value block laid out and blanked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"

namespace {

// The fixture resets the editor state before each test, so a test that changes g_editor, such as
// the one that sets the stored modes, leaves nothing for the next. Tests that read only the layout
// table or the plain field functions do not depend on that state.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { editor_state_reset(); }
};

// A size counts the terminator, so size 4 gives three underscores and size 1 gives just the empty
// string. The buffer starts full of 'Q', which makes a missing terminator or a write past the size
// show up.
TEST(FieldBlank, FillsAllButTheTerminator)
{
    struct {
        int size;
        const char* expected;
    } cases[] = {{4, "___"}, {2, "_"}, {1, ""}, {21, "____________________"}};
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, 'Q', sizeof buf);
        field_blank(buf, c.size);
        EXPECT_STREQ(buf, c.expected) << "size " << c.size;
        // Index c.size is the first byte after the field, so it must still hold the filler.
        EXPECT_EQ(buf[c.size], 'Q') << "wrote past size " << c.size;
    }
}

// The empty string does not count as blank. That matters because an empty ASCII value stands for
// the code 0, while a blank field stands for no code.
TEST(FieldIsBlank, OnlyUnderscoresCountAsBlank)
{
    struct {
        const char* value;
        bool blank;
    } cases[] = {
        {"___", true}, {"_", true}, {"", false}, {"1__", false}, {"_ _", false}, {"A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_is_blank(c.value), c.blank) << '"' << c.value << '"';
    }
}

// The copy keeps the full length of the source, while the returned length stops at the last
// character that is not a blank. In "A_B_" the inner blank is counted and the last one is not,
// which gives 3.
TEST(FieldText, TurnsBlanksToSpacesAndCountsUpToTheLastCharacter)
{
    struct {
        const char* src;
        const char* copy;
        int length;
    } cases[] = {
        {"AB__", "AB  ", 2}, {"A_B_", "A B ", 3}, {"____", "    ", 0},
        {"", "", 0},         {"_X", " X", 2},     {"LASER_______________", "LASER               ", 5},
    };
    for (const auto& c : cases) {
        char dst[32];
        EXPECT_EQ(field_text(dst, c.src), c.length) << c.src;
        EXPECT_STREQ(dst, c.copy) << c.src;
    }
}

// With either pointer null the result is 0, and a destination that is given keeps its old
// contents.
TEST(FieldText, NullCopiesNothing)
{
    char dst[4] = "abc";
    EXPECT_EQ(field_text(nullptr, "AB"), 0);
    EXPECT_EQ(field_text(dst, nullptr), 0);
    EXPECT_STREQ(dst, "abc");
}

TEST_F(LayoutTest, PagesBuildGivesTheFourPages)
{
    // The total is the bytes of all values with their terminators: 2 for the daisy-wheel answer,
    // 21 for the printer name and 4 for each of the 161 + 112 + 56 = 329 code fields, so 2 + 21 +
    // 1316 = 1339.
    EXPECT_EQ(pages_build(), 1339);
    ASSERT_EQ(g_editor.page_count, 4);
    const int counts[] = {2, 161, 112, 56};
    // Each first row lies one past the break that ends the page before: rows 0 and 1, a break at
    // 2, rows 3 to 163, a break at 164, rows 165 to 276, a break at 277, then rows 278 to 333.
    const int firsts[] = {0, 3, 165, 278};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(g_editor.page_table[p].field_count, counts[p]) << "page " << p;
        EXPECT_EQ(g_editor.page_table[p].first_row, firsts[p]) << "page " << p;
        // Page 0 has its mode from the reset in SetUp, as pages_build sets the mode of the later
        // pages only.
        EXPECT_EQ(g_editor.page_table[p].stored_mode, MODE_DECIMAL) << "page " << p;
    }
}

// Page 0 holds no codes, and page_draw never converts its values, so its stored mode is left as it
// was found. All entries are set to ASCII first so that an untouched one can be told from one that
// was set.
TEST_F(LayoutTest, PagesBuildSetsStoredModeOfLaterPagesOnly)
{
    for (auto& page : g_editor.page_table) {
        page.stored_mode = MODE_ASCII;
    }
    g_editor.code_mode = MODE_DECIMAL;
    pages_build();
    EXPECT_EQ(g_editor.page_table[0].stored_mode, MODE_ASCII);
    for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(g_editor.page_table[p].stored_mode, MODE_DECIMAL);
    }
}

// Rebuilds the groups from the row flags alone, starting at row 3, the first code row. The 329
// code fields make 47 groups of seven: 23 on page 1, 16 on page 2 and 8 on page 3.
TEST_F(LayoutTest, ColumnGroupsAreTheFilesSevenCodeGroups)
{
    // Groups in table order, each with its screen row and first input column.
    std::vector<std::vector<int>> groups;
    for (int i = 3; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            continue;
        }
        if (row_starts_group(r)) {
            groups.emplace_back();
        }
        // Calling back() on an empty vector is undefined, so the test has to stop here if the
        // first code row starts no group.
        ASSERT_FALSE(groups.empty()) << "row " << i << " continues no group";
        groups.back().push_back(i);
    }
    ASSERT_EQ(groups.size(), 47u);
    for (const auto& g : groups) {
        EXPECT_EQ(g.size(), static_cast<size_t>(CODES_PER_GROUP)) << "group at row " << g[0];
    }
    // Groups 21-23 are FORMFEED, PRINT INITIALIZE, PRINT TERMINATE; 40 is FONT 1.
    EXPECT_STREQ(layout_table[groups[20][0]].label, "FORMFEED        :");
    EXPECT_STREQ(layout_table[groups[22][0]].label, "PRINT TERMINATE :");
    EXPECT_STREQ(layout_table[groups[23][0]].label, "PITCH 10 DEFAULT:");
    // The second group of a pair has the marker LABEL_GROUP_START in place of a name of its own.
    // prt_describe_field relies on this to tell Off codes from On codes.
    EXPECT_EQ(layout_table[groups[24][0]].label, LABEL_GROUP_START);
    EXPECT_STREQ(layout_table[groups[39][0]].label, "FONT 1          :");
    EXPECT_STREQ(layout_table[groups[46][0]].label, "FONT 8 / CORRESP:");
}

// Code fields stand four columns apart, so the seventh field of a group is 24 columns after the
// first: 17 + 24 = 41 for On codes and 46 + 24 = 70 for Off codes.
TEST_F(LayoutTest, InputPositions)
{
    struct {
        int row_index;
        int row;
        int input_col;
    } cases[] = {
        // clang-format off
        {0, 4, 46},  // daisy-wheel answer
        {1, 9, 25},  // printer name
        {3, 4, 17},  // BOLD, first On code
        {10, 4, 46}, // BOLD, first Off code
        {9, 4, 41},
        {16, 4, 70},
        {142, 13, 70},  // DOUBLE UNDERLINE, last Off code
        {143, 14, 17},  // FORMFEED
        {163, 16, 41},  // PRINT TERMINATE, last code
        {165, 4, 17},   // PITCH 10 DEFAULT
        {333, 11, 41},  // FONT 8, last code
        // clang-format on
    };
    for (const auto& c : cases) {
        const layout_row& r = layout_table[c.row_index];
        EXPECT_EQ(r.row, c.row) << "row index " << c.row_index;
        EXPECT_EQ(row_input_col(r), c.input_col) << "row index " << c.row_index;
    }
    EXPECT_TRUE(row_is_break(layout_table[2]));
    EXPECT_TRUE(row_is_break(layout_table[164]));
    EXPECT_TRUE(row_is_break(layout_table[277]));
}

// Widths include the terminator, so each is one more than the length of its picture: "999" needs 4
// bytes and "x" needs 2. Both modes share the same 4-byte slot in the value block.
TEST_F(LayoutTest, EveryCodeFieldHasTheTwoModes)
{
    for (int i = 3; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            continue;
        }
        EXPECT_EQ(r.width[MODE_DECIMAL], 4) << i;
        EXPECT_EQ(r.width[MODE_ASCII], 2) << i;
        EXPECT_STREQ(r.picture[MODE_DECIMAL], "999") << i;
        EXPECT_STREQ(r.picture[MODE_ASCII], "x") << i;
        const char* label = row_label_text(r);
        // A label at column 0 fills columns 0 to 16, which puts the first input at column 17.
        if (r.col == 0) {
            EXPECT_EQ(std::strlen(label), 17u) << i;
        }
    }
}

// Offsets follow from the decimal widths: the name starts after the 2-byte answer, and the first
// code after 2 + 21 = 23 bytes. The break at row 2 has no value and takes no space, so its pointer
// is null.
TEST_F(LayoutTest, ValuesAttachLaysTheValuesEndToEndAndBlanksThem)
{
    const int size = pages_build();
    // The extra byte at the end is a guard that shows whether blanking runs past the total from
    // pages_build.
    std::vector<char> block(static_cast<size_t>(size) + 1, 'Q');
    values_attach(block.data());
    EXPECT_EQ(g_editor.value[0], block.data());
    EXPECT_EQ(g_editor.value[1], block.data() + 2);
    EXPECT_EQ(g_editor.value[2], nullptr);
    EXPECT_EQ(g_editor.value[3], block.data() + 23);
    EXPECT_EQ(g_editor.value[333], block.data() + size - 4);
    EXPECT_STREQ(g_editor.value[0], "_");
    EXPECT_STREQ(g_editor.value[1], "____________________");
    EXPECT_STREQ(g_editor.value[200], "___");
    EXPECT_EQ(block[static_cast<size_t>(size)], 'Q');
}

// Page 3 keeps the first 25 characters of page 1's heading and pads with 30 spaces to the same 55,
// since its groups have no Off codes beside them. A null heading makes page_draw skip that line.
TEST_F(LayoutTest, PageHeadings)
{
    const page_entry* p = g_editor.page_table;
    EXPECT_EQ(p[0].header_text[0], nullptr);
    EXPECT_EQ(std::strlen(p[1].header_text[0]), 55u);
    EXPECT_EQ(std::strlen(p[1].header_text[1]), 73u);
    EXPECT_STREQ(p[2].header_text[0], p[1].header_text[0]);
    EXPECT_EQ(std::string(p[3].header_text[0]), std::string(p[1].header_text[0], 25) + std::string(30, ' '));
    EXPECT_EQ(std::string(p[3].header_text[1]),
              std::string(16, '-') + " " + std::string(27, '-') + std::string(25, ' '));
    EXPECT_EQ(p[4].header_text[0], nullptr);
}

}  // namespace
