// The read loop over a form of three fields: moving, the keys that end it and what they leave of
// the form, the start field, the active colour, and the run's ending wherever it comes.
#include <string>
#include <vector>

#include "forms/testing/test_support.h"

namespace {

// Three fields of three positions, at rows 2, 3 and 4, column 10.
class ThreeFields : public FormsScreen {
protected:
    void SetUp() override
    {
        FormsScreen::SetUp();
        register_fields();
    }
    void register_fields()
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(get(2 + i, 10, buffers[i].get(), "xxx"), 0);
    }
    // The field under edit when each marked step is reached.
    std::vector<int> fields_seen;
    void watch_fields()
    {
        // An empty step records the field before any key is handled, and a step with a key records
        // it after that key has taken effect.
        hp.arm([this] { fields_seen.push_back(g_forms.the_form.current); });
    }
    field_buffer buffers[3] = {field_buffer("___"), field_buffer("___"), field_buffer("___")};
};

TEST_F(ThreeFields, UpAndDownWrapHomeAndEndJump)
{
    hp.push_step({});
    hp.push_step({KEY_DOWN});
    hp.push_step({KEY_DOWN});
    hp.push_step({KEY_DOWN});
    hp.push_step({KEY_UP});
    hp.push_step({KEY_HOME});
    hp.push_step({KEY_END});
    hp.push_step({KEY_UP});
    watch_fields();
    hp.push_key(KEY_F10);
    EXPECT_EQ(form_read(), KEY_F10);
    // Down from field 3 wraps to 1 and Up from 1 wraps to 3; Home, End and Up then give 1, 3 and
    // 2.
    EXPECT_EQ(fields_seen, (std::vector<int>{1, 2, 3, 1, 3, 1, 3, 2}));
    EXPECT_EQ(g_forms.form_start_field, 2);
    EXPECT_EQ(g_forms.the_form.count, 0);
}

TEST_F(ThreeFields, EnterPastTheLastFieldEndsTheReading)
{
    hp.push_step({});
    hp.push_step({KEY_ENTER});
    hp.push_step({KEY_ENTER});
    watch_fields();
    // The 'z' stands behind the Enter that ends the read, and the one byte still queued at the end
    // shows that it was not taken.
    hp.push_keys({KEY_ENTER, 'z'});
    EXPECT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(fields_seen, (std::vector<int>{1, 2, 3}));
    // Enter leaves by passing the last field and stores no start field, so the 1 set at the
    // beginning of the read remains.
    EXPECT_EQ(g_forms.form_start_field, 1);
    EXPECT_EQ(g_forms.the_form.count, 0);
    EXPECT_EQ(hp.bytes_left(), 1u);
}

TEST_F(ThreeFields, EndingKeysLeaveTheStartFieldAndEmptyTheFormUnlessKept)
{
    struct {
        int key;
        bool kept;
    } cases[] = {
        {KEY_ESC, true},   {KEY_TAB, true}, {KEY_BACKTAB, true}, {KEY_PGUP, false},
        {KEY_PGDN, false}, {KEY_F2, false}, {KEY_F10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The fields from SetUp last through the Esc, Tab and Shift+Tab cases into the PgUp case,
        // which empties the form; the later cases register anew.
        if (g_forms.the_form.count == 0)
            register_fields();
        // The case before left 2 here, from which Down would lead to field 3 instead of the
        // expected 2.
        g_forms.form_start_field = 1;
        hp.push_keys({KEY_DOWN, c.key});
        EXPECT_EQ(form_read(), c.key);
        EXPECT_EQ(g_forms.form_start_field, 2);
        EXPECT_EQ(g_forms.the_form.count, c.kept ? 3 : 0);
    }
}

TEST_F(ThreeFields, AKeptFormIsReadAgainFromWhereItWasLeft)
{
    hp.push_keys({KEY_DOWN, 'a', KEY_TAB});
    ASSERT_EQ(form_read(), KEY_TAB);
    // Nothing is registered and no start is set between the reads: Tab kept the fields and left
    // form_start_field at 2.
    hp.push_step({});
    hp.push_step({KEY_DOWN});
    watch_fields();
    hp.push_key(KEY_ESC);
    EXPECT_EQ(form_read(), KEY_ESC);
    EXPECT_EQ(fields_seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(buffers[1].text(), "a__");
}

TEST_F(ThreeFields, EscKeepsTheTypedTextAndTheFields)
{
    hp.push_keys({'a', 'b', KEY_DOWN, 'c', KEY_ESC});
    EXPECT_EQ(form_read(), KEY_ESC);
    EXPECT_EQ(buffers[0].text(), "ab_");
    EXPECT_EQ(buffers[1].text(), "c__");
    EXPECT_EQ(g_forms.the_form.count, 3);
    EXPECT_EQ(hp.text_at(2, 10, 3), "ab_");
    EXPECT_EQ(hp.text_at(3, 10, 3), "c__");
}

TEST_F(ThreeFields, ACallerChosenStartField)
{
    g_forms.form_start_field = 3;
    hp.push_step({});
    watch_fields();
    hp.push_key(KEY_PGDN);
    EXPECT_EQ(form_read(), KEY_PGDN);
    EXPECT_EQ(fields_seen, (std::vector<int>{3}));
    EXPECT_EQ(g_forms.form_start_field, 3);
}

// Slot 0 of the form is its header, not a field: a start below 1 begins at the first field.
TEST_F(ThreeFields, AStartFieldBelowOneBeginsAtTheFirst)
{
    for (int start : {0, -5}) {
        SCOPED_TRACE(start);
        g_forms.form_start_field = start;
        hp.push_step({});
        watch_fields();
        // Esc keeps the three fields, so the second start value is tried on the same form.
        hp.push_key(KEY_ESC);
        EXPECT_EQ(form_read(), KEY_ESC);
        EXPECT_EQ(g_forms.form_start_field, 1);
    }
    EXPECT_EQ(fields_seen, (std::vector<int>{1, 1}));
}

TEST_F(ThreeFields, TheEditedFieldStandsOutInTheActiveColour)
{
    std::vector<int> attrs;
    hp.push_step({});
    hp.push_step({KEY_DOWN});
    hp.arm([&] {
        for (int r = 2; r <= 4; ++r)
            attrs.push_back(hp.attr_at(r, 10));
    });
    hp.push_key(KEY_F10);
    form_read();
    // Each step adds the colours of rows 2 to 4: first with field 1 active, then with field 2
    // active after Down.
    EXPECT_EQ(attrs, (std::vector<int>{0x70, 0x07, 0x07, 0x07, 0x70, 0x07}));
    EXPECT_EQ(hp.attr_at(3, 10), 0x07);  // back to the display colour when left
}

TEST_F(FormsScreen, AReadingWithNoFieldReadsNoKey)
{
    field_buffer a("___"), b("___");
    struct {
        int fields;
        // Cut to 16 bits, 65538 would become 2 and name a real field, and 40000 would turn
        // negative and pass as not beyond the last. Clamping makes both 170, which is above the
        // count of 2.
        int start;
    } cases[] = {{0, 1}, {2, 3}, {2, 40}, {2, 40000}, {2, 65538}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields) + " fields from " + std::to_string(c.start));
        g_forms.the_form.count = 0;
        if (c.fields > 0) {
            get(1, 1, a.get(), "xxx");
            get(2, 1, b.get(), "xxx");
        }
        g_forms.form_start_field = c.start;
        // A key is waiting, so a read that took one would show in both the returned value and the
        // bytes left.
        hp.push_key(KEY_F10);
        const std::size_t left = hp.bytes_left();
        const int key = form_read();
        EXPECT_EQ(key, FORM_READ_NOTHING);
        for (int ending : {KEY_ESC, KEY_PGUP, KEY_PGDN, KEY_F2, KEY_F10, KEY_TAB, KEY_BACKTAB, KEY_ENTER})
            EXPECT_NE(key, ending);
        EXPECT_EQ(hp.bytes_left(), left);
        EXPECT_EQ(g_forms.the_form.count, 0);
        EXPECT_EQ(g_forms.form_start_field, 1);
        // Takes the unread F10 off the queue before the next case.
        hp.read_byte();
        hp.read_byte();
    }
}

TEST_F(FormsScreen, InsertModeLastsAcrossFieldsAndForms)
{
    field_buffer a("abc"), b("abc"), c("abc");
    get(1, 1, a.get(), "xxx");
    get(2, 1, b.get(), "xxx");
    // Ins is pressed once. Inserting 'z' before "abc" pushes the 'c' out of the three positions,
    // and 'y' does the same in the second field without another Ins.
    hp.push_keys({KEY_INS, 'z', KEY_DOWN, 'y', KEY_ENTER});
    ASSERT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(a.text(), "zab");
    EXPECT_EQ(b.text(), "yab");
    get(3, 1, c.get(), "xxx");
    // The Enter before this passed the last field and emptied the form, so this read has a single
    // field and still inserts.
    hp.push_keys({'w', KEY_ENTER});
    ASSERT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(c.text(), "wab");
    EXPECT_EQ(g_forms.insert_mode, 1);
    EXPECT_EQ(hp.bells(), 0);
}

TEST_F(FormsScreen, AFormIsReadInItsOwnWindow)
{
    const int w1 = win_open(2, 2, 10, 40, nullptr, PLAIN_WINDOW, 0, 0);
    field_buffer name("____");
    ASSERT_EQ(get(1, 3, name.get(), "xxxx"), 0);
    // The second window becomes current on opening, so form_read has to select the first one again
    // to edit the field.
    const int w2 = win_open(14, 2, 20, 40, nullptr, PLAIN_WINDOW, 0, 0);
    ASSERT_EQ(g_screen.current_window, w2);
    hp.push_step({});
    int window_while_editing = -1;
    int cursor_row = -1, cursor_col = -1;
    hp.arm([&] {
        window_while_editing = g_screen.current_window;
        cursor_row = hp.cursor_row();
        cursor_col = hp.cursor_col();
    });
    hp.push_keys({'o', 'k', KEY_ENTER});
    EXPECT_EQ(form_read(), KEY_ENTER);
    EXPECT_EQ(window_while_editing, w1);
    EXPECT_EQ(g_screen.current_window, w1);
    // The first window starts at row 2, column 2, so the field's 1, 3 comes to screen row 2 + 1
    // and column 2 + 3.
    EXPECT_EQ(cursor_row, 3);
    EXPECT_EQ(cursor_col, 5);
    EXPECT_EQ(name.text(), "ok__");
    EXPECT_EQ(hp.text_at(3, 5, 4), "ok__");
    // This is the same position in the second window, row 14 + 1, where nothing may appear.
    EXPECT_EQ(hp.text_at(15, 5, 4), "    ");
}

TEST_F(FormsScreen, AFieldWithoutPictureIsEditedThroughX)
{
    field_buffer any("9/__");
    ASSERT_EQ(get(1, 1, any.get(), nullptr), 0);
    // The registry keeps the null; field_edit makes a substitute picture for the time of the edit.
    EXPECT_EQ(g_forms.the_form.fields[1].picture, nullptr);
    hp.push_keys({'a', 'b', '/', 'c', 'd', KEY_ENTER});
    ASSERT_EQ(form_read(), KEY_ENTER);
    // The 'b' replaces the '/' of the old text, so that position is no fixed literal. Four
    // characters fill the field, and 'd' is refused with the one bell.
    EXPECT_EQ(any.text(), "ab/c");
    EXPECT_EQ(hp.bells(), 1);
}

TEST_F(FormsScreen, FieldEditShowsTheWholeBufferAroundTheEdit)
{
    field_buffer value("12345");
    std::vector<int> attrs;
    std::string shown;
    hp.push_step({});
    hp.arm([&] {
        shown = hp.text_at(7, 20, 5);
        for (int i = 0; i < 5; ++i)
            attrs.push_back(hp.attr_at(7, 20 + i));
    });
    hp.push_keys({'9', KEY_UP});
    // The picture covers two of the five characters, yet all five are painted, in the edit colour
    // during the edit and in the show colour after it.
    EXPECT_EQ(field_edit(7, 20, value.get(), "99", 0x1E, 0x0F), KEY_UP);
    EXPECT_EQ(shown, "12345");
    EXPECT_EQ(attrs, (std::vector<int>(5, 0x1E)));
    EXPECT_EQ(hp.text_at(7, 20, 5), "92345");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hp.attr_at(7, 20 + i), 0x0F);
}

// The input ends in the middle of a form: the line editor and the read hand the run's end up
// at once, with what was typed kept, and a later read of any form reads nothing.
TEST_F(ThreeFields, TheRunsEndEndsTheReadingWhereverItComes)
{
    hp.push_keys({KEY_DOWN, 'a', 'b'});
    EXPECT_EQ(form_read(), KEY_RUN_ENDS);
    EXPECT_EQ(buffers[1].text(), "ab_");
    EXPECT_EQ(g_forms.the_form.count, 0);
    EXPECT_EQ(line_edit(2, 10, buffers[0].get(), "xxx", 0x70), KEY_RUN_ENDS);
    register_fields();
    EXPECT_EQ(form_read(), KEY_RUN_ENDS);
    g_forms.the_form.count = 0;
    EXPECT_EQ(form_read(), KEY_RUN_ENDS) << "an empty form as well";
    ASSERT_NE(screen_ending_pending(), nullptr);
    EXPECT_EQ(screen_ending_pending()->why, screen_ending::cause::input_ended);
}

}  // namespace
