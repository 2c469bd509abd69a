// editor_main on the headless screen, key by key: the prompts, the page keys in both code modes,
// saves that fail or cannot hold a code, read-only and unwritable files, the recovery files, and
// every way a run ends coming back to editor_main with the changes kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/testing/flow_support.h"
#include "forms/forms.h"
#include "screen/screen.h"
#include "testing/command.h"

using namespace e2e;

namespace {

// Screen position of window cell (r, c) of the editor window.
constexpr int WR(int r) { return 3 + r; }
// The same offset holds for columns. WC(17), the first On field of a code page, is screen column
// 20, and fields are 4 columns apart (three digits and a gap), so On code 7 is at WC(17 + 6 * 4) =
// WC(41). The Off fields start at WC(46).
constexpr int WC(int c) { return 3 + c; }

// The leading * stands for a daisy wheel answer of Y, and # for one left blank. Group 0 holds the
// BOLD On codes, here 27 and 69.
bytes laser_definition() { return definition("*LASER", {{27, 69}}); }

// The helpers only queue keys and checks on `screen`; nothing happens until run() or
// run_to_ending() calls editor_main, which then meets them in the order they were queued. A check
// has to be queued before the key that changes what it looks at.
class EditorFlow : public ::testing::Test, public flow_fixture {
protected:
    // Types a file name and ends it with Enter.
    void open_file(const char* name)
    {
        // The text goes to whichever field is waiting, so this also answers "Save under another
        // name :" in later tests.
        screen.text(name);
        screen.key(KEY_ENTER);
    }
    void answer(const char* yes_no)
    {
        // The answer is typed at the cursor and overwrites. What an earlier answer left in the
        // field has to be removed first if the prompt is asked again.
        screen.text(yes_no);
        screen.key(KEY_ENTER);
    }
    // Leaves the pages with F10 and answers the save and quit prompts.
    void leave(const char* save, const char* quit)
    {
        // With `quit` "n" the editor returns to the file name prompt, so another open_file can
        // follow in the same run. With "y" the run ends there.
        screen.key(KEY_F10);
        answer(save);
        answer(quit);
    }
    // A fatal assertion leaves only the function it stands in, so the checks a test makes after
    // run() are still carried out when this one fails.
    void run() { ASSERT_EQ(editor_main(), 0); }
    // Runs editor_main to an end the run could not avoid: what it said on standard error, its
    // exit status checked to be `status`.
    std::string run_to_ending(int status)
    {
        ::testing::internal::CaptureStderr();
        const int got = editor_main();
        // The capture ends before the status is checked, so that a failure can print what the
        // editor said.
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, status) << said;
        return said;
    }
    // Checks the cursor at the next key.
    void expect_cursor_at(int row, int col, const char* what)
    {
        // The lambda runs later, inside editor_main, when this function has returned; hence the
        // copies. `what` is copied as a pointer and has to stay valid until then, which string
        // literals do.
        screen.at_this_point([this, row, col, what] {
            EXPECT_EQ(screen.cursor_row(), row) << what;
            EXPECT_EQ(screen.cursor_col(), col) << what;
        });
    }
    void expect_text(int row, int col, const std::string& text, const char* what)
    {
        // As many cells are compared as `text` has characters, and what follows on the row is not
        // looked at. A text that must end there needs a trailing blank, as in "LASER.prt.sav ",
        // which does not match "LASER.prt.sav.1".
        screen.at_this_point(
            [this, row, col, text, what] { EXPECT_EQ(at(row, col, static_cast<int>(text.size())), text) << what; });
    }
};

// All checks up to the F10 are queued for the first wait for a key, so they see the screen as it
// is drawn before any input.
TEST_F(EditorFlow, F10AtTheFileNamePromptEndsTheProgram)
{
    expect_text(1, 28, "ORVANTINE PRINTER SETUP", "title");
    expect_text(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN", "help");
    expect_text(23, 4, "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV", "help");
    // The label starts at column 10 and is 29 characters long, which puts the 20-character field
    // at column 39, where the cursor is expected next.
    expect_text(8, 10, "Enter the printer file name :____________________", "name prompt");
    expect_cursor_at(8, 39, "name field");
    screen.at_this_point([this] {
        // (0, 0) and (24, 79) are opposite corners of the 25 by 80 screen, so the two cells
        // together fix the extent of the frame.
        EXPECT_EQ(screen.cell_at(0, 0), make_cell(0xC9, WHITE)) << "double frame corner";
        EXPECT_EQ(screen.cell_at(24, 79), make_cell(0xBC, WHITE));
        EXPECT_EQ(screen.attr_at(1, 28), WHITE + BRIGHT) << "title colour";
    });
    screen.key(KEY_F10);
    run();
    // No name was entered, so no file may have been created.
    EXPECT_TRUE(dir.names().empty());
}

// Goes through the whole path once: a new file, both fields of the first page, the move to the
// code page, two codes, and the bytes written.
TEST_F(EditorFlow, NewLaserDefinitionTypedAndSaved)
{
    open_file("LASER");
    expect_text(WR(4), WC(10), "Do you have a Daisy Wheel printer? :_", "first page");
    expect_text(WR(0), WC(50), "DECIMAL MODE Page 1 of 4", "heading");
    // This answer becomes the * at the start of the saved file.
    screen.text("y");
    screen.key(KEY_ENTER);
    screen.text("LASER");
    screen.key(KEY_ENTER);  // past the last field of the first page
    expect_text(WR(0), WC(50), "DECIMAL MODE Page 2 of 4", "second page");
    expect_cursor_at(WR(4), WC(17), "BOLD On");
    screen.text("27");
    // Enter moves on to the next field, so 27 and 69 become two codes of the same group.
    screen.key(KEY_ENTER);
    screen.text("69");
    leave("y", "y");
    run();
    EXPECT_EQ(read_bytes(file("LASER.prt")), laser_definition());
    // Pins the size apart from the helper that builds the expected bytes: an empty definition
    // takes 95 bytes, the name LASER adds 5 and the two codes add 2.
    EXPECT_EQ(laser_definition().size(), 102u);
}

// The reverse of the test before: the same bytes are read back into the fields, and leaving
// without saving keeps them as they were.
TEST_F(EditorFlow, ExistingDefinitionIsLoadedAndShown)
{
    write_bytes(file("LASER.prt"), laser_definition());
    open_file("LASER");
    // The * of the file comes back as Y. The question is 36 characters long and starts at column
    // 10 of the window, so its answer is at column 46.
    expect_text(WR(4), WC(46), "Y", "daisy answer");
    expect_text(WR(9), WC(25), "LASER_______________", "name");
    screen.key(KEY_PGDN);
    expect_text(WR(2), WC(0), "Attribute        On Codes                     Off Codes", "column heading");
    // The label takes 17 columns, colon included. Unused cells of a field show as underscores, so
    // 27 appears as "27_" and an empty field as "___".
    expect_text(WR(4), WC(0), "BOLD            :27_ 69_ ___", "BOLD row");
    expect_text(WR(16), WC(0), "PRINT TERMINATE :___", "last label");
    leave("n", "y");
    run();
    EXPECT_EQ(read_bytes(file("LASER.prt")), laser_definition());
}

TEST_F(EditorFlow, EscPutsTheEscapeCodeInBothModes)
{
    open_file("ESC");
    // Esc has no code to put on the first page. The # in the expected file shows that the daisy
    // wheel answer stayed empty.
    screen.key(KEY_ESC);  // first page: nothing
    screen.key(KEY_PGDN);
    screen.keys({KEY_DOWN, KEY_DOWN, KEY_ESC});  // third BOLD On field
    expect_text(WR(4), WC(25), "27_", "decimal 27");
    // F2 keeps the cursor on the fourth field, so this Esc enters its code there, this time as a
    // character.
    screen.keys({KEY_DOWN, KEY_F2, KEY_ESC});  // fourth field, ASCII mode
    leave("y", "y");
    run();
    // Empty fields are not stored. The codes typed in fields 3 and 4 are saved as the first two of
    // the group.
    EXPECT_EQ(read_bytes(file("ESC.prt")), definition("#", {{27, 27}}));
}

TEST_F(EditorFlow, TabAndShiftTabMoveBetweenGroups)
{
    open_file("TAB");
    screen.key(KEY_PGDN);
    // Starts from the third field of the group to show that Tab goes to the first field of the
    // next group, not to the same position in it.
    screen.keys({KEY_DOWN, KEY_DOWN, KEY_TAB});
    expect_cursor_at(WR(4), WC(46), "BOLD Off");
    screen.key(KEY_TAB);
    expect_cursor_at(WR(5), WC(17), "UNDERLINE On");
    // Back from UNDERLINE On, the cursor lands on the first field of BOLD Off, not on its last.
    screen.key(KEY_BACKTAB);
    expect_cursor_at(WR(4), WC(46), "back to BOLD Off");
    screen.text("1");
    // End goes to the seventh On field of PRINT TERMINATE, the last field of the page. With no
    // group after it, Tab leaves the cursor on that field and does not return to the start of the
    // group.
    screen.keys({KEY_END, KEY_TAB});
    expect_cursor_at(WR(16), WC(41), "last group of the page: stays");
    screen.key(KEY_HOME);
    screen.key(KEY_BACKTAB);
    expect_cursor_at(WR(4), WC(17), "first field: stays");
    leave("y", "y");
    run();
    // The 1 was typed in BOLD Off, which is group 1, so group 0 stays empty.
    EXPECT_EQ(read_bytes(file("TAB.prt")), definition("#", {{}, {1}}));
}

// A mode change redraws the page, and the cursor has to come back to the same field, whose width
// differs between the modes.
TEST_F(EditorFlow, F2OnField40RedrawsInTheOtherModeAtThatField)
{
    write_bytes(file("F2.prt"), definition("#", {{65, 27}}));
    open_file("F2");
    screen.key(KEY_PGDN);
    // 39 steps from field 1 reach field 40. A row with On and Off codes has 14 fields, so 39 = 2 *
    // 14 + 11 is the twelfth field of the third row: Off code 5, at WR(4 + 2) and WC(46 + 4 * 4) =
    // WC(62).
    for (int i = 1; i < 40; ++i) {
        screen.key(KEY_DOWN);
    }
    screen.key(KEY_F2);
    expect_text(WR(0), WC(50), "  ASCII MODE Page 2 of 4", "ASCII heading");
    expect_cursor_at(WR(6), WC(62), "field 40");
    expect_text(WR(4), WC(17), "A", "65 as a letter");
    screen.at_this_point([] {
        // page_table counts from 0, so entry 1 is the second page, the one on the screen. Each
        // page remembers the mode its fields are held in and is converted when it is next drawn.
        EXPECT_EQ(g_editor.page_table[1].stored_mode, MODE_ASCII);
        EXPECT_EQ(g_editor.page_table[2].stored_mode, MODE_DECIMAL) << "not drawn yet";
    });
    screen.key(KEY_PGDN);
    expect_text(WR(4), WC(17), "_", "third page converted when drawn");
    // The mode changes back while the third page is shown. The second page is still held as
    // characters and is converted when PgUp draws it.
    screen.key(KEY_F2);
    screen.key(KEY_PGUP);
    expect_text(WR(4), WC(17), "65_ 27_", "back to numbers");
    leave("y", "y");
    run();
    // Converting to characters and back may not alter a code, even one without a visible character
    // such as 27.
    EXPECT_EQ(read_bytes(file("F2.prt")), definition("#", {{65, 27}}));
}

TEST_F(EditorFlow, PageKeysAtTheEnds)
{
    open_file("PAGES");
    // Moves off the first field, so that the check after PgUp can tell a return to it from no
    // movement at all.
    screen.key(KEY_DOWN);
    screen.key(KEY_PGUP);
    expect_cursor_at(WR(4), WC(46), "PgUp on the first page: its first field");
    // Three steps lead from page 1 to page 4; the fourth finds no further page and has to stay
    // there.
    for (int i = 0; i < 4; ++i) {
        screen.key(KEY_PGDN);
    }
    expect_text(WR(0), WC(50), "DECIMAL MODE Page 4 of 4", "fourth page");
    // The trailing blanks are part of the check: they cover the place where the second page has
    // its "Off Codes" heading.
    expect_text(WR(2), WC(0), "Attribute        On Codes                              ", "On heading only");
    screen.keys({KEY_DOWN, KEY_PGDN});
    expect_cursor_at(WR(4), WC(17), "PgDn on the last page: its first field");
    screen.key(KEY_END);
    // Enter on any earlier page's last field would open the next page. Here there is none, and it
    // leads to the save prompt, as F10 does.
    screen.key(KEY_ENTER);  // past the last field of the last page
    expect_text(12, 10, "Do you want to save the changes? (Y/N) :_", "save prompt");
    answer("n");
    answer("y");
    run();
    EXPECT_TRUE(dir.names().empty()) << "the new file was left unsaved";
}

// Also shows that N drops a change for good: the code typed over the first BOLD On field does not
// reach the file.
TEST_F(EditorFlow, SavePromptRepeatsOnAnyOtherAnswer)
{
    write_bytes(file("KEEP.PRT"), laser_definition());
    open_file("KEEP.PRT");
    screen.key(KEY_PGDN);
    screen.text("1");
    screen.key(KEY_F10);
    answer("X");
    expect_text(12, 10, "Do you want to save the changes? (Y/N) :X", "asked again");
    // The refused X stays in the field with the cursor behind it, so it is deleted before the real
    // answer is typed.
    screen.key(KEY_BACKSPACE);
    answer("n");
    answer("y");
    run();
    EXPECT_EQ(read_bytes(file("KEEP.PRT")), laser_definition()) << "N keeps an existing file";
}

TEST_F(EditorFlow, QuitNEditsAnotherFile)
{
    open_file("ONE");
    leave("y", "n");
    expect_text(8, 10, "Enter the printer file name :____________________", "next file");
    open_file("TWO");
    leave("n", "y");
    run();
    // TWO.prt was created on opening and goes again, because its changes were not saved. ONE.prt
    // was saved and stays.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ONE.prt"});
    // 95 bytes is the size of a definition with no name and no codes.
    EXPECT_EQ(read_bytes(file("ONE.prt")).size(), 95u);
}

TEST_F(EditorFlow, LoadErrorsAreShownAndAcknowledged)
{
    std::vector<bytes> groups(47);
    // One code more than the seven a group has fields for. The 9 in the next group shows that
    // reading finds its place again after the surplus code.
    groups[7] = {1, 2, 3, 4, 5, 6, 7, 8};
    groups[8] = {9};
    // The name has 22 letters, A to V, and its field holds 20.
    write_bytes(file("BAD.prt"), definition("#ABCDEFGHIJKLMNOPQRSTUV", groups));
    open_file("BAD");
    expect_text(21, 1, "LINE LENGTH ERROR ON LINE 0", "name too long");
    // The letters a, b and c only move the load messages on. None of them lands in a field, as the
    // file saved at the end shows.
    screen.key('a');
    screen.key('b');
    // The window is current now: row 21 wraps to its row 2.
    expect_text(WR(2), WC(1), "MAXIMUM CODES PER ATTRIBUTE ERROR 8", "eight codes");
    screen.key('c');
    expect_text(WR(9), WC(25), "ABCDEFGHIJKLMNOPQRST", "first 20 kept");
    leave("y", "y");
    run();
    // Of the eight codes the first seven were loaded, so the save writes 1 to 7 and the 8 is gone.
    // The name is likewise cut after T.
    groups[7].pop_back();
    EXPECT_EQ(read_bytes(file("BAD.prt")), definition("#ABCDEFGHIJKLMNOPQRST", groups));
}

// ".DEF" counts as an extension and ".TEXT", with four letters, does not. In "sub.d/LASER" the dot
// belongs to the directory, so the name itself still gets ".prt".
TEST_F(EditorFlow, NamesGetTheDefaultExtension)
{
    struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"LASER", "LASER.prt"},
        {"LASER.DEF", "LASER.DEF"},
        {"LASER.TEXT", "LASER.TEXT.prt"},
        {"sub.d/LASER", "sub.d/LASER.prt"},
    };
    // The directory has to be there before the run, since the editor creates files but no
    // directories.
    ASSERT_EQ(::mkdir(file("sub.d").c_str(), 0755), 0);
    for (const auto& c : cases) {
        open_file(c.typed);
        // Quit is answered with N, so one run works through all the names. The F10 after the loop
        // ends it at the file name prompt.
        leave("y", "n");
    }
    screen.key(KEY_F10);
    run();
    for (const auto& c : cases) {
        EXPECT_EQ(read_bytes(file(c.saved)).size(), 95u) << c.typed;
    }
}

TEST_F(EditorFlow, UnstorableCodeIsToldAndLeadsBackToItsField)
{
    open_file("TEN");
    screen.key(KEY_PGDN);
    screen.keys({KEY_TAB});
    // 255 fits in a byte but cannot be stored in the file, so it passes as typed and is refused
    // when the file is saved.
    screen.text("255");
    screen.key(KEY_F10);
    answer("y");
    expect_text(21, 1, "CODES 10 AND 255 CANNOT BE SAVED: BOLD OFF CODE 1", "refused");
    screen.key(KEY_ENTER);
    expect_cursor_at(WR(4), WC(46), "the field at fault");
    // Typing overwrites: 11 goes over the first two digits of 255 and the last 5 stays, which
    // makes 115, the code expected in the file.
    screen.text("11");
    leave("y", "y");
    run();
    EXPECT_EQ(read_bytes(file("TEN.prt")), definition("#", {{}, {115}}));
}

TEST_F(EditorFlow, FailedSaveIsToldAndTheNewFileIsNotKept)
{
    // Writes through this object fail from the first one on. It has to outlive run(), because
    // g_prt.files points to it while the editor works.
    failing_files broken(0, failing_files::failure::error);
    g_prt.files = &broken;
    open_file("FULL");
    screen.key(KEY_F10);
    answer("y");
    expect_text(21, 1, "FULL.prt COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED", "told");
    screen.key(KEY_ENTER);
    expect_text(14, 10, "Save under another name :____________________", "another name offered");
    // Esc gives up the other name, not the changes, so the save prompt comes back and the user can
    // still decide.
    screen.key(KEY_ESC);
    expect_text(12, 10, "Do you want to save the changes? (Y/N) :_", "asked again");
    answer("n");
    answer("y");
    run();
    // The file made on opening must go, and the failed save may not leave a temporary file either.
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(EditorFlow, CodesAbove255AreRefusedAtTheSavePrompt)
{
    // 275 is what typing 27 over 255 gives in overwrite mode; the file would get 19 for it.
    struct {
        // Whole key sequences, held as int because they mix characters with KEY_ codes. In the
        // first one Down and Up return the cursor to the start of the field holding 255, and 27
        // typed there makes 275.
        std::vector<int> keys;  // on the second page, from BOLD On code 1
        const char* field;
        int row;
        int col;
    } cases[] = {
        {{'2', '5', '5', KEY_DOWN, KEY_UP, '2', '7'}, "BOLD ON CODE 1", WR(4), WC(17)},
        {{KEY_TAB, '3', '0', '0'}, "BOLD OFF CODE 1", WR(4), WC(46)},
        {{KEY_END, '9', '9', '9'}, "PRINT TERMINATE ON CODE 7", WR(16), WC(41)},
    };
    // Every round opens the same BIG.prt, so it loads what the rounds before it saved. The three
    // corrections add up in one file.
    for (const auto& c : cases) {
        open_file("BIG");
        screen.key(KEY_PGDN);
        for (int k : c.keys) {
            screen.key(k);
        }
        screen.key(KEY_F10);
        answer("y");
        expect_text(21, 1, std::string("CODES ABOVE 255 CANNOT BE SAVED: ") + c.field, c.field);
        screen.key(KEY_ENTER);
        expect_text(WR(0), WC(50), "DECIMAL MODE Page 2 of 4", c.field);
        expect_cursor_at(c.row, c.col, c.field);
        // Three Del empty the field before 7 is typed. Without them the 7 would replace just the
        // first digit, and 275 would become 775.
        screen.keys({KEY_DEL, KEY_DEL, KEY_DEL});
        screen.text("7");
        leave("y", "n");
    }
    screen.key(KEY_F10);
    run();
    std::vector<bytes> groups(23);
    // The three fields put right are in BOLD On, BOLD Off and PRINT TERMINATE, groups 0, 1 and 22.
    // The last 7 was typed in field 7 and is stored first, since the empty fields before it are
    // skipped.
    groups[0] = groups[1] = groups[22] = {7};
    EXPECT_EQ(read_bytes(file("BIG.prt")), definition("#", groups));
}

// The check before a mode change covers all pages: the code at fault is on the third page while F2
// is pressed on the second.
TEST_F(EditorFlow, F2RefusesCodesAbove255AndStaysDecimal)
{
    open_file("F2BIG");
    screen.key(KEY_PGDN);
    screen.text("65");
    screen.key(KEY_PGDN);
    // Down goes to the second field of the first group on the page, at WC(17 + 4) = WC(21).
    screen.keys({KEY_DOWN, '2', '7', '5'});
    screen.key(KEY_PGUP);
    screen.key(KEY_F2);
    expect_text(WR(2), WC(1), "CODES ABOVE 255 HAVE NO CHARACTER: PITCH 10 DEFAULT ON CODE 2", "refused");
    screen.key(KEY_ENTER);
    // The refusal moves the editor to another page than the one F2 was pressed on, so that the
    // code can be corrected at once.
    expect_text(WR(0), WC(50), "DECIMAL MODE Page 3 of 4", "the page of the field, still decimal");
    expect_cursor_at(WR(4), WC(21), "the field at fault");
    screen.keys({KEY_DEL, KEY_DEL, KEY_DEL});
    screen.text("27");
    screen.key(KEY_F2);
    expect_text(WR(0), WC(50), "  ASCII MODE Page 3 of 4", "switched once the code fits");
    leave("y", "y");
    run();
    std::vector<bytes> groups(24);
    groups[0] = {65};
    // Groups 0 to 22 belong to the second page, so 23 is the first one of the third page.
    groups[23] = {27};
    EXPECT_EQ(read_bytes(file("F2BIG.prt")), definition("#", groups));
}

// Runs as an ordinary user where the tests run as root, who may write any file.
class EditorFlowUnprivileged : public EditorFlow {
protected:
    // The other user needs write permission in the directory, because the editor creates files
    // there while it runs under that user.
    void SetUp() override { ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); }
    void run_unprivileged()
    {
        // Lasts for the run alone. The files are prepared before it and checked after it under the
        // user the tests started with.
        unprivileged user;
        run();
    }
};

TEST_F(EditorFlowUnprivileged, ReadOnlyFileIsShownAndSavedUnderAnotherName)
{
    write_bytes(file("RO.prt"), laser_definition());
    write_bytes(file("TAKEN.prt"), definition("#", {}));
    // Readable but not writable, so the definition can be shown while a save under its own name is
    // refused.
    ASSERT_EQ(::chmod(file("RO.prt").c_str(), 0444), 0);
    open_file("RO");
    expect_text(21, 1, "RO.prt IS READ-ONLY: SAVE IT UNDER ANOTHER NAME", "told at open");
    screen.key(KEY_ENTER);
    expect_text(WR(9), WC(25), "LASER_______________", "its name shown");
    screen.key(KEY_PGDN);
    expect_text(WR(4), WC(0), "BOLD            :27_ 69_ ___", "its codes shown");
    // Puts 1 in BOLD Off code 1. The change shows up in the copy alone.
    screen.keys({KEY_TAB, '1'});
    screen.key(KEY_F10);
    answer("y");
    expect_text(21, 1, "RO.prt IS READ-ONLY: SAVE IT UNDER ANOTHER NAME", "told at saving");
    screen.key(KEY_ENTER);
    expect_text(14, 10, "Save under another name :____________________", "another name asked");
    expect_cursor_at(14, 35, "on its field");
    // Answers the other-name prompt. The name gets ".prt" there too, and so meets the file
    // prepared above.
    open_file("TAKEN");
    expect_text(21, 1, "TAKEN.prt ALREADY EXISTS: GIVE ANOTHER NAME", "another file is not overwritten");
    screen.key(KEY_ENTER);
    // The refused name stays in the field. Home and five Del remove the five letters of TAKEN, or
    // COPY would be typed over its start and give COPYN.
    screen.keys({KEY_HOME, KEY_DEL, KEY_DEL, KEY_DEL, KEY_DEL, KEY_DEL});
    open_file("COPY");
    expect_text(16, 10, "Do you want to quit? (Y/N) :_", "saved");
    answer("y");
    run_unprivileged();
    EXPECT_EQ(read_bytes(file("RO.prt")), laser_definition());
    EXPECT_EQ(read_bytes(file("TAKEN.prt")), definition("#", {}));
    // The copy holds the codes loaded from the read-only file together with the one typed in this
    // run.
    EXPECT_EQ(read_bytes(file("COPY.prt")), definition("*LASER", {{27, 69}, {1}}));
}

// The messages before "Save under another name :" go with the first key typed: a character is the
// first of the name, not lost; Enter or Esc only acknowledge them.
TEST_F(EditorFlowUnprivileged, KeyThatAcknowledgesAMessageBeforeTheOtherNameIsNotLost)
{
    // The same two files as in the test before, but the messages are now acknowledged by typing on
    // instead of with Enter.
    write_bytes(file("RO.prt"), laser_definition());
    write_bytes(file("TAKEN.prt"), definition("#", {}));
    ASSERT_EQ(::chmod(file("RO.prt").c_str(), 0444), 0);
    open_file("RO");
    screen.key(KEY_ENTER);
    screen.key(KEY_F10);
    answer("y");
    expect_text(21, 1, "RO.prt IS READ-ONLY: SAVE IT UNDER ANOTHER NAME", "told at saving");
    open_file("TAKEN");  // typed at once, its T acknowledges the message
    expect_text(21, 1, "TAKEN.prt ALREADY EXISTS: GIVE ANOTHER NAME", "the whole name taken");
    // The x acknowledges the message and is also typed. The cursor is at the start of the field,
    // so it replaces the T.
    screen.text("x");
    expect_text(14, 10, "Save under another name :xAKEN_______________", "x typed over the T");
    screen.keys({KEY_HOME, KEY_DEL, KEY_DEL, KEY_DEL, KEY_DEL, KEY_DEL, KEY_DEL});
    open_file("mine");
    expect_text(16, 10, "Do you want to quit? (Y/N) :_", "saved");
    answer("y");
    run_unprivileged();
    // Nothing was changed in the pages, so the file under the new name equals the one it was
    // loaded from.
    EXPECT_EQ(read_bytes(file("mine.prt")), laser_definition());
    EXPECT_EQ(read_bytes(file("TAKEN.prt")), definition("#", {}));
}

TEST_F(EditorFlowUnprivileged, NameThatCannotBeSavedIsToldAtOpenAndAnotherNameOffered)
{
    // The directory can be listed and entered, but no file can be created in it.
    ASSERT_EQ(::mkdir(file("ro").c_str(), 0555), 0);
    struct {
        const char* name;
        const char* notice;
    } cases[] = {
        {"nodir/x", "nodir/x.prt CANNOT BE SAVED: NO SUCH DIRECTORY"},
        {"ro/x", "ro/x.prt CANNOT BE SAVED: NO PERMISSION"},
    };
    for (const auto& c : cases) {
        // Put together here because the message contains the name; expect_text copies the string,
        // so it may go out of scope before the run.
        const std::string failed = std::string(c.name) + ".prt COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED";
        open_file(c.name);
        expect_text(21, 1, c.notice, c.name);
        screen.key(KEY_ENTER);
        expect_text(WR(0), WC(50), "DECIMAL MODE Page 1 of 4", "the editing goes on");
        // The daisy wheel answer is the change that must survive the failed saves: it is the * in
        // both expected files.
        screen.text("y");
        screen.key(KEY_F10);
        answer("y");
        expect_text(21, 1, failed, c.name);
        screen.key(KEY_ENTER);
        expect_text(14, 10, "Save under another name :____________________", c.name);
        screen.key(KEY_ESC);
        expect_text(12, 10, "Do you want to save the changes? (Y/N) :_", "Esc goes back");
        // Second attempt: the same save fails again, and this time the name field is left empty.
        // The third attempt then gives a usable name.
        answer("y");
        screen.key(KEY_ENTER);  // the failure again
        screen.key(KEY_ENTER);  // an empty name
        expect_text(12, 10, "Do you want to save the changes? (Y/N) :_", "an empty name goes back");
        answer("y");
        screen.key(KEY_ENTER);
        // Each round saves under a name of its own, since one already taken would be refused.
        open_file(c.name[0] == 'n' ? "SAVED1" : "SAVED2");
        answer("n");
    }
    screen.key(KEY_F10);
    run_unprivileged();
    // The two names that could not be saved left no file behind. The list is sorted by byte value,
    // capitals before small letters.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"SAVED1.prt", "SAVED2.prt", "ro"}));
    EXPECT_EQ(read_bytes(file("SAVED1.prt")), definition("*", {}));
    EXPECT_EQ(read_bytes(file("SAVED2.prt")), definition("*", {}));
    ::chmod(file("ro").c_str(), 0755);
    ::rmdir(file("ro").c_str());
}

// Writable by all, root's file in a sticky directory may still not be replaced by another user:
// told at opening, as the save would fail.
TEST_F(EditorFlowUnprivileged, FileTheStickyBitKeepsFromAnotherUserIsToldAtOpen)
{
    // The file must belong to someone other than the user who runs the editor, and only root can
    // both own it and change to another user for the run.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may make a file another user cannot replace";
    }
    // In a sticky directory a file can be renamed or removed by its owner, the directory's owner
    // or root. Replacing V.prt is therefore refused, although its own mode lets everybody write
    // it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    write_bytes(file("V.prt"), laser_definition());
    ASSERT_EQ(::chmod(file("V.prt").c_str(), 0666), 0);
    open_file("V");
    expect_text(21, 1, "V.prt CANNOT BE SAVED: NO PERMISSION", "told at open");
    screen.key(KEY_ENTER);
    expect_text(WR(9), WC(25), "LASER_______________", "the editing goes on");
    leave("n", "y");
    run_unprivileged();
    EXPECT_EQ(read_bytes(file("V.prt")), laser_definition());
}

TEST_F(EditorFlow, RecoveryFileOfAnEarlierRunIsTold)
{
    write_bytes(file("LASER.prt"), laser_definition());
    // Differs from the saved definition in one code, 70 instead of 69, so the page shown later
    // tells which of the two files was opened.
    write_bytes(file("LASER.prt.sav"), definition("*LASER", {{27, 70}}));
    open_file("LASER");
    expect_text(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav", "told");
    screen.key(KEY_ENTER);
    expect_text(WR(9), WC(25), "LASER_______________", "the editing goes on");
    leave("n", "n");
    // ".sav" has three letters and counts as an extension, so no ".prt" is added and the recovery
    // file can be edited like any other.
    open_file("LASER.prt.sav");  // opened as typed
    screen.key(KEY_PGDN);
    expect_text(WR(4), WC(0), "BOLD            :27_ 70_ ___", "the changes");
    leave("y", "y");
    run();
}

// 95 is the character code of the underscore, which the fields also use to show an empty cell. A
// field that holds it must not be taken for an empty one when the mode changes.
TEST_F(EditorFlow, Code95SurvivesAsciiMode)
{
    open_file("US");
    screen.key(KEY_PGDN);
    screen.text("95");
    screen.key(KEY_DOWN);
    screen.text("65");
    screen.key(KEY_F2);
    // Fields keep their distance of 4 columns in ASCII mode but are one character wide, so the A
    // of the second field follows after three blanks.
    expect_text(WR(4), WC(17), "_   A", "95 shows as the blank");
    screen.key(KEY_F2);
    expect_text(WR(4), WC(17), "95_ 65_", "and comes back");
    screen.key(KEY_F2);  // saved from ASCII mode
    leave("y", "y");
    run();
    EXPECT_EQ(read_bytes(file("US.prt")), definition("#", {{95, 65}}));
}

TEST_F(EditorFlow, AsciiCodeZeroStaysInItsBuffer)
{
    // Zero is a code of its own here, not an empty field, and it is also the byte that ends a C
    // string once the field is held as a character.
    write_bytes(file("ZERO.prt"), definition("#", {{0, 7}}));
    open_file("ZERO");
    screen.key(KEY_PGDN);
    screen.key(KEY_F2);
    // Letters, Del, Backspace and Right are all pressed on the field that holds zero. Neither it
    // nor the 7 in the next field may change.
    screen.text("AB");
    screen.keys({KEY_DEL, KEY_BACKSPACE, KEY_RIGHT});
    screen.key(KEY_F2);
    expect_text(WR(4), WC(17), "0__ 7__", "zero kept");
    leave("y", "y");
    run();
    EXPECT_EQ(read_bytes(file("ZERO.prt")), definition("#", {{0, 7}}));
}

TEST_F(EditorFlow, F10AtTheSecondNameReadLeavesNothingOpenOrCreated)
{
    screen.text("GONE");
    screen.key(KEY_TAB);  // the name field stays registered and is read again
    screen.key(KEY_F10);
    run();
    EXPECT_TRUE(dir.names().empty());
    // The handle is back at -1, so the editor holds no file open after the run.
    EXPECT_EQ(g_prt.handle, -1);
}

TEST_F(EditorFlow, NameEndedWithEscIsReadOnceMoreAndThenOpened)
{
    screen.text("ESCNAME");
    screen.key(KEY_ESC);
    expect_cursor_at(8, 39, "the name field again");
    screen.text("X");  // the file is open already: this change is not used
    screen.key(KEY_ENTER);
    expect_text(WR(0), WC(50), "DECIMAL MODE Page 1 of 4", "first page");
    leave("y", "y");
    run();
    // The X typed over the first letter in the second read has no effect: the file is named after
    // the first read.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ESCNAME.prt"});
}

TEST_F(EditorFlow, PromptEndedWithEscLeavesNoFieldForTheNextPrompt)
{
    open_file("PROMPT");
    screen.key(KEY_F10);
    // Esc ends the prompt with the y already typed, and that counts: the file is saved, as its 95
    // bytes show.
    screen.text("y");
    screen.key(KEY_ESC);
    expect_text(16, 10, "Do you want to quit? (Y/N) :_", "quit prompt");
    // The quit label is 28 characters long from column 10, so its field is at column 38. A field
    // left over from the save prompt would hold the cursor on row 12.
    expect_cursor_at(16, 38, "on the quit field");
    answer("y");
    run();
    EXPECT_EQ(read_bytes(file("PROMPT.prt")).size(), 95u);
}

// An allocator that fails on every request, for use in g_editor.value_alloc.
void* no_memory(std::size_t) { return nullptr; }

TEST_F(EditorFlow, NoMemoryForTheValuesIsToldAndReleasesEverything)
{
    g_editor.value_alloc = no_memory;
    open_file("MEM");
    expect_text(21, 1, "NOT ENOUGH MEMORY TO EDIT MEM.prt", "told");
    screen.key(KEY_ENTER);
    // No pages were shown, so there is nothing to save and the save prompt is skipped.
    expect_text(16, 10, "Do you want to quit? (Y/N) :_", "quit prompt");
    answer("y");
    run();
    // The file was created on opening, before the memory was asked for, so giving up also has to
    // delete it, close the handle and close the windows.
    EXPECT_TRUE(dir.names().empty());
    EXPECT_EQ(g_prt.handle, -1);
    EXPECT_EQ(g_screen.open_count, 0);
}

TEST_F(EditorFlow, InputEndingLeavesNoUnsavedNewFileButItsChanges)
{
    open_file("CUT");
    screen.key(KEY_PGDN);
    screen.text("12");
    // The queue holds no key after the 12, so the input ends while the editor waits on the code
    // page.
    EXPECT_EQ(run_to_ending(1),
              "pdefedit: unsaved changes written to CUT.prt.sav\npdefedit: the keyboard input has ended\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"CUT.prt.sav"});
    EXPECT_EQ(read_bytes(file("CUT.prt.sav")), definition("#", {{12}}));
}

TEST_F(EditorFlow, AnEarlierRecoveryFileIsKeptAndTheNewChangesGoBesideIt)
{
    write_bytes(file("LASER.prt"), laser_definition());
    write_bytes(file("LASER.prt.sav"), definition("*LASER", {{27, 70}}));
    write_bytes(file("LASER.prt.sav.1"), definition("*LASER", {{27, 71}}));
    open_file("LASER");
    // The trailing blank keeps this check from matching a name that goes on with ".1".
    expect_text(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav ", "each earlier file told");
    screen.key(KEY_ENTER);
    expect_text(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav.1", "each earlier file told");
    screen.key(KEY_ENTER);
    screen.key(KEY_PGDN);
    screen.text("28");
    EXPECT_EQ(run_to_ending(1),
              "pdefedit: unsaved changes written to LASER.prt.sav.2\npdefedit: the keyboard input has ended\n");
    EXPECT_EQ(read_bytes(file("LASER.prt.sav")), definition("*LASER", {{27, 70}})) << "not overwritten";
    EXPECT_EQ(read_bytes(file("LASER.prt.sav.1")), definition("*LASER", {{27, 71}}));
    // 28 was typed over the first code and the 69 was loaded from LASER.prt. The recovery file
    // holds the whole definition, not just the changed code.
    EXPECT_EQ(read_bytes(file("LASER.prt.sav.2")), definition("*LASER", {{28, 69}}));
}

// A recovery write killed before its rename leaves its bytes under a hidden name: opening the
// file puts them where they are told, drops one killed before it wrote anything, leaves what
// another user made alone, and tells of every recovery file there.
TEST_F(EditorFlow, OpeningKeepsWhatAKilledRecoveryWriteLeftAndTellsOfEveryRecoveryFile)
{
    const bytes killed = definition("*LASER", {{27, 70}});
    const bytes earlier = definition("*LASER", {{27, 71}});
    write_bytes(file("LASER.prt"), laser_definition());
    // The hidden name is a dot, the recovery file's name, ".pdefedit." and six characters. This
    // one has bytes and takes the first free numbered name, LASER.prt.sav; the empty one after it
    // is removed.
    write_bytes(file(".LASER.prt.sav.pdefedit.00001a"), killed);
    write_bytes(file(".LASER.prt.sav.pdefedit.00001b"), {});
    // The numbers 1 and 2 are free, so finding this file shows that the search does not stop at
    // the first gap.
    write_bytes(file("LASER.prt.sav.3"), earlier);
    const std::string others = file(".LASER.prt.sav.pdefedit.00001c");
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    // The result is empty when the tests cannot act as another user. Nothing is planted then, and
    // the test goes on with the other files.
    const std::optional<int> planted =
        run_as_user(NOBODY_UID, NOBODY_GID, [&] { return write_bytes(others, killed) ? 0 : 1; });
    ASSERT_TRUE(!planted || *planted == 0);

    open_file("LASER");
    expect_text(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav ", "the killed write's bytes");
    screen.key(KEY_ENTER);
    expect_text(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN LASER.prt.sav.3", "an earlier run's");
    screen.key(KEY_ENTER);
    expect_text(WR(9), WC(25), "LASER_______________", "the editing goes on");
    leave("n", "y");
    run();
    EXPECT_EQ(read_bytes(file("LASER.prt.sav")), killed);
    EXPECT_EQ(read_bytes(file("LASER.prt.sav.3")), earlier);
    std::vector<std::string> names = {"LASER.prt", "LASER.prt.sav", "LASER.prt.sav.3"};
    if (planted) {
        // Goes to the front because the list is sorted and a dot comes before the letters.
        names.insert(names.begin(), ".LASER.prt.sav.pdefedit.00001c");  // not this user's
    }
    EXPECT_EQ(dir.names(), names);
}

TEST_F(EditorFlow, InputEndingKeepsAnExistingFileAndWritesNothingWithoutChanges)
{
    write_bytes(file("OLD.prt"), laser_definition());
    open_file("OLD");
    screen.key(KEY_PGDN);
    // F2 converts the fields to characters, which may not count as a change, or every look at the
    // other mode would leave a recovery file.
    screen.keys({KEY_DOWN, KEY_F2});  // moving and showing change nothing
    EXPECT_EQ(run_to_ending(1), "pdefedit: the keyboard input has ended\n");
    EXPECT_EQ(read_bytes(file("OLD.prt")), laser_definition());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"OLD.prt"});
}

TEST_F(EditorFlow, InputEndingAfterASaveWritesNoRecoveryFile)
{
    open_file("DONE");
    screen.key(KEY_PGDN);
    screen.text("12");
    screen.key(KEY_F10);
    // The input ends at the quit prompt, after the save. What was typed is in DONE.prt by then, so
    // no unsaved change is left to recover.
    answer("y");
    EXPECT_EQ(run_to_ending(1), "pdefedit: the keyboard input has ended\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"DONE.prt"});
}

// The input ends wherever the editor waits for a key: the run comes back to editor_main from
// there, which ends it; a new file never saved goes, and changes the run still holds are kept.
class EditorEnding;

// One place where the editor waits for a key. `script` is a plain function pointer, so the lambdas
// in the table capture nothing and reach the fixture through their argument.
struct ending_case {
    const char* name;
    // Files, keys, and the check that the run waits where the input then ends.
    void (*script)(EditorEnding&);
    const char* said;  // on standard error, before "the keyboard input has ended"
    // What the directory holds after the run, sorted by name.
    std::vector<std::string> names;
};

// Lets GoogleTest name the case in its messages instead of printing the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ending_case& c) { return os << c.name; }

// The scripts are not members of the class, so the helpers they need are made public here.
class EditorEnding : public EditorFlow, public ::testing::WithParamInterface<ending_case> {
public:
    using EditorFlow::answer;
    using EditorFlow::open_file;
    // The screen shows `text` at (row, col) when the editor waits for the next key, and it does
    // wait there.
    void waits_with(int row, int col, const std::string& text, const char* what)
    {
        screen.at_this_point([this, row, col, text, what] {
            EXPECT_EQ(at(row, col, static_cast<int>(text.size())), text) << what;
            // Without this flag a run that ended before the expected wait would pass, since its
            // check would not have been carried out at all.
            waited_ = true;
        });
    }
    bool waited() const { return waited_; }
    // Every write to a file the editor opens fails from now on.
    void saves_fail() { g_prt.files = &broken_; }
    // A new file with one code typed on the first code page, left with F10.
    void leaves_with_a_code()
    {
        open_file("NEW");
        screen.key(KEY_PGDN);
        screen.text("12");
        screen.key(KEY_F10);
    }

private:
    bool waited_ = false;
    // A member, so that it is still there when editor_main runs, after the script has returned.
    failing_files broken_{0, failing_files::failure::error};
};

const ending_case ending_cases[] = {
    {"NamePrompt",
     [](EditorEnding& t) { t.waits_with(8, 10, "Enter the printer file name :____", "the name prompt"); },
     "",
     {}},
    {"SecondReadOfTheName",
     [](EditorEnding& t) {
         t.screen.text("NEW");
         t.screen.key(KEY_TAB);
         t.waits_with(8, 10, "Enter the printer file name :NEW_", "the name read again");
     },
     "",
     {}},
    {"MessageAtOpening",
     [](EditorEnding& t) {
         // NEW.prt itself is created on opening and deleted at the end, so the recovery file alone
         // remains.
         write_bytes(t.file("NEW.prt.sav"), laser_definition());
         t.open_file("NEW");
         t.waits_with(21, 1, "UNSAVED CHANGES OF AN EARLIER RUN ARE IN NEW.prt.sav", "the message");
     },
     "",
     {"NEW.prt.sav"}},
    {"LoadReport",
     [](EditorEnding& t) {
         write_bytes(t.file("BAD.prt"), definition("#ABCDEFGHIJKLMNOPQRSTUV", {}));
         t.open_file("BAD");
         t.waits_with(21, 1, "LINE LENGTH ERROR ON LINE 0", "the load report");
     },
     "",
     {"BAD.prt"}},
    {"NoMemoryMessage",
     [](EditorEnding& t) {
         g_editor.value_alloc = no_memory;
         t.open_file("MEM");
         t.waits_with(21, 1, "NOT ENOUGH MEMORY TO EDIT MEM.prt", "the message");
     },
     "",
     {}},
    {"F2Refused",
     [](EditorEnding& t) {
         t.open_file("NEW");
         t.screen.key(KEY_PGDN);
         // A recovery file has the same format as a definition and cannot hold 300 either, so the
         // change is reported as lost and no file is written.
         t.screen.text("300");
         t.screen.key(KEY_F2);
         t.waits_with(WR(2), WC(1), "CODES ABOVE 255 HAVE NO CHARACTER: BOLD ON CODE 1", "the refusal");
     },
     "pdefedit: unsaved changes lost: they hold a code the file cannot hold\n",
     {}},
    {"SavePrompt",
     [](EditorEnding& t) {
         t.leaves_with_a_code();
         t.waits_with(12, 10, "Do you want to save the changes? (Y/N) :_", "the save prompt");
     },
     "pdefedit: unsaved changes written to NEW.prt.sav\n",
     {"NEW.prt.sav"}},
    {"RefusedCodeAtSaving",
     [](EditorEnding& t) {
         t.open_file("NEW");
         t.screen.key(KEY_PGDN);
         t.screen.key(KEY_TAB);
         t.screen.text("255");
         t.screen.key(KEY_F10);
         t.answer("y");
         t.waits_with(21, 1, "CODES 10 AND 255 CANNOT BE SAVED: BOLD OFF CODE 1", "the refusal");
     },
     "pdefedit: unsaved changes lost: they hold a code the file cannot hold\n",
     {}},
    {"SaveFailedMessage",
     [](EditorEnding& t) {
         // Has to come before the save is tried; the keys are only queued, so the editor meets the
         // failure when it gets to them.
         t.saves_fail();
         t.leaves_with_a_code();
         t.answer("y");
         t.waits_with(21, 1, "NEW.prt COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED", "the failure");
     },
     "pdefedit: unsaved changes written to NEW.prt.sav\n",
     {"NEW.prt.sav"}},
    {"OtherNamePrompt",
     [](EditorEnding& t) {
         t.saves_fail();
         t.leaves_with_a_code();
         t.answer("y");
         t.screen.key(KEY_ENTER);
         // Left without Enter. The recovery file is named after the file being edited, not after
         // the name half typed here.
         t.screen.text("OTH");
         t.waits_with(14, 10, "Save under another name :OTH_", "the other name");
     },
     "pdefedit: unsaved changes written to NEW.prt.sav\n",
     {"NEW.prt.sav"}},
    {"QuitPrompt",
     [](EditorEnding& t) {
         t.leaves_with_a_code();
         // N at the save prompt gives the change up, so an end at the next prompt leaves no
         // recovery file.
         t.answer("n");
         t.waits_with(16, 10, "Do you want to quit? (Y/N) :_", "the quit prompt");
     },
     "",
     {}},
};

TEST_P(EditorEnding, TheRunEndsFromWhereTheInputEnds)
{
    // Queues the keys and the check; the run itself starts on the next line.
    GetParam().script(*this);
    EXPECT_EQ(run_to_ending(1), std::string(GetParam().said) + "pdefedit: the keyboard input has ended\n");
    EXPECT_TRUE(waited());
    EXPECT_EQ(dir.names(), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Waits, EditorEnding, ::testing::ValuesIn(ending_cases),
                         [](const ::testing::TestParamInfo<ending_case>& info) { return info.param.name; });

// However the run ends while a file is edited, editor_main ends it with the ending's status and
// last words, the changes kept in the recovery file.
TEST_F(EditorFlow, EveryEndingComesBackToEditorMainWithTheChangesKept)
{
    const char* const kept = "pdefedit: unsaved changes written to CUT.prt.sav\n";
    struct {
        const char* what;
        // Queued as the last step of the script, so it runs when the editor waits for the key
        // after the 12. The empty one lets the input simply end.
        void (*ends)();  // while the editor waits for a key
        int status;
        std::string err;
        std::string out;
    } cases[] = {
        {"the input ends", [] {}, 1, std::string(kept) + "pdefedit: the keyboard input has ended\n", ""},
        {"left at the size notice", [] { screen_ending_record(screen_ending::cause::left_at_notice); }, 0, kept, ""},
        {"a terminal error", [] { fatal_error("Invalid Video I/O Mode (VC_VIO)"); }, 1, kept,
         "\nTERMINAL ERROR: Invalid Video I/O Mode (VC_VIO)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several runs share one test here, so the screen, the forms and the editor are set back
        // before each script is queued.
        screen_state_reset();
        forms_state_reset();
        editor_reset();
        open_file("CUT");
        screen.key(KEY_PGDN);
        screen.text("12");
        screen.at_this_point(c.ends);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are checked apart: the line about the recovery file goes to standard error,
        // and the terminal error to standard output.
        EXPECT_EQ(editor_main(), c.status);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"CUT.prt.sav"});
        EXPECT_EQ(read_bytes(file("CUT.prt.sav")), definition("#", {{12}}));
        // Removed so that the next round writes CUT.prt.sav again. Otherwise it would be told of
        // an earlier run's file and take the name ending in ".1".
        EXPECT_EQ(::unlink(file("CUT.prt.sav").c_str()), 0);
    }
}

// A name given to editor_main (the command line's FILE) is opened as if typed at the first
// prompt: the same ".prt" rule, the same creation and deletion of a new file.
TEST_F(EditorFlow, AGivenNameIsOpenedAsIfTyped)
{
    // The directory name alone has 28 characters, more than the 20 of the name field, so these
    // names must come in whole without being cut to its width.
    struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"a-directory-with-a-long-name/NEW", "a-directory-with-a-long-name/NEW.prt"},
        {"a-directory-with-a-long-name/LASER.DEF", "a-directory-with-a-long-name/LASER.DEF"},
        {"a-directory-with-a-long-name/LASER.TEXT", "a-directory-with-a-long-name/LASER.TEXT.prt"},
    };
    ASSERT_EQ(::mkdir(file("a-directory-with-a-long-name").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        screen_state_reset();
        forms_state_reset();
        editor_reset();
        // Queued before any key, so it fails if the file name prompt is shown first.
        expect_text(WR(9), WC(10), "Printer name? :____________________", "the file's first page at once");
        // Holds `c` by reference, which is valid because the run takes place in the same round of
        // the loop.
        screen.at_this_point([this, &c] { EXPECT_TRUE(file_exists(file(c.opened))) << "created on opening"; });
        // N at the quit prompt leads to the file name prompt even though the first name was given,
        // and F10 ends the run there.
        leave("n", "n");
        expect_text(8, 10, "Enter the printer file name :____________________", "then the next-file prompt");
        screen.key(KEY_F10);
        ASSERT_EQ(editor_main(c.given), 0);
        EXPECT_FALSE(file_exists(file(c.opened))) << "a new file left unsaved is deleted";
    }
    // rmdir succeeds only on an empty directory, so this also shows that no temporary or recovery
    // file was left in it.
    EXPECT_EQ(::rmdir(file("a-directory-with-a-long-name").c_str()), 0) << "left empty";
}

}  // namespace
