// The field line editor: what the picture lets each position take, insert and overwrite, the keys
// that move and delete, and the keys that end the editing.
#include <algorithm>
#include <cstring>
#include <utility>

#include "forms/forms.h"
#include "forms/forms_internal.h"
#include "screen/screen.h"

using namespace forms_detail;

// Gives the character itself as the truth value; the terminator 0 and literals such as '/' give 0.
int is_picture_char(int c)
{
    switch (c) {
    case 'X':
    case 'x':
    case 'A':
    case 'a':
    case '9':
        return c;
    default:
        return 0;
    }
}

// The typed code is checked before the picture, so 0xE9 is refused even under 'x', while 0x7F
// passes there.
bool picture_accepts(int typed, int picture_char)
{
    if (typed < 0 || typed > 0x7F)
        return false;
    switch (picture_char) {
    case 'X':
    case 'x':
        return true;
    case 'A':
    case 'a':
        return (typed >= 'A' && typed <= 'Z') || (typed >= 'a' && typed <= 'z');
    case '9':
        return typed >= '0' && typed <= '9';
    default:
        return false;
    }
}

// "(99)" over "(__)" gives first 1 and last 2. With no editable position, as for an empty buffer,
// first is 0 and last is -1, and has_position() recognises that inverted pair.
void picture_bounds(const char* buffer, const char* picture)
{
    const std::size_t n = std::min(std::strlen(buffer), std::strlen(picture));
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_picture_char(static_cast<unsigned char>(picture[i]))) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
    }
    g_forms.edit_first = static_cast<std::int16_t>(first < 0 ? 0 : first);
    g_forms.edit_last = static_cast<std::int16_t>(last);
    g_forms.edit_cursor = g_forms.edit_first;
}

namespace {

// One field under edit. The bounds come from picture_bounds, so every index the editor uses
// lies below the shorter of buffer and picture.
class field_editor {
public:
    field_editor(int row, int col, char* buffer, const char* picture, int attr)
        : row_(row), col_(col), buffer_(buffer), picture_(picture), attr_(attr)
    {
    }

    int run();

private:
    int pic(int i) const { return static_cast<unsigned char>(picture_[i]); }
    bool editable(int i) const { return is_picture_char(pic(i)) != 0; }
    bool has_position() const { return s_.edit_last >= s_.edit_first; }
    void place() const { win_set_cursor(row_, col_ + s_.edit_cursor); }
    void put(char c) const { win_put_char(out_char(c), attr_); }
    void set_cursor(int i) { s_.edit_cursor = static_cast<std::int16_t>(i); }

    void left();
    void right();
    void erase();
    void backspace();
    void type(int key);
    void overwrite(int key);
    void insert(int key, int pc);

    int row_, col_;
    char* buffer_;
    const char* picture_;
    int attr_;
    forms_state& s_ = g_forms;
};

int field_editor::run()
{
    picture_bounds(buffer_, picture_);
    s_.last_open = 1;
    place();
    for (;;) {
        const int key = key_get();
        switch (key) {
        case KEY_UP:
        case KEY_DOWN:
        case KEY_HOME:
        case KEY_END:
        case KEY_PGUP:
        case KEY_PGDN:
        case KEY_ENTER:
        case KEY_ESC:
        case KEY_F2:
        case KEY_F10:
        case KEY_TAB:
        case KEY_BACKTAB:
        case KEY_RUN_ENDS:
            return key;
        case KEY_LEFT:
            left();
            break;
        case KEY_RIGHT:
            right();
            break;
        case KEY_BACKSPACE:
            backspace();
            break;
        case KEY_DEL:
            erase();
            break;
        case KEY_INS:
            s_.insert_mode = !s_.insert_mode;
            break;
        default:
            if (key >= 0x20 && key <= 0x7F) {
                type(key);
            } else {
                beep();
                place();
            }
            break;
        }
    }
}

void field_editor::left()
{
    if (s_.edit_cursor <= s_.edit_first) {
        beep();
        return;
    }
    int i = s_.edit_cursor;
    do
        --i;
    while (!editable(i));
    set_cursor(i);
    place();
}

void field_editor::right()
{
    if (s_.edit_cursor >= s_.edit_last) {
        beep();
        return;
    }
    int i = s_.edit_cursor;
    do
        ++i;
    while (!editable(i));
    set_cursor(i);
    place();
}

// Del: the rest of the cursor's run moves one place left, its last position becomes blank.
void field_editor::erase()
{
    if (!has_position()) {
        beep();  // the terminator is all there is to change
        return;
    }
    // A run is a stretch of equal picture characters, 'X' and 'x' being different. Under "xxxaaa",
    // Del at index 1 turns "abcdef" into "ac_def".
    const int run_char = pic(s_.edit_cursor);
    win_set_cursor_follow(false);
    int p = s_.edit_cursor;
    while (p < s_.edit_last && pic(p + 1) == run_char) {
        buffer_[p] = buffer_[p + 1];
        put(buffer_[p]);
        ++p;
    }
    if (editable(p)) {
        buffer_[p] = '_';
        put('_');
    }
    win_set_cursor_follow(true);
    place();
    s_.last_open = 1;
}

void field_editor::backspace()
{
    if (s_.edit_cursor <= s_.edit_first) {
        beep();
        return;
    }
    // A filled last position is cleared in place first.
    if (s_.edit_cursor == s_.edit_last && buffer_[s_.edit_last] != '_') {
        buffer_[s_.edit_last] = '_';
        put('_');
        place();
        s_.last_open = 1;
        return;
    }
    // Otherwise the cursor goes to the previous editable position and erase() deletes there: "abc"
    // with the cursor at 1 becomes "bc_" with it at 0.
    int i = s_.edit_cursor;
    do
        --i;
    while (!editable(i) && i > s_.edit_first);
    set_cursor(i);
    place();
    erase();
}

void field_editor::type(int key)
{
    if (!has_position()) {
        beep();  // no position to store into without writing past the terminator
        return;
    }
    const int pc = pic(s_.edit_cursor);
    if (!picture_accepts(key, pc)) {
        beep();
        return;
    }
    // Folding comes after the check and applies under 'X' and 'A'; 'x' and 'a' keep the letter as
    // typed.
    if ((pc == 'X' || pc == 'A') && key >= 'a' && key <= 'z')
        key = key - 'a' + 'A';
    if (s_.insert_mode)
        insert(key, pc);
    else
        overwrite(key);
}

void field_editor::overwrite(int key)
{
    if (s_.edit_cursor < s_.edit_last) {
        s_.last_open = 1;
    } else {
        // A typed last character is not overwritten by the next key.
        if (!s_.last_open) {
            beep();
            place();
            return;
        }
        s_.last_open = 0;
    }
    buffer_[s_.edit_cursor] = static_cast<char>(key);
    put(static_cast<char>(key));
    // Under "99/99" a digit typed at index 1 moves the cursor to 3. From the last position p ends
    // beyond edit_last and the cursor stays.
    int p = s_.edit_cursor + 1;
    while (p < s_.edit_last && !editable(p))
        ++p;
    if (p <= s_.edit_last)
        set_cursor(p);
    place();
}

void field_editor::insert(int key, int pc)
{
    if (s_.edit_cursor == s_.edit_last && !s_.last_open) {
        beep();
        place();
        return;
    }
    const bool before_last = s_.edit_cursor < s_.edit_last;
    win_set_cursor_follow(false);
    const int p0 = s_.edit_cursor;
    // "abc" with 'z' typed at 0 becomes "zab": each position takes the carried character and gives
    // up its own.
    char carry = buffer_[p0];
    buffer_[p0] = static_cast<char>(key);
    put(buffer_[p0]);
    int i = p0 + 1;
    // The character carried out of the end of the run is dropped.
    while (i <= s_.edit_last && pic(i) == pc) {
        std::swap(carry, buffer_[i]);
        put(buffer_[i]);
        ++i;
    }
    // After a shift the next position belongs to the same run; without one, literals may follow
    // and are stepped over.
    if (i - 1 > p0) {
        i = p0 + 1;
    } else {
        while (i <= s_.edit_last && !editable(i))
            ++i;
    }
    win_set_cursor_follow(true);
    if (i >= s_.edit_last)
        i = s_.edit_last;
    set_cursor(i);
    // Arriving from an earlier position leaves the last one open, so its character can still be
    // replaced once. Typing on it closes it, unless it then holds '_'.
    s_.last_open = s_.edit_cursor == s_.edit_last && (before_last || buffer_[s_.edit_last] == '_');
    place();
}

}  // namespace

// Both strings must be non-null and terminated, since picture_bounds measures them. The field is
// not drawn on entry, so the caller shows it first.
int line_edit(int row, int col, char* buffer, const char* picture, int attr)
{
    return field_editor(row, col, buffer, picture, attr).run();
}
