// The .prt file: opening (an interrupted save cleared first, a read-only file kept so, a missing
// one created), the reader and loader with their bounded load messages, the encoder a signal
// handler calls, and the save.
#include "editor/prt.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/files.h"
#include "editor/recovery.h"

prt_state g_prt;

// Replaces the whole state, including a report function set earlier and the handle, so an open
// file should be closed before this.
void prt_state_reset()
{
    g_prt = prt_state{};
    g_prt.files = &posix_files_instance();
}

namespace {
// The file services are there from the first moment, before any reset.
struct state_init {
    state_init() { prt_state_reset(); }
} state_init_once;
}  // namespace

// Null is accepted: messages are then still counted but shown nowhere.
void prt_set_report(prt_report_fn report) { g_prt.report = report; }

// Shows up to PRT_REPORT_LIMIT messages after an open, then MSG_MORE_ERRORS once in place of the
// next, then nothing. The current line is the only argument passed, so a format may use at most
// one integer conversion.
void prt_error(const char* format)
{
    prt_state& p = g_prt;
    if (p.reports_shown > PRT_REPORT_LIMIT) {
        return;
    }
    ++p.reports_shown;
    char text[80];
    if (p.reports_shown > PRT_REPORT_LIMIT) {
        std::snprintf(text, sizeof text, "%s", MSG_MORE_ERRORS);
    } else {
        std::snprintf(text, sizeof text, format, p.line);
    }
    if (p.report != nullptr) {
        p.report(text);
    }
}

// Skips trailing spaces, then looks for a dot among the last four characters. "A.PRT" has an
// extension, "A.LONG" does not, and a slash or backslash ends the search so that a dot in a
// directory name does not count. An empty name gives false.
bool prt_name_has_extension(const char* name)
{
    int i = static_cast<int>(std::strlen(name)) - 1;
    while (i > 0 && name[i] == ' ') {
        --i;
    }
    for (int seen = 0; seen < 4 && i >= 0; ++seen, --i) {
        if (name[i] == '.') {
            return true;
        }
        if (name[i] == '\\' || name[i] == '/') {
            return false;
        }
    }
    return false;
}

namespace {

// Drops bytes still in the buffer, which would otherwise be read as the start of the next file.
void reader_restart()
{
    prt_state& p = g_prt;
    p.read_len = 0;
    p.read_pos = 0;
    p.read_ended = false;
}

// The next byte of the open file, or -1 at its end; a read error ends the file.
int read_byte()
{
    prt_state& p = g_prt;
    if (p.read_pos == p.read_len) {
        // The end is remembered, so later calls do not read the file again. The handle is negative
        // when no file is open, and that reads as an empty file.
        if (p.read_ended || p.handle < 0) {
            return -1;
        }
        const long got = p.files->read(p.handle, p.read_buf, sizeof p.read_buf);
        if (got <= 0) {
            p.read_ended = true;
            return -1;
        }
        p.read_len = static_cast<int>(got);
        p.read_pos = 0;
    }
    return p.read_buf[p.read_pos++];
}

}  // namespace

namespace {

// Reads line 0 of the file just opened on `handle` into the caller's buffers.
void read_head(int handle, char* daisy_answer, char* printer_name)
{
    g_prt.handle = handle;
    const int mark = read_byte();
    // An empty file leaves both buffers as the caller filled them and does not count a line.
    if (mark < 0) {
        return;
    }
    // The reverse of prt_encode, which writes '*' for yes and '#' for no; any byte other than '*'
    // reads as 'N'.
    daisy_answer[0] = mark == '*' ? 'Y' : 'N';
    prt_read_name_line(printer_name, PRT_NAME_MAX);
}

void open_restart()
{
    prt_state& p = g_prt;
    reader_restart();
    p.reports_shown = 0;
    p.line = 0;
    p.last_code = CODE_NONE;
    p.read_only = false;
}

}  // namespace

// Returns 0 when the file was opened and 1 when it had to be created. After a 1 the caller's
// buffers are untouched, and p.handle tells whether the creation worked.
int prt_open(const char* path, char* daisy_answer, char* printer_name)
{
    prt_state& p = g_prt;
    open_restart();
    // What an interrupted save of this file left behind is cleared up first.
    p.files->sweep(path);
    int h = p.files->open_rw(path);
    // A file that can't be opened for writing is tried for reading before it is taken as missing,
    // so an existing read-only file does not reach create.
    if (h < 0) {
        h = p.files->open_read(path);
        if (h < 0) {
            p.handle = p.files->create(path);
            return 1;
        }
        p.read_only = true;
    }
    read_head(h, daisy_answer, printer_name);
    return 0;
}

// Opens for reading only and changes nothing on disk: no sweep and no creation. It returns -1 when
// the file can't be opened. read_only stays false here, so that flag tells nothing about a file
// opened this way.
int prt_open_existing(const char* path, char* daisy_answer, char* printer_name)
{
    prt_state& p = g_prt;
    open_restart();
    const int h = p.files->open_read(path);
    if (h < 0) {
        p.handle = -1;
        return -1;
    }
    read_head(h, daisy_answer, printer_name);
    return 0;
}

// Stores at most `max` characters and adds no terminator, so the caller must pass a buffer already
// blanked and terminated. Each character beyond `max` is dropped with a message, which prt_error
// limits.
int prt_read_name_line(char* buf, int max)
{
    int count = 0;
    int b;
    while ((b = read_byte()) >= 0 && b != GROUP_MARK && b != LINE_END) {
        if (count < max) {
            buf[count++] = static_cast<char>(b);
        } else {
            prt_error(MSG_LINE_LENGTH);
        }
    }
    // A group mark is followed by a line end, as prt_encode writes them, and both are consumed
    // here so that the next read gets the first code of the first group.
    if (b == GROUP_MARK) {
        read_byte();
    }
    ++g_prt.line;
    return count;
}

// Returns CODE_NONE at the end of a group or of the file and consumes the mark that ended it. A
// byte equal to GROUP_MARK or LINE_END therefore can't be read back as a code.
int prt_read_code()
{
    const int b = read_byte();
    if (b >= 0 && b != GROUP_MARK && b != LINE_END) {
        return b;
    }
    if (b == GROUP_MARK) {
        read_byte();
        ++g_prt.line;
    }
    return CODE_NONE;
}

namespace {

// The bound keeps the look at the next row inside the table, so the answer for the table's last
// row is false.
bool last_of_group(int i)
{
    return i + 1 < LAYOUT_ROWS && (row_starts_group(layout_table[i + 1]) || row_is_break(layout_table[i + 1]));
}

}  // namespace

void prt_load_fields(char* daisy_answer, char* printer_name)
{
    const editor_state& e = g_editor;
    prt_state& p = g_prt;
    p.last_code = CODE_NONE;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            continue;
        }
        char* value = e.value[i];
        if (i == 0) {
            // Copies the full width with the terminator, so the caller's buffer must be at least
            // that long.
            std::memcpy(value, daisy_answer, static_cast<std::size_t>(r.width[MODE_DECIMAL]));
            continue;
        }
        if (i == 1) {
            std::memcpy(value, printer_name, static_cast<std::size_t>(r.width[MODE_DECIMAL]));
            continue;
        }
        // Once a group has run out, its mark is already consumed, and reading on would take codes
        // from the next group. With two codes in a group, the third read gives CODE_NONE and
        // fields four to seven are skipped without reading.
        if (!row_starts_group(r) && p.last_code == CODE_NONE) {
            continue;
        }
        const int code = prt_read_code();
        p.last_code = code;
        if (code == CODE_NONE) {
            continue;
        }
        char digits[8];
        const int len = std::snprintf(digits, sizeof digits, "%d", code);
        const int room = r.width[MODE_DECIMAL] - 1;
        // Only the digits are copied, so the blanks and terminator after them remain: the code 7
        // becomes "7__".
        std::memcpy(value, digits, static_cast<std::size_t>(len < room ? len : room));

        // Only a group whose seventh field got a code can have a surplus one. The whole rest of
        // such a group is dropped so that the groups after it load in their own places.
        if (last_of_group(i) && prt_read_code() != CODE_NONE) {
            prt_error(MSG_MAX_CODES);
            while (prt_read_code() != CODE_NONE) {
            }
        }
    }
}

namespace {

// The number that starts a decimal value: blanks, an optional sign, digits. No library call, so
// that a signal handler may read the values too.
struct decimal_value {
    int low8 = 0;        // what the file gets
    bool above = false;  // more than 255 typed
};

// Keeps two results because the low 8 bits alone can't show that a number was too large: "300"
// gives low8 44 and above true. Reading stops at the first character that is not a digit, and a
// value without digits gives 0.
decimal_value read_decimal(const char* v)
{
    while (*v == ' ' || *v == FIELD_BLANK_CHAR) {
        ++v;
    }
    bool negative = false;
    if (*v == '+' || *v == '-') {
        negative = *v == '-';
        ++v;
    }
    decimal_value d;
    unsigned low = 0;
    unsigned whole = 0;  // stops growing once past 255
    for (; *v >= '0' && *v <= '9'; ++v) {
        const unsigned digit = static_cast<unsigned>(*v - '0');
        low = (low * 10 + digit) & 0xFFu;
        // Once past 255 the value no longer matters, and it stays at 2559 or less, so a long run
        // of digits can't overflow it.
        if (whole <= 255) {
            whole = whole * 10 + digit;
        }
    }
    // Unsigned subtraction wraps, so "-1" becomes 255. A negative number is never reported as
    // above 255.
    d.low8 = static_cast<int>((negative ? 0u - low : low) & 0xFFu);
    d.above = whole > 255 && !negative;
    return d;
}

}  // namespace

// Counts the breaks up to and including `row`. With breaks at 2, 164 and 277, row 3 is on page 1
// and row 165 on page 2. The scan starts at 1, so row 0 never counts as a break.
int layout_page_of(int row)
{
    int page = 0;
    for (int i = 1; i <= row; ++i) {
        if (row_is_break(layout_table[i])) {
            ++page;
        }
    }
    return page;
}

// `mode` is the form the value is stored in now, which callers take from the page's stored_mode
// and not from the mode on screen. Returns false and leaves *code alone for a break row or a blank
// field. An empty ASCII value is not blank and gives the code 0.
bool prt_field_code(int row, int mode, int* code)
{
    const editor_state& e = g_editor;
    const char* v = e.value[row];
    if (v == nullptr) {
        return false;
    }
    if (field_is_blank(v)) {
        // A blank ASCII field means no code unless the held flag marks it as the code 95, whose
        // character looks the same as the blank.
        if (mode == MODE_ASCII && e.held_underscore[row]) {
            *code = FIELD_BLANK_CHAR;
            return true;
        }
        return false;
    }
    if (mode == MODE_DECIMAL) {
        *code = read_decimal(v).low8;
    } else {
        *code = static_cast<unsigned char>(v[0]);
    }
    return true;
}

// Blank fields leave no gap, so 27, blank, 45 gives {27, 45}, the same packing that prt_encode
// writes.
std::vector<int> prt_group_codes(int first_row, int count)
{
    const editor_state& e = g_editor;
    std::vector<int> codes;
    for (int i = first_row; i < first_row + count; ++i) {
        int code = 0;
        if (prt_field_code(i, e.page_table[layout_page_of(i)].stored_mode, &code)) {
            codes.push_back(code);
        }
    }
    return codes;
}

int prt_field_fault(int row, int mode)
{
    int code = 0;
    if (!prt_field_code(row, mode, &code)) {
        return PRT_FAULT_NONE;
    }
    // The range is tested on the typed text, since `code` is already cut to 8 bits: 300 would
    // arrive here as 44 and might pass as storable.
    if (mode == MODE_DECIMAL && read_decimal(g_editor.value[row]).above) {
        return PRT_FAULT_RANGE;
    }
    return prt_code_storable(code) ? PRT_FAULT_NONE : PRT_FAULT_CODE;
}

namespace {

// The first code row for which `faulty(row, mode of its page)` holds, or -1.
template <typename Test> int first_code_row(Test faulty)
{
    int page = 0;
    for (int i = 1; i < LAYOUT_ROWS; ++i) {
        if (row_is_break(layout_table[i])) {
            ++page;
            continue;
        }
        // Page 0 holds the daisy-wheel answer and the printer name, which are not codes and must
        // not be tested as such.
        if (page > 0 && faulty(i, g_editor.page_table[page].stored_mode)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int prt_unstorable_row()
{
    return first_code_row([](int row, int mode) { return prt_field_fault(row, mode) != PRT_FAULT_NONE; });
}

int prt_row_above_255()
{
    return first_code_row([](int row, int mode) { return prt_field_fault(row, mode) == PRT_FAULT_RANGE; });
}

// Builds a name such as "PITCH 10 DEFAULT OFF CODE 3" for row 174: its group starts at row 172,
// which has the Off marker, and the name is found at row 165. A group without an Off partner, such
// as FORMFEED, is described as ON.
void prt_describe_field(int row, char* buf, std::size_t size)
{
    int start = row;
    while (start > 0 && !row_starts_group(layout_table[start])) {
        --start;
    }
    const bool off_group = layout_table[start].label == LABEL_GROUP_START;
    int named = start;
    while (named > 0 && (layout_table[named].label == LABEL_GROUP_START || layout_table[named].label == nullptr)) {
        --named;
    }
    std::string name = row_label_text(layout_table[named]);
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) {
        name.pop_back();
    }
    std::snprintf(buf, size, "%s %s CODE %d", name.c_str(), off_group ? "OFF" : "ON", row - start + 1);
}

// Writes the mark for the daisy-wheel answer, the name, then for each group a mark, a line end and
// its codes. `out` must have room for the largest file, 1 + 20 + 47 * (2 + 7) = 444 bytes.
// Storability is not checked here, and it allocates nothing, which a signal handler needs.
std::size_t prt_encode(unsigned char* out)
{
    const editor_state& e = g_editor;
    std::size_t n = 0;
    int page = 0;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            if (i != 0) {
                ++page;
            }
            continue;
        }
        const char* v = e.value[i];
        if (i == 0) {
            out[n++] = v[0] == 'Y' || v[0] == 'y' ? '*' : '#';
            continue;
        }
        if (i == 1) {
            char shown[32];
            // Only the length is used. The bytes come from the value itself, so a blank inside the
            // name is written as an underscore: "A_B_" gives "A_B".
            const int len = field_text(shown, v);
            for (int k = 0; k < len; ++k) {
                out[n++] = static_cast<unsigned char>(v[k]);
            }
            continue;
        }
        if (row_starts_group(r)) {
            // The pair goes before each group, even one without codes, because the reader places
            // groups by counting these marks.
            out[n++] = GROUP_MARK;
            out[n++] = LINE_END;
        }
        int code = 0;
        if (prt_field_code(i, e.page_table[page].stored_mode, &code)) {
            out[n++] = static_cast<unsigned char>(code);
        }
    }
    return n;
}

// Checks all fields before touching the file, so a refused save leaves it as it was. On -1,
// write_fault gives the reason, and write_fault_row is the field at fault or -1 when the file
// itself failed.
int prt_write(const char* path)
{
    prt_state& p = g_prt;
    p.write_fault = PRT_FAULT_NONE;
    p.write_fault_row = prt_unstorable_row();
    if (p.write_fault_row >= 0) {
        p.write_fault =
            prt_field_fault(p.write_fault_row, g_editor.page_table[layout_page_of(p.write_fault_row)].stored_mode);
        return -1;
    }
    unsigned char bytes[PRT_MAX_BYTES];
    const std::size_t n = prt_encode(bytes);
    if (p.files->replace(path, bytes, n) != 0) {
        p.write_fault = PRT_FAULT_FILE;
        return -1;
    }
    // Runs only after the replacement succeeded, so recovery is never told of bytes that did not
    // reach the file.
    recovery_note_saved(bytes, n);
    return 0;
}

// May be called again or with no file open, as the handle is set to -1 after the first close.
void prt_close()
{
    prt_state& p = g_prt;
    if (p.handle >= 0) {
        p.files->close(p.handle);
        p.handle = -1;
    }
    reader_restart();
}
