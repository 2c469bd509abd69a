// editor_main: the file-name prompt, the page loop with its keys, the save and quit prompts.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "editor/editor.h"
#include "editor/files.h"
#include "editor/prt.h"
#include "editor/recovery.h"
#include "forms/forms.h"
#include "host/io.h"
#include "host/text.h"
#include "screen/screen.h"

namespace {

constexpr int TEXT_ATTR = WHITE + BRIGHT;
constexpr int NAME_SIZE = 21;

constexpr const char* TITLE = "ORVANTINE PRINTER SETUP";
// clang-format off
constexpr const char* HELP_FUNCTION =
    "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN";
constexpr const char* HELP_FIELD =
    "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV";
// clang-format on
constexpr const char* NAME_LABEL = "Enter the printer file name :";
constexpr const char* NAME_PICTURE = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
constexpr const char* SAVE_LABEL = "Do you want to save the changes? (Y/N) :";
constexpr const char* QUIT_LABEL = "Do you want to quit? (Y/N) :";

constexpr const char* MSG_NO_MEMORY = "NOT ENOUGH MEMORY TO EDIT %s";
constexpr const char* MSG_SAVE_FAILED = "%s COULD NOT BE SAVED; THE FILE ON DISK IS UNCHANGED";
constexpr const char* MSG_CODE_REFUSED = "CODES 10 AND 255 CANNOT BE SAVED: %s";
constexpr const char* MSG_CODE_ABOVE_255 = "CODES ABOVE 255 CANNOT BE SAVED: %s";
constexpr const char* MSG_NO_CHARACTER = "CODES ABOVE 255 HAVE NO CHARACTER: %s";
constexpr const char* MSG_READ_ONLY = "%s IS READ-ONLY: SAVE IT UNDER ANOTHER NAME";
constexpr const char* MSG_NO_DIRECTORY = "%s CANNOT BE SAVED: NO SUCH DIRECTORY";
constexpr const char* MSG_NO_PERMISSION = "%s CANNOT BE SAVED: NO PERMISSION";
constexpr const char* MSG_NOT_A_FILE = "%s CANNOT BE SAVED: NOT A FILE";
constexpr const char* MSG_RECOVERY_FOUND = "UNSAVED CHANGES OF AN EARLIER RUN ARE IN %s";
constexpr const char* MSG_NAME_TAKEN = "%s ALREADY EXISTS: GIVE ANOTHER NAME";

// Saving under another name, offered when the file itself cannot be saved.
constexpr int OTHER_NAME_ROW = 14;
constexpr const char* OTHER_NAME_LABEL = "Save under another name :";

// What the editor says on standard error when the run ends abnormally.
constexpr const char* ERR_PREFIX = "pdefedit: ";
constexpr const char* ERR_RECOVERY_WRITTEN = "unsaved changes written to ";
constexpr const char* ERR_RECOVERY_UNSTORABLE = "unsaved changes lost: they hold a code the file cannot hold";
constexpr const char* ERR_RECOVERY_FAILED = "unsaved changes could not be written to ";

// The recovery file of a definition is its name with this added; a name ending so is opened as
// typed, since its last four characters hold a dot. Where an earlier run's recovery file is still
// there, this run's goes beside it as .sav.1 to .sav.9 (files_numbered_name), so that the earlier
// changes are not lost; past those the last is written again.
constexpr const char* RECOVERY_SUFFIX = ".sav";
constexpr int RECOVERY_SIZE = EDITOR_PATH_MAX + 6;

void recovery_name(const char* path, char* out) { std::snprintf(out, RECOVERY_SIZE, "%s%s", path, RECOVERY_SUFFIX); }

// The window the pages are drawn in.
constexpr std::uint16_t EDITOR_WINDOW_FLAGS = WIN_FIXED | WIN_CONTROL | WIN_SCROLL | WIN_CURSOR | WIN_SHOWN;

// One line on standard error from a signal handler: no allocation, no stdio. The name is shown
// with its unprintable bytes escaped.
void say_on_stderr(const char* text, const char* name)
{
    char line[4 * PATH_MAX + 128];
    std::size_t n = 0;
    for (const char* part : {ERR_PREFIX, text}) {
        for (; *part != '\0' && n < sizeof line - 1; ++part) {
            line[n++] = *part;
        }
    }
    n += host_shown_text(name, std::strlen(name), line + n, sizeof line - 1 - n);
    line[n++] = '\n';
    host_write_all(STDERR_FILENO, line, n);
}

// A signal or a closed terminal ends the run: unsaved changes go to the recovery file, and an
// empty file the user never saved goes. SIGQUIT asks to stop at once and writes nothing.
void end_abnormally(int signal)
{
    const recovery_state& r = g_recovery;
    if (signal != SIGQUIT) {
        switch (recovery_write()) {
        case RECOVERY_WRITTEN:
            say_on_stderr(ERR_RECOVERY_WRITTEN, r.written);
            break;
        case RECOVERY_UNSTORABLE:
            say_on_stderr(ERR_RECOVERY_UNSTORABLE, "");
            break;
        case RECOVERY_FAILED:
            say_on_stderr(ERR_RECOVERY_FAILED, r.path);
            break;
        default:
            break;
        }
    }
    recovery_remove_new_file();
}

int upper_first(const char* answer)
{
    const int c = static_cast<unsigned char>(answer[0]);
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// How a part of a file's run comes back: done, gone back where the user asked to (Esc, F10 or an
// empty name), or with the run's end, which editor_main ends (KEY_RUN_ENDS was read).
enum class step { done, back, run_ends };

// Asks a Y/N question until Y or N is typed or F10 pressed; the answer stays in `answer`.
// Returns the key that ended the last read (KEY_RUN_ENDS when the run ends).
int ask_yes_no(int row, const char* label, char* answer)
{
    field_blank(answer, 2);
    int key;
    for (;;) {
        form_clear();
        say_get(row, 10, label, answer, "x");
        key = form_read();
        const int c = upper_first(answer);
        if (key == KEY_F10 || key == KEY_RUN_ENDS || c == 'Y' || c == 'N') {
            break;
        }
    }
    form_clear();
    return key;
}

// The message row holds 78 characters between the frame's sides.
constexpr int MESSAGE_WIDTH = SCREEN_COLS - 2;

// The message and the key that acknowledged it (KEY_RUN_ENDS when the run ends).
int message_printf(const char* format, const char* arg)
{
    char text[MESSAGE_WIDTH + PATH_MAX];
    std::snprintf(text, sizeof text, format, arg);
    text[MESSAGE_WIDTH] = '\0';  // what the row holds
    return editor_message_key(text);
}

// A message right before the prompt for another name: a character typed to dismiss it is the first
// of the name, not lost. Returns the key, as message_printf.
int message_before_name(const char* format, const char* arg)
{
    char text[MESSAGE_WIDTH + PATH_MAX];
    std::snprintf(text, sizeof text, format, arg);
    text[MESSAGE_WIDTH] = '\0';
    const int key = editor_message_key(text);
    if (key >= 0x20 && key < 0x7F) {
        key_put_back(key);
    }
    return key;
}

void clear_row(int row)
{
    char blank[MESSAGE_WIDTH + 1];
    std::memset(blank, ' ', MESSAGE_WIDTH);
    blank[MESSAGE_WIDTH] = '\0';
    say_attr(row, 1, blank, TEXT_ATTR);
}

// The path a typed name opens: blanks inside become spaces, trailing ones go, and a name with no
// extension gets ".prt".
void name_to_path(const char* entry, char* path)
{
    const int len = field_text(path, entry);
    path[len] = '\0';
    if (!prt_name_has_extension(path)) {
        std::strcat(path, ".prt");
    }
}

struct file_run {
    char name_entry[NAME_SIZE];
    char path[EDITOR_PATH_MAX];
    char answer[2];
    char printer_name[NAME_SIZE];
    int created = 0;
    int current_page = 0;
    int window = -1;
    bool saved_here = false;  // saved under `path` (not only under another name)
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

// Tells what is wrong with the value of layout row `row`; the key, as message_printf.
int tell_field_fault(const char* format, int row)
{
    char field[48];
    prt_describe_field(row, field, sizeof field);
    return message_printf(format, field);
}

// Draws the page of layout row `row` with that field active.
void draw_at_row(file_run& run, int row)
{
    run.current_page = layout_page_of(row);
    page_draw(run.current_page, row - g_editor.page_table[run.current_page].first_row + 1);
}

// The page loop; returns when the user leaves the pages (F10, or Enter past the last page), or
// with KEY_RUN_ENDS.
int edit_pages(file_run& run)
{
    editor_state& e = g_editor;
    for (;;) {
        const int key = form_read();
        switch (key) {
        case KEY_F10:
        case KEY_RUN_ENDS:
            return key;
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
                return key;
            }
            ++run.current_page;
            page_draw(run.current_page, 1);
            break;
        case KEY_F2:
            if (e.code_mode == MODE_DECIMAL) {
                // A character is one byte: a number above it would turn into another code.
                const int row = prt_row_above_255();
                if (row >= 0) {
                    if (tell_field_fault(MSG_NO_CHARACTER, row) == KEY_RUN_ENDS) {
                        return KEY_RUN_ENDS;
                    }
                    draw_at_row(run, row);
                    break;
                }
            }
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
void release_file(file_run& run)
{
    const bool delete_it = run.created == 1 && g_prt.handle >= 0 && !run.saved_here;
    recovery_disarm();
    prt_close();
    if (delete_it) {
        g_prt.files->remove(run.path);
    }
    recovery_disarm_new_file();
}

// Asks for another name and saves there until that works: done when saved, back when the user
// goes back with Esc, F10 or an empty name.
step save_elsewhere()
{
    char entry[NAME_SIZE];
    field_blank(entry, NAME_SIZE);
    for (;;) {
        form_clear();
        say_get(OTHER_NAME_ROW, 10, OTHER_NAME_LABEL, entry, NAME_PICTURE);
        const int key = form_read();
        form_clear();
        if (key == KEY_RUN_ENDS) {
            return step::run_ends;
        }
        if (key == KEY_ESC || key == KEY_F10 || field_is_blank(entry)) {
            clear_row(OTHER_NAME_ROW);
            return step::back;
        }
        if (key != KEY_ENTER) {
            continue;
        }
        char path[EDITOR_PATH_MAX];
        name_to_path(entry, path);
        int told;
        // Another definition is not to be lost to this one.
        if (g_prt.files->exists(path)) {
            told = message_before_name(MSG_NAME_TAKEN, path);
        } else if (prt_write(path) == 0) {
            return step::done;
        } else {
            told = message_before_name(MSG_SAVE_FAILED, path);
        }
        if (told == KEY_RUN_ENDS) {
            return step::run_ends;
        }
    }
}

// Pages, save prompt and their way back: done, or the run ends.
step edit_and_save(file_run& run)
{
    const editor_state& e = g_editor;
    run.current_page = 0;
    page_draw(0, 1);
    for (;;) {
        if (edit_pages(run) == KEY_RUN_ENDS) {
            return step::run_ends;
        }
        close_editor_window(run);
        int row = -1;
        for (;;) {
            const int key = ask_yes_no(12, SAVE_LABEL, run.answer);
            if (key == KEY_RUN_ENDS) {
                return step::run_ends;
            }
            if (key == KEY_F10 || upper_first(run.answer) != 'Y') {
                return step::done;
            }
            row = prt_unstorable_row();
            if (row >= 0) {
                break;
            }
            int told;
            if (g_prt.read_only) {
                told = message_before_name(MSG_READ_ONLY, run.path);
            } else if (prt_write(run.path) == 0) {
                run.saved_here = true;
                return step::done;
            } else {
                told = message_before_name(MSG_SAVE_FAILED, run.path);
            }
            if (told == KEY_RUN_ENDS) {
                return step::run_ends;
            }
            const step elsewhere = save_elsewhere();
            if (elsewhere != step::back) {
                return elsewhere;
            }
        }
        // Back to the page and the field that holds the code the format cannot hold as typed.
        const int fault = prt_field_fault(row, e.page_table[layout_page_of(row)].stored_mode);
        if (tell_field_fault(fault == PRT_FAULT_RANGE ? MSG_CODE_ABOVE_255 : MSG_CODE_REFUSED, row) == KEY_RUN_ENDS) {
            return step::run_ends;
        }
        open_editor_window(run);
        draw_at_row(run, row);
    }
}

// What the user should know before editing: the file cannot be saved where it is, or an earlier
// run left unsaved changes of it. Done, or the run ends.
step tell_about_file(const file_run& run)
{
    const prt_state& p = g_prt;
    int told = 0;
    if (p.read_only) {
        told = message_printf(MSG_READ_ONLY, run.path);
    } else {
        switch (p.files->save_check(run.path)) {
        case SAVE_NO_DIRECTORY:
            told = message_printf(MSG_NO_DIRECTORY, run.path);
            break;
        case SAVE_NO_PERMISSION:
            told = message_printf(MSG_NO_PERMISSION, run.path);
            break;
        case SAVE_NOT_A_FILE:
            told = message_printf(MSG_NOT_A_FILE, run.path);
            break;
        default:
            break;
        }
    }
    if (told == KEY_RUN_ENDS) {
        return step::run_ends;
    }
    char recovery[RECOVERY_SIZE];
    recovery_name(run.path, recovery);
    // What a recovery write killed before its end left is put where it is told.
    p.files->sweep_numbered(recovery);
    char numbered[RECOVERY_SIZE + 2];
    for (int n = 0; files_numbered_name(recovery, n, numbered, sizeof numbered); ++n) {
        if (p.files->exists(numbered) && message_printf(MSG_RECOVERY_FOUND, numbered) == KEY_RUN_ENDS) {
            return step::run_ends;
        }
    }
    return step::done;
}

// The field values of the file being edited: they outlive a file's run that the run's ending
// cuts short, since its recovery file is written from them as the run ends.
using value_block = std::unique_ptr<char, void (*)(void*)>;

// Where a file's run leaves the program.
enum class after_file { another, quit, run_ends };

// One file, from the name prompt (or the name given) to the quit prompt, its values in `values`.
// Where the run ends on the way, it comes back at once, with the file and its values as they
// stand: the run's end (end_abnormally) keeps the changes and removes a new file never saved.
after_file edit_one_file(const char* given, value_block& values)
{
    editor_state& e = g_editor;
    file_run run;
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
        const int key = form_read();
        if (key == KEY_RUN_ENDS) {
            return after_file::run_ends;
        }
        if (key == KEY_F10) {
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
            if (!prt_name_has_extension(run.path)) {
                std::strncat(run.path, ".prt", sizeof run.path - std::strlen(run.path) - 1);
            }
        } else {
            name_to_path(run.name_entry, run.path);
        }
        run.created = prt_open(run.path, run.answer, run.printer_name);
        if (run.created == 1 && g_prt.handle >= 0) {
            recovery_arm_new_file(run.path);
        }
        if (tell_about_file(run) == step::run_ends) {
            return after_file::run_ends;
        }

        // The name field is read once more when Esc, Tab or Shift+Tab ended it; F10 there
        // cancels like F10 at the prompt.
        const int key = form_read();
        form_clear();
        if (key == KEY_RUN_ENDS) {
            return after_file::run_ends;
        }
        if (key == KEY_F10) {
            release_file(run);
            field_blank(run.answer, 2);
            cancelled = true;
        }
    }

    if (!cancelled) {
        open_editor_window(run);
        const int size = pages_build();
        values.reset(static_cast<char*>(e.value_alloc(static_cast<std::size_t>(size))));
        if (!values) {
            close_editor_window(run);
            release_file(run);
            if (message_printf(MSG_NO_MEMORY, run.path) == KEY_RUN_ENDS) {
                return after_file::run_ends;
            }
        } else {
            values_attach(values.get());
            if (run.created == 0) {
                prt_load_fields(run.answer, run.printer_name);
                // Its messages are acknowledged through the report, which hands no key back.
                if (screen_ending_pending() != nullptr) {
                    return after_file::run_ends;
                }
            }
            char recovery[RECOVERY_SIZE];
            recovery_name(run.path, recovery);
            recovery_arm(recovery);
            if (edit_and_save(run) == step::run_ends) {
                return after_file::run_ends;
            }
            release_file(run);
        }
        if (ask_yes_no(16, QUIT_LABEL, run.answer) == KEY_RUN_ENDS) {
            return after_file::run_ends;
        }
    }

    values.reset();
    win_clear();
    return upper_first(run.answer) == 'N' ? after_file::another : after_file::quit;
}

// Messages stand at row 21, column 1 of the current output area: between the frame's sides, or
// in the editor window on the row that row 21 comes to there.
constexpr int MESSAGE_ROW = 21;
constexpr int MESSAGE_COL = 1;

// What the message row holds from its column on. In a window the last column stays free: output
// there would move the cursor on to the next row, or scroll the window from its last one.
int message_room()
{
    const screen_state& s = g_screen;
    if (s.open_count == 0) {
        return MESSAGE_WIDTH;
    }
    const int room = s.window_table[s.current_window].buf_cols - MESSAGE_COL - 1;
    return room < 0 ? 0 : room;
}

// `text` over the whole message row, blanks after it, the cursor after the text.
void put_message_row(const char* text)
{
    const int room = message_room();
    char line[MESSAGE_WIDTH + 1];
    std::snprintf(line, sizeof line, "%-*.*s", room, room, text);
    say_attr(MESSAGE_ROW, MESSAGE_COL, line, TEXT_ATTR);
    win_set_cursor(MESSAGE_ROW, MESSAGE_COL + static_cast<int>(::strnlen(text, static_cast<std::size_t>(room))));
}

}  // namespace

void editor_message(const char* text) { editor_message_key(text); }

int editor_message_key(const char* text)
{
    put_message_row(text);
    const int key = key_get();
    // Read and acknowledged, it goes: nothing of it is left under what comes next.
    put_message_row("");
    return key;
}

int editor_main(const char* first_file)
{
    value_block values(nullptr, std::free);
    if (video_init(0) == 0) {
        colour_class_set(CLASS_GET, TEXT_ATTR);
        colours_use_mono();
        prt_set_report(editor_message);
        screen_set_abort_hook(end_abnormally);

        after_file next = after_file::another;
        for (const char* given = first_file; next == after_file::another; given = nullptr) {
            next = edit_one_file(given, values);
        }
        if (next == after_file::quit) {
            screen_set_abort_hook(nullptr);
            win_shutdown(1);
        }
    }
    // The keyboard input ended for good, a terminal error, or the user left at the size notice:
    // the terminal given back, unsaved changes kept (end_abnormally), the last words.
    if (const screen_ending* ending = screen_ending_pending()) {
        return screen_end_run(*ending);
    }
    return 0;
}
