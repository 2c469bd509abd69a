// The line editor as a table of pictures and keys with the buffer, cursor and bells after each
// step; upper-case pictures, the ending keys, insert mode across fields, and the cells it writes.
#include <string>
#include <vector>

#include "forms/testing/test_support.h"

namespace {

// Each table case queues its keys before the editor starts, with a marker after every step's keys.
// line_edit then runs through the whole queue in one call, and the armed callback takes a snapshot
// at each marker, which the test compares with the table once the editor has returned. The other
// tests cover single rules: upper-casing, the ending keys, the bounds a picture gives, the
// accepted characters and the number of cells written. The editor's position and mode live in
// g_forms, so tests that depend on a mode set it before the call.
constexpr int ROW = 5;
constexpr int COL = 10;
constexpr int ATTR = 0x70;
constexpr int F1 = 0x13B;
constexpr int F3 = 0x13D;
constexpr int ALT_X = 0x12D;

// One group of keys and the state after its last key. The cursor is an index into the buffer that
// counts literals too: under "99/99", typing '6' at index 1 moves it to 3. The bells add up over
// the whole case, so a step that rings none repeats the number before it.
struct step {
    std::vector<int> keys;
    const char* buffer;  // expected after the keys
    int cursor;          // expected edit_cursor
    int bells;           // expected bells so far
};

// A case starts from this text and mode, and its steps build on each other. Picture and start may
// differ in length; the shorter one sets the last position, so "ab" under "xxxxx" ends at index 1.
// With insert_mode 1, 'z' typed at the start of "abc" gives "zab" and drops the 'c'; with 0 it
// overwrites one character.
struct edit_case {
    const char* name;
    const char* picture;
    const char* start;
    int insert_mode;
    std::vector<step> steps;
};

// GoogleTest prints a failing parameter through this operator, so a failure shows the case's name
// instead of raw bytes. It has to stay in the namespace of edit_case to be found.
std::ostream& operator<<(std::ostream& os, const edit_case& c) { return os << c.name; }

// clang-format off
const std::vector<edit_case> edit_cases = {
    {"digits_fill_then_backspace", "999", "___", 0,
     {{{'1'}, "1__", 1, 0},
      {{'2'}, "12_", 2, 0},
      {{'3'}, "123", 2, 0},
      {{'4'}, "123", 2, 1},
      {{KEY_BACKSPACE}, "12_", 2, 1},
      {{KEY_BACKSPACE}, "1__", 1, 1}}},
    {"letter_refused_by_digit", "999", "___", 0, {{{'a'}, "___", 0, 1}, {{'7'}, "7__", 1, 1}}},
    {"letters_upper", "AA", "__", 0, {{{'1'}, "__", 0, 1}, {{'b'}, "B_", 1, 1}, {{'C'}, "BC", 1, 1}}},
    {"letters_lower", "aa", "__", 0, {{{'-'}, "__", 0, 1}, {{'b'}, "b_", 1, 1}, {{'Q'}, "bQ", 1, 1}}},
    {"insert_drops_last_of_run", "xxx", "abc", 1, {{{'z'}, "zab", 1, 0}}},
    {"insert_then_last_position_refused", "xxx", "abc", 1,
     {{{'z'}, "zab", 1, 0}, {{KEY_RIGHT}, "zab", 2, 0}, {{'q'}, "zab", 2, 1}}},
    {"insert_run_into_blank_field", "xxx", "___", 1,
     {{{'a'}, "a__", 1, 0},
      {{'b'}, "ab_", 2, 0},
      {{'c'}, "abc", 2, 0},
      {{'d'}, "abc", 2, 1},
      {{KEY_BACKSPACE}, "ab_", 2, 1},
      {{'e'}, "abe", 2, 1}}},
    {"insert_shifts_within_its_run_only", "xx99", "ab12", 1,
     {{{'z'}, "za12", 1, 0},
      {{KEY_RIGHT}, "za12", 2, 0},
      {{'5'}, "za51", 3, 0},
      {{'7'}, "za57", 3, 0},
      {{'8'}, "za57", 3, 1}}},
    {"insert_before_literal_steps_over_it", "xx/xx", "ab/cd", 1,
     {{{KEY_RIGHT}, "ab/cd", 1, 0}, {{'z'}, "az/cd", 3, 0}}},
    {"del_first_of_run", "xxx", "abc", 0, {{{KEY_DEL}, "bc_", 0, 0}, {{KEY_DEL}, "c__", 0, 0}}},
    {"del_shifts_within_its_run_only", "xxxaaa", "abcdef", 0,
     {{{KEY_RIGHT}, "abcdef", 1, 0}, {{KEY_DEL}, "ac_def", 1, 0}}},
    {"del_on_filled_last_reopens_it", "xx", "ab", 0,
     {{{KEY_RIGHT, 'z'}, "az", 1, 0},
      {{'y'}, "az", 1, 1},
      {{KEY_DEL}, "a_", 1, 1},
      {{'y'}, "ay", 1, 1}}},
    {"typing_earlier_reopens_last", "xx", "ab", 0,
     {{{KEY_RIGHT, 'z'}, "az", 1, 0},
      {{'y'}, "az", 1, 1},
      {{KEY_LEFT}, "az", 0, 1},
      {{'q'}, "qz", 1, 1},
      {{'r'}, "qr", 1, 1}}},
    {"left_right_at_the_ends", "xxx", "abc", 0,
     {{{KEY_LEFT}, "abc", 0, 1},
      {{KEY_RIGHT, KEY_RIGHT}, "abc", 2, 1},
      {{KEY_RIGHT}, "abc", 2, 2},
      {{KEY_LEFT}, "abc", 1, 2}}},
    {"backspace_at_first_refused", "xxx", "abc", 0, {{{KEY_BACKSPACE}, "abc", 0, 1}}},
    {"backspace_mid_field_deletes_left", "xxx", "abc", 0,
     {{{KEY_RIGHT}, "abc", 1, 0}, {{KEY_BACKSPACE}, "bc_", 0, 0}}},
    {"literals_skipped", "99/99", "12/34", 0,
     {{{'5'}, "52/34", 1, 0},
      {{'6'}, "56/34", 3, 0},
      {{KEY_LEFT}, "56/34", 1, 0},
      {{KEY_RIGHT}, "56/34", 3, 0},
      {{KEY_BACKSPACE}, "5_/34", 1, 0}}},
    {"literals_around_the_field", "(99)", "(__)", 0,
     {{{KEY_LEFT}, "(__)", 1, 1},
      {{'1', '2'}, "(12)", 2, 1},
      {{'3'}, "(12)", 2, 2},
      {{KEY_RIGHT}, "(12)", 2, 3}}},
    {"refused_keys", "xxx", "abc", 0,
     {{{F1}, "abc", 0, 1},
      {{F3}, "abc", 0, 2},
      {{ALT_X}, "abc", 0, 3},
      {{0x01}, "abc", 0, 4},
      {{0x1F}, "abc", 0, 5},
      {{0xE9}, "abc", 0, 6},
      {{KEY_F9}, "abc", 0, 7}}},
    {"ins_toggles_silently", "xxx", "abc", 0,
     {{{KEY_INS}, "abc", 0, 0}, {{'z'}, "zab", 1, 0}, {{KEY_INS, 'y'}, "zyb", 2, 0}}},
    {"picture_longer_than_buffer", "xxxxx", "ab", 0,
     {{{'c', 'd'}, "cd", 1, 0}, {{'e'}, "cd", 1, 1}}},
    {"buffer_longer_than_picture", "xx", "abcd", 0,
     {{{'x', 'y'}, "xycd", 1, 0}, {{'z'}, "xycd", 1, 1}, {{KEY_DEL}, "x_cd", 1, 1}}},
    {"insert_buffer_longer_than_picture", "xx", "abcd", 1, {{{'z'}, "zacd", 1, 0}}},
    {"literals_only", "--", "ab", 0,
     {{{'x'}, "ab", 0, 1},
      {{KEY_DEL}, "ab", 0, 2},
      {{KEY_BACKSPACE}, "ab", 0, 3},
      {{KEY_LEFT, KEY_RIGHT}, "ab", 0, 5}}},
};
// clang-format on

class LineEditTable : public FormsScreen, public ::testing::WithParamInterface<edit_case> {};

TEST_P(LineEditTable, BufferCursorAndBellsAfterEachStep)
{
    const edit_case& c = GetParam();
    field_buffer buffer(c.start);
    // The mode is global and KEY_INS toggles it during a case, so each case sets its own starting
    // value.
    g_forms.insert_mode = c.insert_mode;
    // The text must be on the screen first, because the editor writes only cells that change. A
    // step such as KEY_RIGHT writes none, yet its screen text is compared as well.
    say_attr(ROW, COL, buffer.get(), ATTR);

    // Buffer and screen text are held as strings of their own, since later steps go on changing
    // the originals before anything is compared.
    struct seen {
        std::string buffer, screen;
        int cursor, hw_row, hw_col, bells;
    };
    std::vector<seen> seen_steps;
    // Only positions covered by both texts belong to the field: "abcd" under "xx" gives 2.
    const int shown = static_cast<int>(std::min(std::strlen(c.start), std::strlen(c.picture)));
    for (const step& s : c.steps) {
        for (int k : s.keys)
            hp.push_key(k);
        // The marker follows the whole group, so {KEY_LEFT, KEY_RIGHT} yields one snapshot holding
        // the effect of both keys.
        hp.push_step({});
    }
    // The callback runs while line_edit is still working through the queue, so it sees the state
    // between keys, which is gone by the time the call returns.
    hp.arm([&] {
        seen_steps.push_back({buffer.text(), hp.text_at(ROW, COL, static_cast<int>(std::strlen(c.start))),
                              g_forms.edit_cursor, hp.cursor_row(), hp.cursor_col(), hp.bells()});
    });
    // An ending key has to come after the last marker, as filling the last position does not end
    // the editing.
    hp.push_key(KEY_ENTER);

    EXPECT_EQ(line_edit(ROW, COL, buffer.get(), c.picture, ATTR), KEY_ENTER);
    // This stops the test on a wrong count, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(seen_steps.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const step& want = c.steps[i];
        const seen& got = seen_steps[i];
        EXPECT_EQ(got.buffer, want.buffer);
        // The screen is read over the full length of the start text, so cells past a short picture
        // are checked too: "xycd" keeps its "cd".
        EXPECT_EQ(got.screen, want.buffer);
        EXPECT_EQ(got.cursor, want.cursor);
        EXPECT_EQ(got.hw_row, ROW);
        // The screen column follows the buffer index directly, so index 3 of "56/34" is column 13.
        EXPECT_EQ(got.hw_col, COL + want.cursor);
        EXPECT_EQ(got.bells, want.bells);
    }
    for (int i = 0; i < shown; ++i)
        EXPECT_EQ(hp.attr_at(ROW, COL + i), ATTR) << "position " << i;
    // The last byte must still be the terminator, which shows that no shift or store ran over it.
    EXPECT_EQ(buffer.bytes().back(), '\0');
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, LineEditTable, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormsScreen, UpperCaseRulesByPictureCharacter)
{
    // An upper-case picture character converts letters while a lower-case one stores them as
    // typed. '5' and '{' go through "X" unchanged; '{' comes directly after 'z' in ASCII, so it
    // checks the upper end of the conversion.
    struct {
        const char* picture;
        int typed;
        const char* stored;
    } cases[] = {
        {"X", 'a', "A"}, {"x", 'a', "a"}, {"A", 'z', "Z"}, {"a", 'z', "z"},
        {"X", '5', "5"}, {"X", 'A', "A"}, {"X", '{', "{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + static_cast<char>(c.typed));
        field_buffer buffer("_");
        hp.push_keys({c.typed, KEY_ENTER});
        line_edit(ROW, COL, buffer.get(), c.picture, ATTR);
        EXPECT_EQ(buffer.text(), c.stored);
        EXPECT_EQ(hp.char_at(ROW, COL), c.stored[0]);
    }
    // The count covers all the cases together, so a single refused character would show here.
    EXPECT_EQ(hp.bells(), 0);
}

TEST_F(FormsScreen, EveryEndingKeyReturnsAtOnceAndChangesNothing)
{
    for (int key : {KEY_UP, KEY_DOWN, KEY_HOME, KEY_END, KEY_PGUP, KEY_PGDN, KEY_ENTER, KEY_ESC, KEY_F2, KEY_F10,
                    KEY_TAB, KEY_BACKTAB}) {
        SCOPED_TRACE(key);
        field_buffer buffer("ab_");
        // The 'z' is a probe: an editor that read on after the ending key would consume it or put
        // it into the buffer.
        hp.push_keys({key, 'z'});
        EXPECT_EQ(line_edit(ROW, COL, buffer.get(), "xxx", ATTR), key);
        EXPECT_EQ(buffer.text(), "ab_");
        EXPECT_EQ(hp.bytes_left(), 1u);  // the key after it is left for the caller
        // Takes the leftover 'z' out of the queue, otherwise the next round would read it before
        // its own key.
        hp.read_byte();
    }
    EXPECT_EQ(hp.bells(), 0);
}

TEST_F(FormsScreen, EditStartsOnFirstEditablePositionWithLastOpen)
{
    field_buffer buffer("--___");
    // Starts from the opposite value, so the 1 expected below can only come from line_edit setting
    // it.
    g_forms.last_open = 0;
    hp.push_keys({KEY_ENTER});
    line_edit(ROW, COL, buffer.get(), "--999", ATTR);
    EXPECT_EQ(g_forms.edit_first, 2);
    EXPECT_EQ(g_forms.edit_last, 4);
    EXPECT_EQ(g_forms.last_open, 1);
    EXPECT_EQ(hp.cursor_col(), COL + 2);
}

// The code 0 in character form is an empty value in a two-byte buffer under "x": no key may
// store into it, in either mode, since the second byte is not the field's.
TEST_F(FormsScreen, EmptyValueTakesNoCharacterInEitherMode)
{
    for (int insert : {0, 1}) {
        SCOPED_TRACE(insert);
        // The '#' stands directly behind the terminator, where a store at index 1 or a shifted
        // terminator would show.
        field_buffer buffer{'\0', '#'};
        g_forms.insert_mode = insert;
        // Known text on the screen reveals a cell written by mistake, which blank cells might
        // hide.
        hp.put_text(ROW, COL, "QR", 0x07);
        // The bell count carries over from the first mode to the second, so each round measures
        // its own difference.
        const int bells = hp.bells();
        hp.push_keys({'a', ' ', KEY_DEL, KEY_BACKSPACE, KEY_LEFT, KEY_RIGHT, KEY_ENTER});
        EXPECT_EQ(line_edit(ROW, COL, buffer.get(), "x", ATTR), KEY_ENTER);
        EXPECT_EQ(buffer.bytes(), (std::vector<char>{'\0', '#'}));
        // Each of the six keys before KEY_ENTER is refused with one bell, including the moves and
        // deletions, as there is no position to act on.
        EXPECT_EQ(hp.bells() - bells, 6);
        EXPECT_EQ(hp.text_at(ROW, COL, 2), "QR");
        EXPECT_EQ(hp.cursor_col(), COL);
    }
}

TEST_F(FormsScreen, PictureBoundsOfFields)
{
    // The bounds run from the first to the last editable position and may have literals between
    // them: "__/__" gives 0 and 4. A last of -1 with a first of 0 means that nothing can be
    // edited, as with an empty buffer, an empty picture or literals alone.
    struct {
        const char* buffer;
        const char* picture;
        int first, last;
    } cases[] = {
        {"___", "999", 0, 2},  {"(__)", "(99)", 1, 2}, {"__/__", "99/99", 0, 4},
        {"ab", "xxxxx", 0, 1}, {"abcd", "xx", 0, 1},   {"", "x", 0, -1},
        {"ab", "--", 0, -1},   {"abc", "", 0, -1},     {"_a_", "-x-", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.buffer) + " / " + c.picture);
        picture_bounds(c.buffer, c.picture);
        EXPECT_EQ(g_forms.edit_first, c.first);
        EXPECT_EQ(g_forms.edit_last, c.last);
        EXPECT_EQ(g_forms.edit_cursor, c.first);
    }
}

TEST(PictureRules, AcceptsAndPictureChars)
{
    // The refused characters sit at the edges of the ranges: '@', '[' and '`' next to the letters,
    // '/' and ':' next to the digits, and 0x80 after the last code that 'x' takes. A literal in
    // the picture accepts nothing, and 'Z' passes under 'A' because case does not matter here.
    struct {
        int typed, pc, accepted;
    } cases[] = {
        // clang-format off
        {'a', 'x', 1}, {'~', 'X', 1}, {0x7F, 'x', 1}, {' ', 'x', 1}, {0x80, 'x', 0}, {0xE9, 'X', 0},
        {'a', 'a', 1}, {'Z', 'A', 1}, {'1', 'a', 0}, {'@', 'A', 0},  {'[', 'a', 0},  {'`', 'A', 0},
        {'0', '9', 1}, {'9', '9', 1}, {'a', '9', 0}, {'/', '9', 0},  {':', '9', 0},  {'a', '/', 0},
        {'a', 'b', 0},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_accepts(c.typed, c.pc), c.accepted) << c.typed << " under " << char(c.pc);
    for (int c = 0; c < 256; ++c) {
        const bool is = c == 'X' || c == 'x' || c == 'A' || c == 'a' || c == '9';
        // The function returns the character itself, not 1, so callers can use the result as the
        // picture character.
        EXPECT_EQ(is_picture_char(c), is ? c : 0) << c;
    }
}

// Only the cells that change are written.
TEST_F(FormsScreen, WritesOnlyChangedCells)
{
    field_buffer buffer("abcdefgh");
    say_attr(ROW, COL, buffer.get(), ATTR);
    // The cases run on from each other. After 'z' the cursor is at 1, so KEY_DEL changes indexes 1
    // to 7, which is 7 cells, and inserting 'q' there changes the same 7. The letters all differ,
    // so every shifted cell really changes.
    struct {
        std::vector<int> keys;
        long cells;
    } cases[] = {
        {{'z'}, 1},           // overwrite: the one cell
        {{KEY_DEL}, 7},       // from the cursor to the end of the run
        {{KEY_INS, 'q'}, 7},  // insert: from the cursor to the end of the run
        {{KEY_RIGHT}, 0},
    };
    for (const auto& c : cases) {
        // The marker comes before each group here, so the first record holds what was written
        // before any key, and the cost of case i lands in written[i + 1].
        hp.push_step({});
        for (int k : c.keys)
            hp.push_key(k);
    }
    // Closes the last group; without it KEY_RIGHT would have no record.
    hp.push_step({});
    std::vector<long> written;
    hp.arm([&] {
        written.push_back(hp.cells_written());
        // Resetting at each marker makes a record the cost of one group instead of a running
        // total.
        hp.reset_counters();
    });
    hp.push_key(KEY_ENTER);
    line_edit(ROW, COL, buffer.get(), "xxxxxxxx", ATTR);
    ASSERT_EQ(written.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i + 1], cases[i].cells) << "case " << i;
}

}  // namespace
