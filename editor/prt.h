// The printer definition file (.prt): reader, loader and writer over the layout's field values.
#pragma once

#include <cstddef>
#include <vector>

class editor_files;

constexpr int GROUP_MARK = 0xFF;
constexpr int LINE_END = 0x0A;
constexpr int CODE_NONE = 0xFF;
constexpr int PRT_NAME_MAX = 20;

constexpr const char* MSG_LINE_LENGTH = "LINE LENGTH ERROR ON LINE %d";
constexpr const char* MSG_MAX_CODES = "MAXIMUM CODES PER ATTRIBUTE ERROR %d";
// A file that is no printer definition at all could raise an error for every byte: after this
// many reports in one load, one last notice and then silence.
constexpr int PRT_REPORT_LIMIT = 50;
constexpr const char* MSG_MORE_ERRORS = "FURTHER LOAD ERRORS NOT SHOWN";

// ---- The open file --------------------------------------------------------------------------

using prt_report_fn = void (*)(const char* text);

constexpr int PRT_READ_BUFFER = 512;
// The longest file the writer makes: the mark, 20 name characters, 47 group starts of two bytes
// and seven codes each.
constexpr int PRT_MAX_BYTES = 1 + 20 + 47 * (2 + 7);

// What stopped the last prt_write.
constexpr int PRT_FAULT_NONE = 0;
constexpr int PRT_FAULT_CODE = 1;   // a code the format cannot hold; see write_fault_row
constexpr int PRT_FAULT_FILE = 2;   // the file could not be written
constexpr int PRT_FAULT_RANGE = 3;  // a decimal code above 255; see write_fault_row

// The definition being edited, changed by the prt_ functions alone: the file services it is
// opened through, the open file and its reader, the load's message report, and what stopped the
// last write.
struct prt_state {
    // The file services; tests put failing ones in.
    editor_files* files = nullptr;
    int handle = -1;
    bool read_only = false;  // the open file may be read but not written

    // The reader: the line it is on, the last code it read, its buffer.
    int line = 0;
    int last_code = CODE_NONE;
    unsigned char read_buf[PRT_READ_BUFFER] = {};
    int read_len = 0;
    int read_pos = 0;
    bool read_ended = false;

    // The message report and its bound for files that are not printer definitions at all.
    prt_report_fn report = nullptr;
    int reports_shown = 0;

    int write_fault = PRT_FAULT_NONE;
    int write_fault_row = -1;
};

extern prt_state g_prt;

// Back to the start: no file open, the POSIX files, no report.
void prt_state_reset();

void prt_set_report(prt_report_fn report);
void prt_error(const char* format);

bool prt_name_has_extension(const char* name);
int prt_open(const char* path, char* daisy_answer, char* printer_name);
// Opens an existing definition for reading only, as the modes that never edit it do, and reads
// line 0 as prt_open does; nothing is created. 0, or -1 when it cannot be opened.
int prt_open_existing(const char* path, char* daisy_answer, char* printer_name);
int prt_read_name_line(char* buf, int max);
int prt_read_code();
void prt_load_fields(char* daisy_answer, char* printer_name);
int prt_write(const char* path);
void prt_close();

// The code that layout row `row` holds when its value is read in `mode`; false for no code.
// A decimal value gives the low eight bits of its number.
bool prt_field_code(int row, int mode, int* code);
// The codes that `count` layout rows from `first_row` hold, each read in the mode of its page.
std::vector<int> prt_group_codes(int first_row, int count);
// Whether a code survives a save and a load: the bytes 10 and 255 end a group.
constexpr bool prt_code_storable(int code) { return code != LINE_END && code != GROUP_MARK; }
// What keeps the value of layout row `row`, read in `mode`, from being saved as typed:
// PRT_FAULT_NONE, PRT_FAULT_RANGE (a number above 255) or PRT_FAULT_CODE (10 or 255).
int prt_field_fault(int row, int mode);
// The first layout row whose value cannot be saved, or -1.
int prt_unstorable_row();
// The first code row of a page held in decimal whose number is above 255, or -1.
int prt_row_above_255();
// The file's bytes as the fields stand, in `out` (PRT_MAX_BYTES); a decimal value gives its low
// eight bits. Async-signal-safe.
std::size_t prt_encode(unsigned char* out);

// A name for a code field the user can find on the pages, such as "BOLD OFF CODE 3".
void prt_describe_field(int row, char* buf, std::size_t size);
// The page (0-based) that shows layout row `row`.
int layout_page_of(int row);
