// The pages on the screen: a page drawn with its fields registered, a field's value put, and a
// value rewritten between DECIMAL and ASCII, the code 95 held aside while ASCII shows "_" as the
// blank.
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/prt.h"
#include "forms/forms.h"
#include "screen/screen.h"

namespace {

constexpr int TEXT_ATTR = WHITE + BRIGHT;

}  // namespace

// Rewrites the value in place, taking it to be in the other mode. Calling it on a value already in
// `mode` would misread it, so page_draw checks stored_mode first.
void value_convert(int row, int mode)
{
    editor_state& e = g_editor;
    char* value = e.value[row];
    const int w = layout_table[row].width[mode];
    // A held code counts only while the field still shows its blank; anything typed over it wins.
    const bool held = e.held_underscore[row] && field_is_blank(value);
    e.held_underscore[row] = false;

    int code = 0;
    const bool present = held || prt_field_code(row, mode == MODE_ASCII ? MODE_DECIMAL : MODE_ASCII, &code);
    char text[8] = "";
    if (present) {
        if (held) {
            code = FIELD_BLANK_CHAR;
        }
        if (mode == MODE_DECIMAL) {
            std::snprintf(text, sizeof text, "%d", code);
        } else if (code == FIELD_BLANK_CHAR) {
            // "_" is the blank; the code is kept beside the value while the page shows characters.
            e.held_underscore[row] = true;
        } else {
            text[0] = static_cast<char>(code);
            text[1] = '\0';
        }
    }
    int len = static_cast<int>(std::strlen(text));
    if (len == 0 && present && !e.held_underscore[row]) {
        // Copying the terminator over the first blank gives "", which field_is_blank does not take
        // for an unused field.
        len = 1;  // the code 0 becomes the empty ASCII value
    }
    if (len > w - 1) {
        len = w - 1;
    }
    field_blank(value, w);
    std::memcpy(value, text, static_cast<std::size_t>(len));
}

void page_draw(int page, int start_field)
{
    editor_state& e = g_editor;
    page_entry& p = e.page_table[page];
    win_clear();
    g_forms.form_start_field = start_field;
    e.view_count = p.field_count;
    e.view_rows = p.first_row;

    char heading[48];
    std::snprintf(heading, sizeof heading,
                  e.code_mode == MODE_DECIMAL ? "DECIMAL MODE Page %d of %d" : "  ASCII MODE Page %d of %d", page + 1,
                  e.page_count);
    say_attr(0, 50, heading, TEXT_ATTR);
    for (int k = 0; k < 2; ++k) {
        if (p.header_text[k] != nullptr) {
            say_attr(k + 2, p.header_col[k], p.header_text[k], TEXT_ATTR);
        }
    }
    for (int i = p.first_row; i < p.first_row + p.field_count; ++i) {
        const layout_row& r = layout_table[i];
        // Page 0 holds the answer and the name, which have no second form.
        if (page != 0 && p.stored_mode != e.code_mode) {
            value_convert(i, e.code_mode);
        }
        say_get(r.row, r.col, row_label_text(r), e.value[i], r.picture[e.code_mode]);
    }
    p.stored_mode = static_cast<std::int16_t>(e.code_mode);
}

// `n` counts from 1 on the page last drawn: with view_rows 165, field 2 is row 166. A null text
// only redraws the value.
void field_put(int n, const char* text)
{
    editor_state& e = g_editor;
    const int row = e.view_rows + n - 1;
    const layout_row& r = layout_table[row];
    char* value = e.value[row];
    if (text != nullptr) {
        const int w = r.width[e.code_mode];
        field_blank(value, w);
        const std::size_t len = std::strlen(text);
        std::memcpy(value, text, len < static_cast<std::size_t>(w - 1) ? len : static_cast<std::size_t>(w - 1));
        // New text replaces the held code too, so a "_" put here means no code.
        e.held_underscore[row] = false;
    }
    say_attr(r.row, row_input_col(r), value, TEXT_ATTR);
}
