// Registering fields: the 169th that fits and the 170th refused unshown, where and how each shows,
// literals written into the buffer, and a default picture without memory ending the run.
#include <functional>
#include <new>
#include <string>

#include "forms/testing/test_support.h"
#include "screen/testing/ending.h"

namespace {
// The tests register fields through get and say_get, then check three places: the form's record,
// the cells on the headless screen and the caller's buffer. Some go on to form_read to see that
// the registered values are what the editing uses. For the out-of-memory tests, this flag makes
// the replaced nothrow array new return null, which is the allocation the default picture uses.
// The flag is global, so a test that sets it must clear it again.
bool fail_nothrow_arrays = false;
}

// Lets a test take the memory away from the default picture.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    if (fail_nothrow_arrays)
        return nullptr;
    // The ordinary array new throws when it fails, and an exception leaving a noexcept function
    // ends the program, so it is turned into the null that nothrow callers expect.
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST_F(FormsScreen, The169thFieldRegistersAndThe170thIsRefusedUnshown)
{
    // One buffer more than the form can hold, for the field that is refused.
    std::vector<field_buffer> buffers(FORM_MAX_FIELDS + 1, field_buffer("_"));
    // Spreads the fields over 79 columns a row. The last index is 168, which is 2 * 79 + 10, so
    // that field lies at row 2, column 10.
    for (int i = 0; i < FORM_MAX_FIELDS; ++i)
        ASSERT_EQ(get(i / 79, i % 79, buffers[i].get(), "x"), 0) << "field " << i + 1;
    EXPECT_EQ(g_forms.the_form.count, FORM_MAX_FIELDS);
    // Marks the cell where the refused field would have appeared; it must survive the call.
    hp.put_text(20, 5, "#", 0x07);
    EXPECT_EQ(get(20, 5, buffers[FORM_MAX_FIELDS].get(), "x"), -1);
    EXPECT_EQ(g_forms.the_form.count, FORM_MAX_FIELDS);
    EXPECT_EQ(hp.char_at(20, 5), '#');
    // Fields are numbered from 1, so the last slot is FORM_MAX_FIELDS itself and still holds the
    // last buffer accepted, not the refused one.
    EXPECT_EQ(g_forms.the_form.fields[FORM_MAX_FIELDS].buffer, buffers[FORM_MAX_FIELDS - 1].get());
    EXPECT_EQ(hp.char_at(2, 10), '_');  // field 169 at row 2, column 10 shown
}

TEST_F(FormsScreen, AFieldShowsInTheGetColourAtItsPlace)
{
    colour_class_set(CLASS_GET, 0x1E);
    // The marks cover columns 16 to 20 and the field 17 to 19, leaving one on each side to show a
    // field that is too wide or misplaced.
    hp.put_text(4, 16, "#####", 0x07);
    field_buffer value("___");
    ASSERT_EQ(get(4, 17, value.get(), "999"), 0);
    EXPECT_EQ(hp.text_at(4, 16, 5), "#___#");
    for (int c = 17; c <= 19; ++c)
        EXPECT_EQ(hp.attr_at(4, c), 0x1E);
    EXPECT_EQ(hp.attr_at(4, 20), 0x07);
    const form_field& f = g_forms.the_form.fields[1];
    EXPECT_EQ(f.row, 4);
    EXPECT_EQ(f.col, 17);
    EXPECT_EQ(f.buffer, value.get());
    EXPECT_EQ(g_forms.the_form.window, 0);
}

TEST_F(FormsScreen, AFieldShowsTheShorterOfBufferAndPicture)
{
    // The shorter text decides: 20 letters under 30 picture characters leave 12 dots, and 26
    // letters under 5 leave 27. If either text is empty, no cell is written.
    struct {
        const char* buffer;
        const char* picture;
        const char* shown;  // 32 cells from the field's column, the screen having held dots
    } cases[] = {
        {"abcdefghijklmnopqrst", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "abcdefghijklmnopqrst............"},
        {"abcdefghijklmnopqrstuvwxyz", "xxxxx", "abcde..........................."},
        {"", "xxx", "................................"},
        {"ab", "", "................................"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        hp.put_text(6, 0, std::string(32, '.').c_str(), 0x07);
        field_buffer value(c.buffer);
        ASSERT_EQ(get(6, 0, value.get(), c.picture), 0);
        EXPECT_EQ(hp.text_at(6, 0, 32), c.shown);
        // These pictures hold no literals, so showing the field must leave the buffer as it was,
        // even beyond the picture's end.
        EXPECT_EQ(value.text(), c.buffer);
    }
}

TEST_F(FormsScreen, LiteralsAreWrittenIntoTheBufferWhenShown)
{
    field_buffer date("_____");
    ASSERT_EQ(get(3, 3, date.get(), "99/99"), 0);
    EXPECT_EQ(date.text(), "__/__");
    EXPECT_EQ(hp.text_at(3, 3, 5), "__/__");
    // The buffer ends before the picture does, so only the literal at index 1 is stored and the
    // one at index 3 is never reached.
    field_buffer shorter("___");
    ASSERT_EQ(get(4, 3, shorter.get(), "9-9-9"), 0);
    EXPECT_EQ(shorter.text(), "_-_");
    // and the editor then steps over the literal
    hp.push_keys({'1', '2', KEY_ENTER, '3', '4', KEY_ENTER});
    // The first KEY_ENTER moves on to the second field and the next one, on the last field, ends
    // the reading. In the second field '3' goes to index 0 and '4' to index 2, past the literal.
    ASSERT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(date.text(), "12/__");
    EXPECT_EQ(shorter.text(), "3-4");
}

TEST_F(FormsScreen, SayGetPutsTheFieldRightAfterItsLabel)
{
    colour_class_set(CLASS_SAY, 0x1F);
    field_buffer name("____________________");
    ASSERT_EQ(say_get(8, 10, "Enter the printer file name :", name.get(), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), 0);
    EXPECT_EQ(hp.text_at(8, 10, 29), "Enter the printer file name :");
    EXPECT_EQ(hp.attr_at(8, 10), 0x1F);
    // Column 38 is the label's last cell: it starts at 10 and has 29 characters, which puts the
    // field at 39.
    EXPECT_EQ(hp.attr_at(8, 38), 0x1F);
    EXPECT_EQ(g_forms.the_form.fields[1].col, 39);
    // The picture allows 30 characters but the buffer holds 20, so the 21st cell stays blank.
    EXPECT_EQ(hp.text_at(8, 39, 21), "____________________ ");

    field_buffer answer("_");
    hp.put_text(12, 10, "#", 0x07);
    // An empty label adds nothing to the column, so the field starts where the label would have.
    ASSERT_EQ(say_get(12, 10, "", answer.get(), "x"), 0);
    EXPECT_EQ(g_forms.the_form.fields[2].col, 10);
    EXPECT_EQ(hp.char_at(12, 10), '_');
}

TEST_F(FormsScreen, SayGetOnAFullFormPrintsTheLabelOnly)
{
    std::vector<field_buffer> buffers(FORM_MAX_FIELDS, field_buffer("_"));
    // All the fields share one cell, since only their number matters here.
    for (auto& b : buffers)
        get(0, 0, b.get(), "x");
    field_buffer extra("___");
    // say_get prints the label before get finds the form full, so the label stays on the screen
    // although the call returns -1.
    EXPECT_EQ(say_get(9, 0, "Label:", extra.get(), "xxx"), -1);
    EXPECT_EQ(hp.text_at(9, 0, 9), "Label:   ");
}

TEST_F(FormsScreen, ColoursAreFixedAtRegistration)
{
    // no window: the global classes
    colour_class_set(CLASS_GET, 0x1E);
    colour_class_set(CLASS_GET_ACTIVE, 0x4F);
    field_buffer a("___"), b("___");
    get(1, 1, a.get(), "xxx");
    // a window: its own slots
    const int w = win_open(5, 5, 15, 60, nullptr, PLAIN_WINDOW, 0, 0);
    // With a window open the colours go to that window's slots, so the field registered next takes
    // these and the first keeps the global ones.
    colour_class_set(CLASS_GET, 0x0F);
    colour_class_set(CLASS_GET_ACTIVE, 0x2A);
    get(2, 2, b.get(), "xxx");
    EXPECT_EQ(g_forms.the_form.fields[1].show_colour, 0x1E);
    EXPECT_EQ(g_forms.the_form.fields[1].edit_colour, 0x4F);
    EXPECT_EQ(g_forms.the_form.fields[2].show_colour, 0x0F);
    EXPECT_EQ(g_forms.the_form.fields[2].edit_colour, 0x2A);
    EXPECT_EQ(g_forms.the_form.window, w);
    // The window's corner is at 5,5, so position 2,2 inside it is screen cell 7,7.
    EXPECT_EQ(hp.attr_at(7, 7), 0x0F);

    // a later change does not reach registered fields
    colour_class_set(CLASS_GET, 0x5D);
    colour_class_set(CLASS_GET_ACTIVE, 0x6C);
    int editing_attr = -1;
    // The marker before the first key lets the callback see the field while it is being edited.
    hp.push_step({});
    hp.arm([&] { editing_attr = hp.attr_at(7, 7); });
    hp.push_keys({'q', KEY_ENTER});
    // Reading starts at the second field, which is also the last, so a single KEY_ENTER ends it.
    g_forms.form_start_field = 2;
    ASSERT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(editing_attr, 0x2A);
    // After the editing the field is shown in its registered show colour again, not in the class
    // colour set since.
    EXPECT_EQ(hp.attr_at(7, 7), 0x0F);
    EXPECT_EQ(hp.char_at(7, 7), 'q');
}

TEST_F(FormsScreen, GetsayIntoAnotherWindowLeavesTheCursorWithTheCurrentOne)
{
    const int w1 = win_open(2, 2, 10, 40, nullptr, PLAIN_WINDOW, 0, 0);
    const int w2 = win_open(14, 2, 20, 40, nullptr, PLAIN_WINDOW, 0, 0);
    win_set_cursor(1, 1);
    field_buffer value("ab/");
    // The second window is current, so this writes to one that is not. Position 3,4 in a window at
    // 2,2 is screen cell 5,6, and the literal '-' replaces the '/' in the buffer.
    getsay(w1, 3, 4, value.get(), "xx-", 0x1E);
    EXPECT_EQ(value.text(), "ab-");
    EXPECT_EQ(hp.text_at(5, 6, 3), "ab-");
    EXPECT_EQ(hp.attr_at(5, 6), 0x1E);
    EXPECT_EQ(g_screen.current_window, w2);
    // The cursor is back at 1,1 of the second window, whose corner is 14,2, and has not stayed
    // behind the text just written.
    EXPECT_EQ(hp.cursor_row(), 15);
    EXPECT_EQ(hp.cursor_col(), 3);
    EXPECT_EQ(g_screen.cursor_follow, 1);
}

TEST_F(FormsScreen, AFieldWithoutPictureShowsItsWholeBuffer)
{
    field_buffer value("a/b_");
    ASSERT_EQ(get(1, 1, value.get(), nullptr), 0);
    // The default picture is one 'x' for each buffer character, so the '/' counts as an editable
    // character and is kept.
    EXPECT_EQ(hp.text_at(1, 1, 4), "a/b_");
    EXPECT_EQ(value.text(), "a/b_");
}

TEST_F(FormsScreen, BytesFrom0x80ShowAsThemselves)
{
    field_buffer value{static_cast<char>(0xE9), static_cast<char>(0xB0), '\0'};
    ASSERT_EQ(get(1, 1, value.get(), "xx"), 0);
    // The byte must reach the screen as 0xE9 even where char is signed and the buffer holds it as
    // a negative number.
    EXPECT_EQ(hp.char_at(1, 1), 0xE9);
    EXPECT_EQ(hp.char_at(1, 2), 0xB0);
}

TEST_F(FormsScreen, NoMemoryForTheDefaultPictureIsATerminalError)
{
    field_buffer value("___");
    const std::function<void()> steps[] = {
        [&] { get(1, 1, value.get(), nullptr); },
        [&] { field_edit(1, 1, value.get(), nullptr, 0x70, 0x07); },
    };
    for (const auto& step : steps) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ending_status([&] {
                      // The flag is set only just before the step, so that setting up the run does
                      // not meet the failure.
                      fail_nothrow_arrays = true;
                      step();
                  }),
                  1);
        fail_nothrow_arrays = false;
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("TERMINAL ERROR: Out of memory in getsay()"), std::string::npos) << said;
    }
}

// Without memory for the default picture the run ends, and the layer comes back at once: get
// registers and shows nothing (as for a full form), field_edit and form_read hand the run's end up.
TEST_F(FormsScreen, NoMemoryForTheDefaultPictureRegistersNothingAndEndsTheReading)
{
    field_buffer value("abc");
    field_buffer kept("___");
    // Registered while memory is still available, so that form_read has a field it could otherwise
    // edit.
    ASSERT_EQ(get(2, 1, kept.get(), "xxx"), 0);
    fail_nothrow_arrays = true;
    EXPECT_EQ(say_get(1, 1, "Label:", value.get(), nullptr), -1);
    EXPECT_EQ(field_edit(3, 1, value.get(), nullptr, 0x70, 0x07), KEY_RUN_ENDS);
    fail_nothrow_arrays = false;
    // get makes the default picture before it raises the count, so the failure leaves just the
    // earlier field.
    EXPECT_EQ(g_forms.the_form.count, 1);
    EXPECT_EQ(hp.text_at(1, 7, 3), "   ") << "the field is not shown";
    EXPECT_EQ(hp.text_at(3, 1, 3), "   ");
    // These keys would change and finish the first field if form_read read them; both must still
    // be waiting afterwards.
    hp.push_keys({'z', KEY_ENTER});
    EXPECT_EQ(form_read(), KEY_RUN_ENDS);
    EXPECT_EQ(kept.text(), "___");
    EXPECT_EQ(hp.bytes_left(), 2u) << "no key read";
    // The pointer is used on the next line, so the test has to stop here if it is null.
    ASSERT_NE(screen_ending_pending(), nullptr);
    EXPECT_STREQ(screen_ending_pending()->words, "Out of memory in getsay()");
}

}  // namespace
