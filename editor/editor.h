// The printer definition editor: the fixed layout of fields and pages, the field values, and the
// one state of the editor layer. The .prt reader and writer are in prt.h, the file interface in
// files.h.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class editor_files;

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

// ---- The layer's one state ------------------------------------------------------------------

using prt_report_fn = void (*)(const char* text);

constexpr int PRT_READ_BUFFER = 512;
// The longest path the editor opens, ".prt" and the terminator included.
constexpr int EDITOR_PATH_MAX = PATH_MAX;
// The longest file the writer makes: the mark, 20 name characters, 47 group starts of two bytes
// and seven codes each.
constexpr int PRT_MAX_BYTES = 1 + 20 + 47 * (2 + 7);

// What stopped the last prt_write.
constexpr int PRT_FAULT_NONE = 0;
constexpr int PRT_FAULT_CODE = 1;   // a code the format cannot hold; see write_fault_row
constexpr int PRT_FAULT_FILE = 2;   // the file could not be written
constexpr int PRT_FAULT_RANGE = 3;  // a decimal code above 255; see write_fault_row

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

    // The open .prt file and its reader.
    editor_files* files = nullptr;
    int prt_handle = -1;
    int prt_line = 0;
    int last_code = 0xFF;  // load state: the last code read
    unsigned char read_buf[PRT_READ_BUFFER] = {};
    int read_len = 0;
    int read_pos = 0;
    bool read_ended = false;
    bool read_only = false;  // the open file may be read but not written

    // The message report and its bound for files that are not printer definitions at all.
    prt_report_fn report = nullptr;
    int reports_shown = 0;

    int write_fault = PRT_FAULT_NONE;
    int write_fault_row = -1;

    // How the value block is obtained; tests replace it to make it fail.
    void* (*value_alloc)(std::size_t) = nullptr;

    // Read by a signal handler, so plain byte arrays and flags, filled before they are armed.
    // A file this run created and has not saved, deleted if the run ends abnormally.
    char unsaved_new_file[EDITOR_PATH_MAX] = {};
    volatile std::sig_atomic_t unsaved_new_file_armed = 0;
    // The definition as opened or last saved, and where unsaved changes go if the run ends
    // abnormally: the recovery file's first name, the temporary it is written under, their
    // directory; and the name it was given once written.
    unsigned char saved_bytes[PRT_MAX_BYTES] = {};
    int saved_length = 0;
    char recovery_path[EDITOR_PATH_MAX] = {};
    char recovery_temp[EDITOR_PATH_MAX] = {};
    char recovery_dir[EDITOR_PATH_MAX] = {};
    char recovery_written[EDITOR_PATH_MAX] = {};
    volatile std::sig_atomic_t recovery_armed = 0;
};

extern editor_state g_editor;

// Back to the start values of a program run: no file open, decimal mode, POSIX files.
void editor_state_reset();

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
// the keyboard input ends for good or the window layer meets a terminal error (screen_ending).
// With `first_file` the first run opens that name as if it had been typed at the file name
// prompt.
int editor_main(const char* first_file = nullptr);
// The message report: the text at row 21, column 1, then one key.
void editor_message(const char* text);
// The same, giving back the key that acknowledged it.
int editor_message_key(const char* text);
