// form_read: the fields of the form edited in turn, the keys that move between them, and the key
// that ends the reading handed back to the caller, KEY_RUN_ENDS among them.
#include <algorithm>

#include "forms/forms.h"
#include "forms/forms_internal.h"
#include "screen/screen.h"

using namespace forms_detail;

int field_edit(int row, int col, char* buffer, const char* picture, int edit_colour, int show_colour)
{
    std::unique_ptr<char[]> made;
    if (!picture) {
        made = default_picture(buffer);
        if (!made)
            return KEY_RUN_ENDS;
        picture = made.get();
    }
    say_attr(row, col, buffer, edit_colour);
    const int key = line_edit(row, col, buffer, picture, edit_colour);
    say_attr(row, col, buffer, show_colour);
    return key;
}

void form_clear() { g_forms.the_form.count = 0; }

int form_read()
{
    form& f = g_forms.the_form;
    // A start below the first field would name the header slot, which holds no field; one past
    // the last possible field already edits nothing, and a larger one must not wrap in 16 bits.
    f.current = static_cast<std::int16_t>(std::clamp(g_forms.form_start_field, 1, FORM_MAX_FIELDS + 1));
    g_forms.form_start_field = 1;
    if (f.window != 0 && f.window != g_screen.current_window && g_screen.open_count != 0)
        win_select(f.window);

    // A run that has ended reads nothing, whatever the form holds.
    int key = screen_ending_pending() != nullptr ? KEY_RUN_ENDS : FORM_READ_NOTHING;
    bool ended = key == KEY_RUN_ENDS;
    while (!ended && f.current <= f.count) {
        const form_field& field = f.fields[f.current];
        key = field_edit(field.row, field.col, field.buffer, field.picture, field.edit_colour, field.show_colour);
        switch (key) {
        case KEY_ESC:
        case KEY_PGUP:
        case KEY_PGDN:
        case KEY_F2:
        case KEY_F10:
        case KEY_TAB:
        case KEY_BACKTAB:
        case KEY_RUN_ENDS:
            g_forms.form_start_field = f.current;
            ended = true;
            break;
        case KEY_UP:
            f.current = static_cast<std::int16_t>(f.current == 1 ? f.count : f.current - 1);
            break;
        case KEY_DOWN:
            f.current = static_cast<std::int16_t>(f.current == f.count ? 1 : f.current + 1);
            break;
        case KEY_ENTER:
            ++f.current;
            break;
        case KEY_HOME:
            f.current = 1;
            break;
        case KEY_END:
            f.current = f.count;
            break;
        default:
            break;
        }
    }
    if (key != KEY_ESC && key != KEY_TAB && key != KEY_BACKTAB)
        f.count = 0;
    return key;
}
