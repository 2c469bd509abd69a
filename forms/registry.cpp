// The field registry: get, say_get and getsay show a field and register it on the form, up to 169
// of them; the default picture, and a class's colour as the forms resolve it.
#include <cstring>
#include <new>

#include "forms/forms.h"
#include "forms/forms_internal.h"
#include "screen/screen.h"

forms_state g_forms;

void forms_state_reset() { g_forms = forms_state{}; }

namespace forms_detail {

std::unique_ptr<char[]> default_picture(const char* buffer)
{
    const std::size_t n = std::strlen(buffer);
    std::unique_ptr<char[]> picture(new (std::nothrow) char[n + 1]);
    if (!picture) {
        fatal_error("Out of memory in getsay()");
        return picture;
    }
    std::memset(picture.get(), 'x', n);
    picture[n] = '\0';
    return picture;
}

int class_colour(int cls)
{
    if (g_screen.open_count != 0) {
        const window_record& w = g_screen.window_table[g_screen.current_window];
        switch (cls) {
        case CLASS_GET_ACTIVE:
            return w.attr_get_active;
        case CLASS_GET:
            return w.attr_get;
        default:
            return w.attr_say;
        }
    }
    return g_screen.global_class_colour[cls];
}

}  // namespace forms_detail

using namespace forms_detail;

int get(int row, int col, char* buffer, const char* picture)
{
    form& f = g_forms.the_form;
    if (f.count >= FORM_MAX_FIELDS)
        return -1;
    // Made before the field is registered: a field the run cannot show is not registered either.
    std::unique_ptr<char[]> made;
    if (!picture) {
        made = default_picture(buffer);
        if (!made)
            return -1;
    }
    ++f.count;
    form_field& field = f.fields[f.count];
    field.row = static_cast<std::int16_t>(row);
    field.col = static_cast<std::int16_t>(col);
    field.buffer = buffer;
    field.picture = picture;
    // Fixed now: a later change of a class colour leaves registered fields as they are.
    field.edit_colour = static_cast<std::int16_t>(class_colour(CLASS_GET_ACTIVE));
    field.show_colour = static_cast<std::int16_t>(class_colour(CLASS_GET));
    f.window = static_cast<std::int16_t>(g_screen.open_count != 0 ? g_screen.current_window : 0);
    getsay(f.window, row, col, buffer, picture != nullptr ? picture : made.get(), field.show_colour);
    return 0;
}

int say_get(int row, int col, const char* label, char* buffer, const char* picture)
{
    // Printed before get() can refuse, so a full form still shows the label.
    say(row, col, label);
    return get(row, col + static_cast<int>(std::strlen(label)), buffer, picture);
}

void getsay(int window, int row, int col, char* buffer, const char* picture, int attr)
{
    std::unique_ptr<char[]> made;
    if (!picture) {
        made = default_picture(buffer);
        if (!made)
            return;
        picture = made.get();
    }
    win_set_cursor_follow(false);
    if (window == 0)
        win_set_cursor(row, col);
    else
        win_goto(window, row, col);
    for (int i = 0; picture[i] != '\0' && buffer[i] != '\0'; ++i) {
        if (!is_picture_char(static_cast<unsigned char>(picture[i])))
            buffer[i] = picture[i];
        if (window == 0)
            win_put_char(out_char(buffer[i]), attr);
        else
            win_write_char(window, out_char(buffer[i]), attr);
    }
    win_set_cursor_follow(true);
    if (window != 0)
        win_sync_cursor(g_screen.current_window);
}
