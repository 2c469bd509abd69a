#include "editor/prt.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/files.h"

void prt_set_report(void (*report)(const char* text)) { g_editor.report = report; }

void prt_error(const char* format)
{
    editor_state& e = g_editor;
    if (e.reports_shown > PRT_REPORT_LIMIT) {
        return;
    }
    ++e.reports_shown;
    char text[80];
    if (e.reports_shown > PRT_REPORT_LIMIT) {
        std::snprintf(text, sizeof text, "%s", MSG_MORE_ERRORS);
    } else {
        std::snprintf(text, sizeof text, format, e.prt_line);
    }
    if (e.report != nullptr) {
        e.report(text);
    }
}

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

void reader_restart()
{
    editor_state& e = g_editor;
    e.read_len = 0;
    e.read_pos = 0;
    e.read_ended = false;
}

// The next byte of the open file, or -1 at its end; a read error ends the file.
int read_byte()
{
    editor_state& e = g_editor;
    if (e.read_pos == e.read_len) {
        if (e.read_ended || e.prt_handle < 0) {
            return -1;
        }
        const long got = e.files->read(e.prt_handle, e.read_buf, sizeof e.read_buf);
        if (got <= 0) {
            e.read_ended = true;
            return -1;
        }
        e.read_len = static_cast<int>(got);
        e.read_pos = 0;
    }
    return e.read_buf[e.read_pos++];
}

}  // namespace

namespace {

// Reads line 0 of the file just opened on `handle` into the caller's buffers.
void read_head(int handle, char* daisy_answer, char* printer_name)
{
    g_editor.prt_handle = handle;
    const int mark = read_byte();
    if (mark < 0) {
        return;
    }
    daisy_answer[0] = mark == '*' ? 'Y' : 'N';
    prt_read_name_line(printer_name, PRT_NAME_MAX);
}

void open_restart()
{
    editor_state& e = g_editor;
    reader_restart();
    e.reports_shown = 0;
    e.prt_line = 0;
    e.read_only = false;
}

}  // namespace

int prt_open(const char* path, char* daisy_answer, char* printer_name)
{
    editor_state& e = g_editor;
    open_restart();
    // What an interrupted save of this file left behind is cleared up first.
    e.files->sweep(path);
    int h = e.files->open_rw(path);
    if (h < 0) {
        h = e.files->open_read(path);
        if (h < 0) {
            e.prt_handle = e.files->create(path);
            return 1;
        }
        e.read_only = true;
    }
    read_head(h, daisy_answer, printer_name);
    return 0;
}

int prt_open_existing(const char* path, char* daisy_answer, char* printer_name)
{
    editor_state& e = g_editor;
    open_restart();
    const int h = e.files->open_read(path);
    if (h < 0) {
        e.prt_handle = -1;
        return -1;
    }
    read_head(h, daisy_answer, printer_name);
    return 0;
}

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
    if (b == GROUP_MARK) {
        read_byte();
    }
    ++g_editor.prt_line;
    return count;
}

int prt_read_code()
{
    const int b = read_byte();
    if (b >= 0 && b != GROUP_MARK && b != LINE_END) {
        return b;
    }
    if (b == GROUP_MARK) {
        read_byte();
        ++g_editor.prt_line;
    }
    return CODE_NONE;
}

namespace {

bool last_of_group(int i)
{
    return i + 1 < LAYOUT_ROWS && (row_starts_group(layout_table[i + 1]) || row_is_break(layout_table[i + 1]));
}

}  // namespace

void prt_load_fields(char* daisy_answer, char* printer_name)
{
    editor_state& e = g_editor;
    e.last_code = CODE_NONE;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            continue;
        }
        char* value = e.value[i];
        if (i == 0) {
            std::memcpy(value, daisy_answer, static_cast<std::size_t>(r.width[MODE_DECIMAL]));
            continue;
        }
        if (i == 1) {
            std::memcpy(value, printer_name, static_cast<std::size_t>(r.width[MODE_DECIMAL]));
            continue;
        }
        if (!row_starts_group(r) && e.last_code == CODE_NONE) {
            continue;
        }
        const int code = prt_read_code();
        e.last_code = code;
        if (code == CODE_NONE) {
            continue;
        }
        char digits[8];
        const int len = std::snprintf(digits, sizeof digits, "%d", code);
        const int room = r.width[MODE_DECIMAL] - 1;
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
        if (whole <= 255) {
            whole = whole * 10 + digit;
        }
    }
    d.low8 = static_cast<int>((negative ? 0u - low : low) & 0xFFu);
    d.above = whole > 255 && !negative;
    return d;
}

}  // namespace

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

bool prt_field_code(int row, int mode, int* code)
{
    const editor_state& e = g_editor;
    const char* v = e.value[row];
    if (v == nullptr) {
        return false;
    }
    if (field_is_blank(v)) {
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
            const int len = field_text(shown, v);
            for (int k = 0; k < len; ++k) {
                out[n++] = static_cast<unsigned char>(v[k]);
            }
            continue;
        }
        if (row_starts_group(r)) {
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

namespace {

// The fields as they stand count as saved.
void remember_saved(const unsigned char* bytes, std::size_t n)
{
    editor_state& e = g_editor;
    const std::sig_atomic_t armed = e.recovery_armed;
    e.recovery_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(e.saved_bytes, bytes, n);
    e.saved_length = static_cast<int>(n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    e.recovery_armed = armed;
}

}  // namespace

int prt_write(const char* path)
{
    editor_state& e = g_editor;
    e.write_fault = PRT_FAULT_NONE;
    e.write_fault_row = prt_unstorable_row();
    if (e.write_fault_row >= 0) {
        e.write_fault = prt_field_fault(e.write_fault_row, e.page_table[layout_page_of(e.write_fault_row)].stored_mode);
        return -1;
    }
    unsigned char bytes[PRT_MAX_BYTES];
    const std::size_t n = prt_encode(bytes);
    if (e.files->replace(path, bytes, n) != 0) {
        e.write_fault = PRT_FAULT_FILE;
        return -1;
    }
    remember_saved(bytes, n);
    return 0;
}

void prt_recovery_arm(const char* recovery_path)
{
    editor_state& e = g_editor;
    e.recovery_armed = 0;
    unsigned char bytes[PRT_MAX_BYTES];
    remember_saved(bytes, prt_encode(bytes));
    // Six characters of the process id make the temporary name this run's own.
    char tag[7];
    unsigned id = static_cast<unsigned>(::getpid());
    for (int k = 5; k >= 0; --k, id /= 36) {
        tag[k] = "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36];
    }
    tag[6] = '\0';
    const int len = std::snprintf(e.recovery_path, sizeof e.recovery_path, "%s", recovery_path);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof e.recovery_path ||
        !files_temporary_name(e.recovery_path, tag, e.recovery_temp, sizeof e.recovery_temp) ||
        !files_directory_of(e.recovery_path, e.recovery_dir, sizeof e.recovery_dir)) {
        return;  // a name too long to hold: no recovery file
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the names are whole before the flag
    e.recovery_armed = 1;
}

void prt_recovery_disarm() { g_editor.recovery_armed = 0; }

int prt_write_recovery()
{
    editor_state& e = g_editor;
    if (e.recovery_armed == 0) {
        return PRT_RECOVERY_NONE;
    }
    e.recovery_armed = 0;
    unsigned char bytes[PRT_MAX_BYTES];
    const std::size_t n = prt_encode(bytes);
    if (n == static_cast<std::size_t>(e.saved_length) && std::memcmp(bytes, e.saved_bytes, n) == 0) {
        return PRT_RECOVERY_NONE;
    }
    if (prt_unstorable_row() >= 0) {
        return PRT_RECOVERY_UNSTORABLE;
    }
    // Private: whoever may read the definition, the user's unsaved work is theirs. The name is
    // taken now, not when the file was opened: another run on the same file may have taken it
    // meanwhile.
    return files_put_numbered(e.recovery_temp, e.recovery_path, e.recovery_dir, bytes, n, 0600, e.recovery_written,
                              sizeof e.recovery_written) == 0
               ? PRT_RECOVERY_WRITTEN
               : PRT_RECOVERY_FAILED;
}

void prt_close()
{
    editor_state& e = g_editor;
    if (e.prt_handle >= 0) {
        e.files->close(e.prt_handle);
        e.prt_handle = -1;
    }
    reader_restart();
}
