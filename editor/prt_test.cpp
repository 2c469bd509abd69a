// The .prt reader, loader and writer against the file's bytes: sizes, groups and modes, damaged
// files and their messages, saves that fail, keep owner, mode and links, or are killed, and
// leftovers trusted only when they are this user's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/testing/test_support.h"
#include "testing/command.h"

using namespace e2e;

namespace {

// The constants are layout row numbers. Each group takes seven rows, so from group 1 at row 3,
// group 5 starts at 3 + 4 * 7 = 31 and group 8 at 3 + 7 * 7 = 52.
constexpr int BOLD_ON = 3;          // first field of group 1
constexpr int BOLD_OFF = 10;        // group 2
constexpr int SUBSCRIPT_OFF = 52;   // group 8
constexpr int SUPERSCRIPT_ON = 31;  // group 5
// By sevens alone group 24 would start at 3 + 23 * 7 = 164. It starts one row later because a row
// that belongs to no group stands between the pages, so sums across a page border need that extra
// row.
constexpr int PITCH10_ON = 165;     // group 24, third page
// Again one row more than 165 + 16 * 7 = 277, for the border to the fourth page. Group 47 lies on
// the same page, so its row is plainly 278 + 7 * 7 = 327.
constexpr int FONT1_ON = 278;       // group 40, fourth page
constexpr int FONT8_ON = 327;       // group 47

// Drives the global editor state as one run of the editor would: load() opens and fills the
// fields, set() types into them, save() writes and closes, and the tests compare the bytes on
// disk. The field values live in `block`, so they can be read only after a load() and are replaced
// by the next one.
class PrtTest : public ::testing::Test {
protected:
    // The reset comes before the report is put in, so messages reach reported() whatever state the
    // reset leaves. The list is cleared because it is no member of the fixture and would still
    // hold the messages of an earlier test.
    void SetUp() override
    {
        editor_reset();
        reported().clear();
        prt_set_report(record_report);
        path = dir.file("TEST.PRT");
    }
    // Also runs after a failed ASSERT, when the file may still be open, and after tests that
    // closed it themselves, so prt_close has to bear a second call.
    void TearDown() override { prt_close(); }

    // Opens the file and loads it as the editor does; returns what prt_open returned.
    int load(const std::string& p)
    {
        // The sizes count the terminating zero: 2 leaves one underscore and 21 leaves twenty. An
        // empty file gives nothing to put over them, so these underscores are what the fields then
        // show.
        field_blank(daisy, 2);
        field_blank(name, 21);
        const int created = prt_open(p.c_str(), daisy, name);
        // The order matters: pages_build gives the size of the block, values_attach points the
        // fields into it, and only then can prt_load_fields store codes. Assigning to the block
        // may move it, so pointers from an earlier load are invalid until the attach.
        block.assign(static_cast<size_t>(pages_build()), 0);
        values_attach(block.data());
        // Only a definition that was already there, return value 0, has anything to load. For a
        // new name, or one that could not be opened, the fields stay as attached, and the daisy
        // answer and name read above are not copied in.
        if (created == 0) {
            prt_load_fields(daisy, name);
        }
        return created;
    }
    int load() { return load(path); }

    // Returns a copy, so it can be compared after the field changes. Some rows have no value and
    // hold a null pointer, from which no string can be made, so the row must be one that has a
    // value.
    std::string value(int row) const { return g_editor.value[row]; }
    void set(int row, const char* text)
    {
        // The whole field is blanked first so that nothing of a longer old value stays behind a
        // shorter new one: "27" over "254" gives "27_". The text is copied without its zero and
        // without a length check, so it must fit within the field's width less one.
        const int w = layout_table[row].width[MODE_DECIMAL];
        field_blank(g_editor.value[row], w);
        std::memcpy(g_editor.value[row], text, std::strlen(text));
    }
    // Saves and closes as the editor does at the end of a run.
    int save()
    {
        // The result is kept across prt_close, so a test sees whether the write succeeded. The
        // path is always the fixture's; a test that works on another name has to call prt_write
        // itself.
        const int r = prt_write(path.c_str());
        prt_close();
        return r;
    }

    temp_dir dir;
    std::string path;
    char daisy[2];
    char name[21];
    std::vector<char> block;
};

// The 95 bytes are the mark and 47 group starts of two bytes each: 1 + 47 * 2. Opening alone
// already creates the file, with no bytes in it, and the format appears only with the save.
TEST_F(PrtTest, NewEmptyDefinitionIs95Bytes)
{
    ASSERT_EQ(load(), 1);
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(read_bytes(path).size(), 0u);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_bytes(path), definition("#", {}));
}

// The size is 1 for the mark, 5 for the name, 94 for the group starts and 2 for the codes. The
// answer is typed as a small y and comes back as Y, since the file keeps only the mark.
TEST_F(PrtTest, LaserDefinitionIs102BytesAndLoadsBack)
{
    ASSERT_EQ(load(), 1);
    set(0, "y");
    set(1, "LASER");
    set(BOLD_ON, "27");
    set(BOLD_ON + 1, "69");
    ASSERT_EQ(save(), 0);

    const bytes expected = definition("*LASER", {{0x1B, 0x45}});
    ASSERT_EQ(expected.size(), 102u);
    EXPECT_EQ(read_bytes(path), expected);

    ASSERT_EQ(load(), 0);
    EXPECT_EQ(value(0), "Y");
    EXPECT_EQ(value(1), "LASER_______________");
    EXPECT_EQ(value(BOLD_ON), "27_");
    EXPECT_EQ(value(BOLD_ON + 1), "69_");
    for (int i = BOLD_ON + 2; i < LAYOUT_ROWS; ++i) {
        // Rows that hold no value are passed over; each other field after the two codes must be
        // blank, which shows that no code strayed into a later group.
        if (g_editor.value[i] != nullptr) {
            ASSERT_EQ(value(i), "___") << "row " << i;
        }
    }
    EXPECT_TRUE(reported().empty());
}

TEST_F(PrtTest, DecimalValuesAreWrittenAsTheirByte)
{
    struct {
        const char* value;
        // In "1_3" the number ends at the first underscore, so the byte is 1, not 13. Leading
        // zeros do not change a value: "027" is 27 and not octal.
        int byte;
    } cases[] = {{"0", 0}, {"7", 7}, {"27", 27}, {"027", 27}, {"254", 254}, {"1_3", 1}};
    for (const auto& c : cases) {
        editor_reset();
        path = dir.file(std::string("D") + c.value + ".PRT");
        ASSERT_EQ(load(), 1);
        set(BOLD_ON, c.value);
        ASSERT_EQ(save(), 0) << c.value;
        const bytes b = read_bytes(path);
        ASSERT_EQ(b.size(), 96u) << c.value;
        // With no name, the first code follows the mark and the two bytes that start group 1,
        // hence index 3. The single code makes the file 95 + 1 bytes long.
        EXPECT_EQ(b[3], c.byte) << c.value;
    }
}

// The file has no way to record a gap, so the fields 1, blank, 3 are saved as the codes 1 and 3.
// After loading, the 3 stands in the second field and the third is blank.
TEST_F(PrtTest, BlankFieldInsideAGroupLetsLaterCodesMoveUp)
{
    load();
    set(BOLD_ON, "1");
    set(BOLD_ON + 2, "3");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_bytes(path), definition("#", {{1, 3}}));
    load();
    EXPECT_EQ(value(BOLD_ON), "1__");
    EXPECT_EQ(value(BOLD_ON + 1), "3__");
    EXPECT_EQ(value(BOLD_ON + 2), "___");
}

// The mode belongs to the page and not to the whole editor: the same typed digits mean a number on
// one page and a character on another. "5" on the second page is saved as the byte '5', while "65"
// on the third is saved as the byte 65.
TEST_F(PrtTest, EachPageIsWrittenInItsOwnStoredMode)
{
    load();
    // The second page was left in ASCII mode, the third is still in decimal.
    g_editor.page_table[1].stored_mode = MODE_ASCII;
    set(BOLD_ON, "A");
    g_editor.value[BOLD_ON + 1][0] = '\0';  // the code 0 in ASCII mode
    set(BOLD_OFF, "5");                     // the character 5, not the number
    set(PITCH10_ON, "65");
    set(FONT1_ON, "66");
    ASSERT_EQ(save(), 0);
    std::vector<bytes> groups(47);
    // The vector counts from 0 and the groups from 1, so group 24 is groups[23] and group 40 is
    // groups[39].
    groups[0] = {'A', 0};
    groups[1] = {'5'};
    groups[23] = {65};
    groups[39] = {66};
    EXPECT_EQ(read_bytes(path), definition("#", groups));
}

// On an ASCII page an underscore in the field means blank, so a real underscore code, 95, needs
// the flag beside the value. The flag counts only while the field still shows the underscore: with
// B typed over it, B is written.
TEST_F(PrtTest, HeldUnderscoreIsWrittenFromAnAsciiPage)
{
    load();
    g_editor.page_table[1].stored_mode = MODE_ASCII;
    g_editor.held_underscore[BOLD_ON] = true;
    g_editor.held_underscore[BOLD_ON + 1] = true;
    set(BOLD_ON + 1, "B");  // typed over: the held code no longer counts
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_bytes(path), definition("#", {{95, 'B'}}));
}

// Only a star means yes. Any other mark, even a small y, which as a typed answer would mean yes,
// loads as N.
TEST_F(PrtTest, MarkOtherThanStarLoadsAsNo)
{
    struct {
        const char* head;
        const char* answer;
    } cases[] = {{"*", "Y"}, {"#", "N"}, {"N", "N"}, {"y", "N"}};
    for (const auto& c : cases) {
        write_bytes(path, definition(c.head, {}));
        ASSERT_EQ(load(), 0);
        EXPECT_EQ(value(0), c.answer) << c.head;
        prt_close();
    }
}

// An empty file that exists counts as loaded, not as new, so prt_open gives 0. A file that ends
// early is no error: what was read is kept, the rest stays blank and no message is raised.
TEST_F(PrtTest, EmptyAndShortFilesLoadBlank)
{
    write_bytes(path, {});
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(value(0), "_");
    EXPECT_EQ(value(1), "____________________");
    EXPECT_EQ(value(BOLD_ON), "___");
    prt_close();

    // Three groups and part of a fourth line, then the end.
    write_bytes(path, to_bytes("*EPSON\xFF\x0A\x1B\x45\xFF\x0A\x1B\x46\xFF\x0A\x01"));
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(value(0), "Y");
    EXPECT_EQ(value(1), "EPSON_______________");
    EXPECT_EQ(value(BOLD_ON), "27_");
    EXPECT_EQ(value(BOLD_ON + 1), "69_");
    EXPECT_EQ(value(BOLD_OFF), "27_");
    EXPECT_EQ(value(BOLD_OFF + 1), "70_");
    // Row 17 starts group 3 (3 + 2 * 7), whose only code is the last byte of the file, with no
    // group end behind it. Row 24 starts group 4, which the file never reaches.
    EXPECT_EQ(value(17), "1__");
    EXPECT_EQ(value(24), "___");
    EXPECT_EQ(value(FONT8_ON), "___");
    EXPECT_TRUE(reported().empty());
}

// The name has 23 characters, three more than the field holds, so the message comes three times.
// The surplus is dropped and group 1 still loads in its place.
TEST_F(PrtTest, OverLongNameIsReportedOncePerExtraCharacter)
{
    write_bytes(path, definition("#ABCDEFGHIJKLMNOPQRSTUVW", {{9}}));
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(value(1), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(value(BOLD_ON), "9__");
    EXPECT_EQ(reported(), std::vector<std::string>(3, "LINE LENGTH ERROR ON LINE 0"));
}

TEST_F(PrtTest, EightCodesAreReportedAndTheLaterGroupsStayInPlace)
{
    // One code too many and three too many; group 9 and 10 must load as written.
    for (const bytes& surplus : {bytes{8}, bytes{8, 9, 10 + 1}}) {
        // Group 8 gets eight codes in the first round and ten in the second. The last surplus code
        // is 11 because the byte 10 ends a group and would cut this one short.
        std::vector<bytes> groups(47);
        groups[7] = {1, 2, 3, 4, 5, 6, 7};
        groups[7].insert(groups[7].end(), surplus.begin(), surplus.end());
        groups[8] = {21};
        groups[9] = {31, 32};
        write_bytes(path, definition("#", groups));
        reported().clear();
        ASSERT_EQ(load(), 0);
        // However many codes are too many, the group gives one message, unlike the name line,
        // which gives one for each extra character.
        EXPECT_EQ(reported(), std::vector<std::string>{"MAXIMUM CODES PER ATTRIBUTE ERROR 8"});
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(value(SUBSCRIPT_OFF + k), std::to_string(k + 1) + "__");
        }
        EXPECT_EQ(value(SUBSCRIPT_OFF + 7), "21_") << "COMPRESS On";
        EXPECT_EQ(value(SUBSCRIPT_OFF + 14), "31_") << "COMPRESS Off";
        EXPECT_EQ(value(SUBSCRIPT_OFF + 15), "32_");
        prt_close();
    }
}

// One code below the limit of seven: the seventh field must stay blank and the next group must
// start at its own row, 31 + 7 = 38, not move up into the gap.
TEST_F(PrtTest, SixCodesAreNoSurplus)
{
    std::vector<bytes> groups(47);
    groups[4] = {1, 2, 3, 4, 5, 6};
    groups[5] = {40};
    write_bytes(path, definition("#", groups));
    ASSERT_EQ(load(), 0);
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(value(SUPERSCRIPT_ON + 5), "6__");
    EXPECT_EQ(value(SUPERSCRIPT_ON + 6), "___");
    EXPECT_EQ(value(SUPERSCRIPT_ON + 7), "40_");
}

// Group 47 holds nine codes and a further group follows it, yet no message comes: the loader has
// filled its last field and no later group can be put out of place.
TEST_F(PrtTest, SurplusOfTheLastGroupAndTrailingBytesAreIgnored)
{
    std::vector<bytes> groups(47);
    groups[46] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    bytes b = definition("#", groups);
    b.insert(b.end(), {0xFF, 0x0A, 0x33});
    write_bytes(path, b);
    ASSERT_EQ(load(), 0);
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(value(FONT8_ON + 6), "7__");
}

TEST_F(PrtTest, AFileThatIsNoDefinitionRaisesABoundedNumberOfReports)
{
    write_bytes(path, bytes(1 << 20, 0));
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(reported().size(), static_cast<size_t>(PRT_REPORT_LIMIT + 1));
    EXPECT_EQ(reported().front(), "LINE LENGTH ERROR ON LINE 0");
    EXPECT_EQ(reported().back(), MSG_MORE_ERRORS);
}

TEST_F(PrtTest, FileThatCannotBeCreated)
{
    path = dir.file("missing/LASER.PRT");
    // The return value 1 does not promise that a file was made: the directory is missing, and only
    // the handle of -1 tells this case from a new file. Editing goes on and the failure shows at
    // the save.
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(g_prt.handle, -1);
    set(1, "LASER");
    EXPECT_EQ(save(), -1);
    EXPECT_EQ(g_prt.write_fault, PRT_FAULT_FILE);
    EXPECT_FALSE(file_exists(path));
}

TEST_F(PrtTest, CodesTheFormatCannotHoldAreRefusedByField)
{
    // Numbers above 255 are refused whatever their low eight bits: 275 would be written as 19,
    // 300 as 44, 266 as the group end 10.
    struct {
        int row;
        int mode;
        const char* value;
        int fault;
        const char* field;
    } cases[] = {
        {BOLD_ON + 1, MODE_DECIMAL, "10", PRT_FAULT_CODE, "BOLD ON CODE 2"},
        {BOLD_OFF + 2, MODE_DECIMAL, "255", PRT_FAULT_CODE, "BOLD OFF CODE 3"},
        {FONT8_ON, MODE_ASCII, "\xFF", PRT_FAULT_CODE, "FONT 8 / CORRESP ON CODE 1"},
        {BOLD_ON, MODE_ASCII, "\n", PRT_FAULT_CODE, "BOLD ON CODE 1"},
        {BOLD_ON, MODE_DECIMAL, "266", PRT_FAULT_RANGE, "BOLD ON CODE 1"},
        {PITCH10_ON + 6, MODE_DECIMAL, "511", PRT_FAULT_RANGE, "PITCH 10 DEFAULT ON CODE 7"},
        {BOLD_ON, MODE_DECIMAL, "275", PRT_FAULT_RANGE, "BOLD ON CODE 1"},
        {BOLD_OFF, MODE_DECIMAL, "300", PRT_FAULT_RANGE, "BOLD OFF CODE 1"},
        {BOLD_OFF, MODE_DECIMAL, "256", PRT_FAULT_RANGE, "BOLD OFF CODE 1"},
        {FONT1_ON, MODE_DECIMAL, "999", PRT_FAULT_RANGE, "FONT 1 ON CODE 1"},
    };
    for (const auto& c : cases) {
        editor_reset();
        write_bytes(path, definition("#OLD", {{1}}));
        ASSERT_EQ(load(), 0);
        // The mode goes on the page that holds the row, since that is where the writer looks it
        // up. The same field is therefore tried as a number or as a character.
        g_editor.page_table[layout_page_of(c.row)].stored_mode = static_cast<std::int16_t>(c.mode);
        set(c.row, c.value);
        EXPECT_EQ(prt_write(path.c_str()), -1) << c.field;
        EXPECT_EQ(g_prt.write_fault, c.fault) << c.field;
        EXPECT_EQ(g_prt.write_fault_row, c.row);
        char text[64];
        prt_describe_field(g_prt.write_fault_row, text, sizeof text);
        EXPECT_STREQ(text, c.field);
        // The refusal has to come before the file is touched: the old definition must still be
        // there byte for byte.
        EXPECT_EQ(read_bytes(path), definition("#OLD", {{1}}));
        prt_close();
    }
}

// Each mix of failure kind and starting point must end the same way: the old bytes intact and the
// directory holding the one file. Comparing the whole listing catches a leftover under any name.
TEST_F(PrtTest, FailedSaveLeavesTheOldFileWholeAndNoTemporary)
{
    const bytes old = definition("*OLD PRINTER", {{27, 69}, {27, 70}});
    for (auto how : {failing_files::failure::error, failing_files::failure::short_write}) {
        for (long good : {0L, 1L, 50L}) {
            write_bytes(path, old);
            ::chmod(path.c_str(), 0640);
            failing_files broken(good, how);
            ASSERT_EQ(load(), 0);
            g_prt.files = &broken;
            set(1, "NEW");
            EXPECT_EQ(save(), -1) << good;
            EXPECT_EQ(g_prt.write_fault, PRT_FAULT_FILE);
            EXPECT_EQ(read_bytes(path), old) << good;
            EXPECT_EQ(dir.names(), std::vector<std::string>{"TEST.PRT"}) << good;
        }
    }
}

TEST_F(PrtTest, SaveReplacesTheFileAndKeepsItsPermissions)
{
    write_bytes(path, definition("*OLD PRINTER", {{27, 69}}));
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(load(), 0);
    set(1, "NEW_NAME");
    ASSERT_EQ(save(), 0);
    // An underscore inside the name is kept, and only the blanks that fill the field at its end
    // are dropped. In a decimal code, by contrast, the first underscore ends the value.
    EXPECT_EQ(read_bytes(path), definition("*NEW_NAME", {{27, 69}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TEST.PRT"});
}

// The directory is open to all, so it is the file's own mode that must stop the save. Without that
// check, a rename in such a directory could replace a file its user may not write.
TEST_F(PrtTest, ReadOnlyFileIsReadButNotReplaced)
{
    const bytes old = definition("*OLD", {{1}});
    write_bytes(path, old);
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    // Root could write the file whatever its mode, so the load and the save run without root's
    // rights while this object lives.
    unprivileged user;
    ASSERT_EQ(load(), 0);
    EXPECT_TRUE(g_prt.read_only);
    EXPECT_EQ(value(BOLD_ON), "1__");
    EXPECT_EQ(g_prt.files->save_check(path.c_str()), SAVE_NO_PERMISSION);
    EXPECT_EQ(save(), -1);
    EXPECT_EQ(g_prt.write_fault, PRT_FAULT_FILE);
    EXPECT_EQ(read_bytes(path), old);
}

// The check at opening says what a save will meet. In a sticky directory (as /tmp) the rename
// that replaces a file of one name is refused to all but the file's owner, the directory's and
// root, however writable the file is; a file of more names is written in place.
TEST_F(PrtTest, SaveCheckAgreesWithTheSaveInAStickyDirectory)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may make the files of another user";
    }
    struct {
        const char* what;
        uid_t owner;
        bool sticky;
        bool second_name;
        int check;
    } cases[] = {
        {"root's file, writable by all, in a sticky directory", 0, true, false, SAVE_NO_PERMISSION},
        {"the same in a directory without the sticky bit", 0, false, false, SAVE_OK},
        {"the user's own file in a sticky directory", NOBODY_UID, true, false, SAVE_OK},
        {"root's file of two names in a sticky directory", 0, true, true, SAVE_OK},
    };
    const bytes old = definition("*OLD", {{1}});
    const bytes saved = definition("*NEW", {{1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir shared;
        ASSERT_EQ(::chmod(shared.path().c_str(), c.sticky ? 01777 : 0777), 0);
        const std::string v = shared.file("v.prt");
        ASSERT_TRUE(write_bytes(v, old));
        ASSERT_EQ(::chown(v.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(v.c_str(), 0666), 0);
        if (c.second_name) {
            ASSERT_EQ(::link(v.c_str(), shared.file("w.prt").c_str()), 0);
        }
        // Made after the chown and link calls, which need root, and gone at the end of the round,
        // before the next round needs root again.
        unprivileged user;
        editor_files& files = posix_files_instance();
        EXPECT_EQ(files.save_check(v.c_str()), c.check);
        // Compares two truths rather than expecting success: the save must work exactly when the
        // check said SAVE_OK. A check that promises too much fails here, and so does one that
        // refuses too much.
        EXPECT_EQ(files.replace(v.c_str(), saved.data(), saved.size()) == 0, c.check == SAVE_OK) << "what the save met";
        EXPECT_EQ(read_bytes(v), c.check == SAVE_OK ? saved : old);
    }
}

TEST_F(PrtTest, SaveKeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    write_bytes(path, definition("*OLD", {{1}}));
    ASSERT_EQ(::chown(path.c_str(), 12345, 12346), 0);
    // The mode is set after the owner because a chown may clear the set-group-ID bit, the 2 in
    // 02604. Owner and group differ, so swapping them would show.
    ASSERT_EQ(::chmod(path.c_str(), 02604), 0);
    ASSERT_EQ(load(), 0);
    set(1, "NEW");
    ASSERT_EQ(save(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
    EXPECT_EQ(st.st_mode & 07777, 02604u);
    EXPECT_EQ(read_bytes(path), definition("*NEW", {{1}}));
}

TEST_F(PrtTest, SaveGoesThroughLinksAndKeepsThem)
{
    const bytes old = definition("*OLD", {{1}});
    enum class kind { hard_link, symlink_to_file, dangling_symlink };
    struct {
        kind how;
        const char* what;
    } cases[] = {
        {kind::hard_link, "a second hard link"},
        {kind::symlink_to_file, "a symlink to an existing file"},
        {kind::dangling_symlink, "a symlink to a file not made yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir here;
        ASSERT_EQ(::mkdir(here.file("real").c_str(), 0755), 0);
        const std::string real = here.file("real/DEF.PRT");
        const std::string name = here.file("NAME.PRT");
        if (c.how != kind::dangling_symlink) {
            write_bytes(real, old);
        }
        if (c.how == kind::hard_link) {
            ASSERT_EQ(::link(real.c_str(), name.c_str()), 0);
        } else {
            ASSERT_EQ(::symlink("real/DEF.PRT", name.c_str()), 0);  // relative to the link's directory
        }
        editor_reset();
        // For the dangling link the load finds no definition and returns 1, so nothing sets the
        // daisy answer. That is why the expected file below begins with # there and with * in the
        // other cases.
        ASSERT_EQ(load(name), c.how == kind::dangling_symlink ? 1 : 0);
        set(1, "NEW");
        // Not save(), which would write to the fixture's path instead of the link; `name` here is
        // the local string and hides the fixture's buffer.
        ASSERT_EQ(prt_write(name.c_str()), 0);
        prt_close();

        const bytes saved = c.how == kind::dangling_symlink ? definition("#NEW", {}) : definition("*NEW", {{1}});
        EXPECT_EQ(read_bytes(real), saved) << "the target holds the new definition";
        EXPECT_EQ(read_bytes(name), saved);
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        // lstat looks at the name itself and not at what it points to, so a symlink replaced by a
        // plain file would be seen. For the hard link, the inode and the count of 2 below show the
        // same.
        EXPECT_EQ(S_ISLNK(st.st_mode), c.how != kind::hard_link) << "a link stays a link";
        if (c.how == kind::hard_link) {
            struct stat target {};
            ASSERT_EQ(::stat(real.c_str(), &target), 0);
            EXPECT_EQ(st.st_ino, target.st_ino) << "still one file";
            EXPECT_EQ(st.st_nlink, 2u);
        }
        EXPECT_EQ(here.names(), (std::vector<std::string>{"NAME.PRT", "real"})) << "nothing left beside";
        ::unlink(real.c_str());
        ::rmdir(here.file("real").c_str());
    }
}

// A save killed at any moment leaves the old file or the new one, and once the file is opened
// again nothing of the killed save is left beside it.
TEST_F(PrtTest, KilledSavesLeaveTheOldOrTheNewFileAndTheNextOpenClearsUp)
{
    const bytes first = definition("*FIRST", {{1}});
    // The two definitions differ in name, codes and length, 100 bytes against 101, so a file mixed
    // from both saves, or cut short, equals none of the three allowed contents.
    const bytes even = definition("*EVEN", {{2}});
    const bytes odd = definition("*ODD", {{3, 4, 5}});
    const std::string other = dir.file("OTHER.PRT");
    // The fixed seed repeats the same delays in each run of the test, though where in a save the
    // kill falls still depends on the machine.
    std::mt19937 rng(7);
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a file with two hard links, saved in place" : "a file with one name");
        write_bytes(path, first);
        std::vector<std::string> names = {"TEST.PRT"};
        if (linked) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
            names.insert(names.begin(), "OTHER.PRT");
        }
        int interrupted = 0;
        for (int run = 0; run < 100; ++run) {
            editor_reset();
            ASSERT_EQ(load(), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The child normally ends by the kill. The ten seconds are a bound so that it does
                // not save for ever if the parent is gone.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                for (int k = 0; std::chrono::steady_clock::now() < end; ++k) {
                    set(1, k % 2 == 0 ? "EVEN" : "ODD");
                    set(BOLD_ON, k % 2 == 0 ? "2" : "3");
                    set(BOLD_ON + 1, k % 2 == 0 ? "" : "4");
                    set(BOLD_ON + 2, k % 2 == 0 ? "" : "5");
                    prt_write(path.c_str());
                }
                ::_exit(0);
            }
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(rng));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            prt_close();
            // Extra names straight after the kill mean that a save was cut off with its helper
            // file still there. These runs are counted, since only they put the clearing up to the
            // test.
            if (dir.names() != names) {
                ++interrupted;
            }

            ASSERT_EQ(load(), 0) << "the next open";
            prt_close();
            EXPECT_EQ(dir.names(), names) << "run " << run;
            const bytes now = read_bytes(path);
            EXPECT_TRUE(now == first || now == even || now == odd) << "run " << run;
            if (linked) {
                // A file of two names is saved in place, so the other name must show the same
                // bytes. If they differed, the save would have split one file into two.
                EXPECT_EQ(read_bytes(other), now) << "run " << run;
            }
        }
        // Without this the test could pass with each kill falling between two saves, having proved
        // nothing about interrupted ones.
        EXPECT_GT(interrupted, 0) << "no kill fell inside a save: the test saw nothing";
        ::unlink(other.c_str());
    }
}

// In a directory others may write to, a file named as a leftover of an interrupted save is only
// one when this user made it for this file. Anything else is left where it is and never put back
// over the definition, whatever it holds.
TEST_F(PrtTest, LeftoversOnlyOfThisUsersOwnSavesOfThisFileAreTrusted)
{
    enum class content { plain, marked, marked_for_another };
    struct leftover_case {
        const char* what;
        const char* name;  // beside v.prt
        bool other_user;
        content holds;
        bool second_link;
        bool taken;  // put back (an old-bytes copy) or removed (a temporary)
    };
    // The cases change one condition at a time from the accepted copy: the mark, the file it is
    // for, the number of links, the tag in the name and the owner. A temporary needs no mark, as
    // it is only removed and its bytes are not used.
    const leftover_case cases[] = {
        {"this user's copy of the old bytes", ".v.prt.pdefedit-old.AAAAAA", false, content::marked, false, true},
        {"this user's copy with no mark", ".v.prt.pdefedit-old.AAAAAA", false, content::plain, false, false},
        {"this user's copy for another file", ".v.prt.pdefedit-old.AAAAAA", false, content::marked_for_another, false,
         false},
        {"this user's copy with a second name", ".v.prt.pdefedit-old.AAAAAA", false, content::marked, true, false},
        {"this user's copy with a tag no save gives", ".v.prt.pdefedit-old.AA..AA", false, content::marked, false,
         false},
        {"another user's copy", ".v.prt.pdefedit-old.AAAAAA", true, content::plain, false, false},
        {"another user's copy marked for this file", ".v.prt.pdefedit-old.AAAAAA", true, content::marked, false, false},
        {"this user's temporary", ".v.prt.pdefedit.AAAAAA", false, content::plain, false, true},
        {"another user's temporary", ".v.prt.pdefedit.AAAAAA", true, content::plain, false, false},
    };
    const bytes own = definition("*ROOT", {{1}});
    const bytes planted = definition("*PLANTED", {{2}});
    for (const leftover_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir shared;
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);  // as /tmp
        const std::string v = shared.file("v.prt");
        const std::string leftover = shared.file(c.name);
        const std::string another = shared.file("w.prt");
        ASSERT_TRUE(write_bytes(v, own));
        ASSERT_TRUE(write_bytes(another, own));
        struct stat target {};
        // The mark is made from the stat of the file it is for, so the stat of w.prt gives a
        // well-formed mark that does not match v.prt.
        ASSERT_EQ(::stat(c.holds == content::marked_for_another ? another.c_str() : v.c_str(), &target), 0);
        std::string bytes_there(planted.begin(), planted.end());
        if (c.holds != content::plain) {
            // The mark stands behind the old bytes and is given their length without its own, so
            // planted.size() has to be taken before the mark is appended.
            const files_old_copy_mark mark = files_mark_for(target, planted.size());
            bytes_there.append(reinterpret_cast<const char*>(&mark), sizeof mark);
        }
        // Returns 0 or 1 like an exit status because run_as_user hands the result back as a
        // number; the same function then serves both owners.
        const auto plant = [&] { return write_file(leftover, bytes_there) ? 0 : 1; };
        if (c.other_user) {
            const std::optional<int> planted_as_other = run_as_user(NOBODY_UID, NOBODY_GID, plant);
            if (!planted_as_other) {
                GTEST_SKIP() << "only root may make a file as another user";
            }
            ASSERT_EQ(*planted_as_other, 0);
        } else {
            ASSERT_EQ(plant(), 0);
        }
        if (c.second_link) {
            ASSERT_EQ(::link(leftover.c_str(), shared.file("kept").c_str()), 0);
        }

        editor_reset();
        ASSERT_EQ(load(v), 0);  // opened, and left without a save
        prt_close();
        // Of the two kinds that are taken, only an old-bytes copy changes the definition, which
        // then reads PLANTED. A temporary is removed and v.prt keeps its own bytes.
        const bool put_back = c.taken && std::string(c.name).find("-old.") != std::string::npos;
        EXPECT_EQ(read_bytes(v), put_back ? planted : own);
        EXPECT_EQ(file_exists(leftover), !c.taken);
    }
}

TEST_F(PrtTest, NameOfSomethingThatIsNoFileIsEditedAsNewAndLeftAlone)
{
    // A pipe or a device never ends or never answers; opening it must not hang the editor, and
    // the name must not be taken for a file this run created (and may delete).
    const std::string fifo = dir.file("PIPE.PRT");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& p : {fifo, std::string("/dev/zero")}) {
        ASSERT_EQ(load(p), 1) << p;
        EXPECT_EQ(g_prt.handle, -1) << p;
        // The write must fail by itself and not block or replace the name. The stat below shows
        // that the pipe or device is still what it was.
        EXPECT_EQ(prt_write(p.c_str()), -1) << p;
        EXPECT_EQ(g_prt.write_fault, PRT_FAULT_FILE) << p;
        prt_close();
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_FALSE(S_ISREG(st.st_mode)) << p;
    }
}

TEST_F(PrtTest, ExistingFileThatCannotBeOpenedIsNotEmptied)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open any file";
    }
    // Writable but not readable: creating it again would truncate a definition that exists.
    const bytes old = definition("*OLD", {{1}});
    write_bytes(path, old);
    ::chmod(path.c_str(), 0200);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(g_prt.handle, -1) << "not created by this run, so never deleted by it";
    // Closes without a save, as when the user only looks. The bytes compared afterwards show that
    // neither the opening nor the closing changed or deleted the file.
    prt_close();
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(read_bytes(path), old);
}

// The dot may stand anywhere in the last four characters, so .PRT and .B both count while .TEXT is
// one too long. Trailing blanks are left out of the count: the plain last four of "LASER.PRT   "
// would be "T   ", with no dot.
TEST(PrtNameHasExtension, DotAmongTheLastFourCharacters)
{
    struct {
        const char* name;
        bool has;
    } cases[] = {
        // clang-format off
        {"LASER.PRT", true},      {"A.B", true},          {"LASER.DEF", true},
        {"LASER", false},         {"SUB.DIR\\LASER", false}, {"LASER.TEXT", false},
        {"sub.dir/laser", false}, {"LASER.PRT   ", true}, {"", false},
        {".", true},              {"A.", true},           {"X/.a", true},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prt_name_has_extension(c.name), c.has) << '"' << c.name << '"';
    }
}

}  // namespace
