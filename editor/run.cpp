// editor_main: the file-name prompt, the page loop with its keys, the save and quit prompts.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/files.h"
#include "editor/prt.h"
#include "forms/forms.h"
#include "screen/screen.h"

namespace {

constexpr int TEXT_ATTR = WHITE + BRIGHT;
constexpr int NAME_SIZE = 21;

constexpr const char* TITLE = "ORVANTINE PRINTER SETUP";
constexpr const char* HELP_FUNCTION =
    "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN";
constexpr const char* HELP_FIELD =
    "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV";
constexpr const char* NAME_LABEL = "Enter the printer file name :";
constexpr const char* NAME_PICTURE = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
constexpr const char* SAVE_LABEL = "Do you want to save the changes? (Y/N) :";
constexpr const char* QUIT_LABEL = "Do you want to quit? (Y/N) :";

constexpr const char* MSG_NO_MEMORY = "NOT ENOUGH MEMORY TO EDIT %s";
constexpr const char* MSG_SAVE_FAILED = "%s COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED";
constexpr const char* MSG_CODE_REFUSED = "CODES 10 AND 255 CANNOT BE SAVED: %s";

// The window the pages are drawn in.
constexpr std::uint16_t EDITOR_WINDOW_FLAGS = WIN_FIXED | WIN_CONTROL | WIN_SCROLL | WIN_CURSOR | WIN_SHOWN;

// On a signal or a closed terminal: leave no empty file the user never saved, whatever the
// signal.
void delete_unsaved_new_file(int)
{
    if (g_editor.unsaved_new_file_armed != 0) {
        ::unlink(g_editor.unsaved_new_file);
        g_editor.unsaved_new_file_armed = 0;
    }
}

void arm_unsaved_new_file(const char* path)
{
    std::snprintf(g_editor.unsaved_new_file, sizeof g_editor.unsaved_new_file, "%s", path);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before the flag
    g_editor.unsaved_new_file_armed = 1;
}

int upper_first(const char* answer)
{
    const int c = static_cast<unsigned char>(answer[0]);
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Asks a Y/N question until Y or N is typed or F10 pressed; the answer stays in `answer`.
// Returns the key that ended the last read.
int ask_yes_no(int row, const char* label, char* answer)
{
    field_blank(answer, 2);
    int key;
    for (;;) {
        form_clear();
        say_get(row, 10, label, answer, "x");
        key = form_read();
        const int c = upper_first(answer);
        if (key == KEY_F10 || c == 'Y' || c == 'N') {
            break;
        }
    }
    form_clear();
    return key;
}

void message_printf(const char* format, const char* arg)
{
    char text[96];
    std::snprintf(text, sizeof text, format, arg);
    editor_message(text);
}

struct file_run {
    char name_entry[NAME_SIZE];
    char path[EDITOR_PATH_MAX];
    char answer[2];
    char printer_name[NAME_SIZE];
    int created = 0;
    int current_page = 0;
    int window = -1;
    char* value_block = nullptr;
};

void move_to_group(int direction)
{
    const editor_state& e = g_editor;
    int n = g_forms.form_start_field;
    for (int m = n + direction; m >= 1 && m <= e.view_count; m += direction) {
        if (row_starts_group(layout_table[e.view_rows + m - 1])) {
            n = m;
            break;
        }
    }
    g_forms.form_start_field = n;
    field_put(n, nullptr);
}

// The page loop; returns when the user leaves the pages.
void edit_pages(file_run& run)
{
    editor_state& e = g_editor;
    for (;;) {
        const int key = form_read();
        switch (key) {
        case KEY_F10:
            return;
        case KEY_ESC:
            if (run.current_page != 0) {
                field_put(g_forms.form_start_field, e.code_mode == MODE_ASCII ? "\x1B" : "27");
            }
            break;
        case KEY_PGDN:
            if (run.current_page < e.page_count - 1) {
                ++run.current_page;
            }
            page_draw(run.current_page, 1);
            break;
        case KEY_PGUP:
            if (run.current_page > 0) {
                --run.current_page;
            }
            page_draw(run.current_page, 1);
            break;
        case KEY_ENTER:
            if (run.current_page == e.page_count - 1) {
                return;
            }
            ++run.current_page;
            page_draw(run.current_page, 1);
            break;
        case KEY_F2:
            e.code_mode = e.code_mode == MODE_DECIMAL ? MODE_ASCII : MODE_DECIMAL;
            page_draw(run.current_page, g_forms.form_start_field);
            break;
        case KEY_TAB:
            move_to_group(+1);
            break;
        case KEY_BACKTAB:
            move_to_group(-1);
            break;
        default:
            // A read that found nothing to edit: register the page again.
            page_draw(run.current_page, 1);
            break;
        }
    }
}

void open_editor_window(file_run& run)
{
    run.window = win_open(3, 3, 21, 78, nullptr, EDITOR_WINDOW_FLAGS, 0, 0);
    colour_class_set(CLASS_GET, TEXT_ATTR);
}

void close_editor_window(file_run& run)
{
    if (run.window >= 0) {
        win_close(run.window);
        run.window = -1;
    }
    g_forms.form_start_field = 1;
}

// Closes the file; a file this run created and did not save goes again.
void release_file(file_run& run, bool saved)
{
    const bool delete_it = run.created == 1 && g_editor.prt_handle >= 0 && !saved;
    prt_close();
    if (delete_it) {
        g_editor.files->remove(run.path);
    }
    g_editor.unsaved_new_file_armed = 0;
}

// Pages, save prompt and their way back: true when the file was saved.
bool edit_and_save(file_run& run)
{
    editor_state& e = g_editor;
    run.current_page = 0;
    page_draw(0, 1);
    for (;;) {
        edit_pages(run);
        close_editor_window(run);
        for (;;) {
            if (ask_yes_no(12, SAVE_LABEL, run.answer) == KEY_F10 || upper_first(run.answer) != 'Y') {
                return false;
            }
            if (prt_write(run.path) == 0) {
                return true;
            }
            if (e.write_fault != PRT_FAULT_CODE) {
                message_printf(MSG_SAVE_FAILED, run.path);
                continue;
            }
            // Back to the page and the field that holds the code the format cannot hold.
            char field[48];
            prt_describe_field(e.write_fault_row, field, sizeof field);
            message_printf(MSG_CODE_REFUSED, field);
            open_editor_window(run);
            run.current_page = layout_page_of(e.write_fault_row);
            page_draw(run.current_page, e.write_fault_row - e.page_table[run.current_page].first_row + 1);
            break;
        }
    }
}

// One file, from the name prompt (or the name given) to the quit prompt; false when the
// program is to end.
bool edit_one_file(const char* given)
{
    editor_state& e = g_editor;
    file_run run;
    e.last_code = CODE_NONE;
    e.code_mode = MODE_DECIMAL;

    draw_box(0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, BORDER_DOUBLE, WHITE);
    say_attr(1, 28, TITLE, TEXT_ATTR);
    say_attr(22, 4, HELP_FUNCTION, TEXT_ATTR);
    say_attr(23, 4, HELP_FIELD, TEXT_ATTR);
    key_set_move_key(KEY_F9);

    field_blank(run.answer, 2);
    field_blank(run.printer_name, NAME_SIZE);
    field_blank(run.name_entry, NAME_SIZE);

    bool cancelled = false;
    while (given == nullptr) {
        form_clear();
        say_get(8, 10, NAME_LABEL, run.name_entry, NAME_PICTURE);
        if (form_read() == KEY_F10) {
            cancelled = true;
            break;
        }
        if (!field_is_blank(run.name_entry)) {
            break;
        }
    }

    if (!cancelled) {
        if (given != nullptr) {
            std::snprintf(run.path, sizeof run.path, "%s", given);
        } else {
            const int len = field_text(run.path, run.name_entry);
            run.path[len] = '\0';
        }
        if (!prt_name_has_extension(run.path)) {
            std::strncat(run.path, ".prt", sizeof run.path - std::strlen(run.path) - 1);
        }
        run.created = prt_open(run.path, run.answer, run.printer_name);
        if (run.created == 1 && e.prt_handle >= 0) {
            arm_unsaved_new_file(run.path);
        }

        // The name field is read once more when Esc, Tab or Shift+Tab ended it; F10 there
        // cancels like F10 at the prompt.
        const int key = form_read();
        form_clear();
        if (key == KEY_F10) {
            release_file(run, false);
            field_blank(run.answer, 2);
            cancelled = true;
        }
    }

    if (!cancelled) {
        open_editor_window(run);
        const int size = pages_build();
        run.value_block = static_cast<char*>(e.value_alloc(static_cast<std::size_t>(size)));
        if (run.value_block == nullptr) {
            close_editor_window(run);
            release_file(run, false);
            message_printf(MSG_NO_MEMORY, run.path);
        } else {
            values_attach(run.value_block);
            if (run.created == 0) {
                prt_load_fields(run.answer, run.printer_name);
            }
            const bool saved = edit_and_save(run);
            release_file(run, saved);
        }
        ask_yes_no(16, QUIT_LABEL, run.answer);
    }

    std::free(run.value_block);
    win_clear();
    return upper_first(run.answer) == 'N';
}

}  // namespace

void editor_message(const char* text)
{
    say_attr(21, 1, text, TEXT_ATTR);
    key_get();
}

int editor_main(const char* first_file)
{
    video_init(0);
    colour_class_set(CLASS_GET, TEXT_ATTR);
    colours_use_mono();
    prt_set_report(editor_message);
    screen_set_abort_hook(delete_unsaved_new_file);

    for (const char* given = first_file; edit_one_file(given); given = nullptr) {
    }
    screen_set_abort_hook(nullptr);
    win_shutdown(1);
    return 0;
}
