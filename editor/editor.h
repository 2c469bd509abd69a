// The printer definition editor: the fixed layout of fields and pages, the field values and their
// state. The .prt reader and writer are in prt.h, the file interface in files.h, what is left of
// a run that ends abnormally in recovery.h.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Code mode ------------------------------------------------------------------------------

constexpr int MODE_DECIMAL = 0;
constexpr int MODE_ASCII = 1;

// ---- Layout ---------------------------------------------------------------------------------

constexpr int LAYOUT_ROWS = 334;
constexpr int PAGE_BREAK = -1;
constexpr int CODES_PER_GROUP = 7;
constexpr int MAX_PAGES = 10;
constexpr char FIELD_BLANK_CHAR = '_';

// The marker for a field that starts a column group without label text. Compared by address.
extern const char LABEL_GROUP_START[];

struct layout_row {
    std::int16_t row;
    std::int16_t col;
    const char* label;  // text, nullptr (continues the group before) or LABEL_GROUP_START
    std::int16_t width[2];
    const char* picture[2];
};

extern const layout_row layout_table[LAYOUT_ROWS];

constexpr bool row_is_break(const layout_row& r) { return r.row == PAGE_BREAK; }
constexpr bool row_starts_group(const layout_row& r) { return r.label != nullptr; }
// The label text to show: empty for a row without one.
const char* row_label_text(const layout_row& r);
int row_input_col(const layout_row& r);

// One line of the pages: a labelled field of the first page, or an attribute with its On group
// and, for most, its Off group. Derived from the layout table, which alone knows the labels.
struct layout_line {
    int label_row;
    int on_rows = 0;   // fields of the On group, which starts at label_row
    int off_row = -1;  // first field of the Off group, or -1
    int off_rows = 0;
    int page = 0;
    std::string key;  // the label without its colon and the spaces before it
};
// Every line, in the order of the pages.
const std::vector<layout_line>& layout_lines();

// ---- Pages ----------------------------------------------------------------------------------

struct page_entry {
    std::int16_t field_count = 0;
    std::int16_t stored_mode = MODE_DECIMAL;
    std::int16_t first_row = 0;
    std::int16_t header_col[2] = {0, 0};
    const char* header_text[2] = {nullptr, nullptr};
};

// ---- Field values ---------------------------------------------------------------------------

void field_blank(char* buf, int size);
bool field_is_blank(const char* buf);
int field_text(char* dst, const char* src);

// ---- The pages and the values ------------------------------------------------------------------

// The longest path the editor opens, ".prt" and the terminator included.
constexpr int EDITOR_PATH_MAX = PATH_MAX;

// The pages as they are built and shown, the code mode, and the value of every field. The open
// file and its reader are prt.h's (prt_state), what a signal handler changes recovery.h's.
struct editor_state {
    page_entry page_table[MAX_PAGES];
    int page_count = 0;
    int code_mode = MODE_DECIMAL;
    int view_rows = 0;
    int view_count = 0;

    // Value buffer of each layout row (null for separators), set by values_attach.
    char* value[LAYOUT_ROWS] = {};
    // Rows whose code 95 is held while their page is in ASCII mode, where "_" means blank.
    bool held_underscore[LAYOUT_ROWS] = {};

    // How the block of values is obtained; tests replace it to make it fail.
    void* (*value_alloc)(std::size_t) = nullptr;
};

extern editor_state g_editor;

// Back to the start: no pages built, no values, decimal mode, the block from malloc.
void editor_state_reset();
// Every state of the editor back to the start values of a program run: the pages and values,
// the open file (prt_state_reset: none open, POSIX files) and the recovery block
// (recovery_state_reset: nothing armed).
void editor_reset();

// ---- Building pages and values ----------------------------------------------------------------

int pages_build();
void values_attach(char* block);

// ---- Page display and code modes --------------------------------------------------------------

void page_draw(int page, int start_field);
void field_put(int n, const char* text);
// Rewrites the value of layout row `row` from the mode its page holds into `mode`.
void value_convert(int row, int mode);

// ---- The editor's run ---------------------------------------------------------------------------

// The whole program on the current screen platform; returns the exit status, whichever way the
// run ends: 0 when the user leaves (F10 at the prompts, or at the terminal's size notice), 1 when
// the keyboard input ends for good or the window layer meets a terminal error (screen_ending,
// which the prompts and loops below hand up to it as KEY_RUN_ENDS).
// With `first_file` the first run opens that name as if it had been typed at the file name
// prompt.
int editor_main(const char* first_file = nullptr);
// The message report: the text at row 21, column 1, then one key.
void editor_message(const char* text);
// The same, giving back the key that acknowledged it (KEY_RUN_ENDS when the run ends).
int editor_message_key(const char* text);
