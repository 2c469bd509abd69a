#include "editor/prt.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/files.h"

void prt_set_report(void (*report)(const char* text))
{
    g_editor.report = report;
}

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
}

}  // namespace

int prt_open(const char* path, char* daisy_answer, char* printer_name)
{
    editor_state& e = g_editor;
    open_restart();
    const int h = e.files->open_rw(path);
    if (h < 0) {
        e.prt_handle = e.files->create(path);
        return 1;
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
    return i + 1 < LAYOUT_ROWS &&
           (row_starts_group(layout_table[i + 1]) || row_is_break(layout_table[i + 1]));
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

// Low eight bits of the number that starts `text`: spaces, an optional sign, digits.
int leading_number_low8(const char* text)
{
    while (*text == ' ') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    unsigned n = 0;
    while (*text >= '0' && *text <= '9') {
        n = (n * 10 + static_cast<unsigned>(*text - '0')) & 0xFFu;
        ++text;
    }
    return static_cast<int>((negative ? 0u - n : n) & 0xFFu);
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
        char text[32];
        std::snprintf(text, sizeof text, "%s", v);
        field_text(text, text);
        *code = leading_number_low8(text);
    } else {
        *code = static_cast<unsigned char>(v[0]);
    }
    return true;
}

int prt_unstorable_row()
{
    int page = 0;
    for (int i = 1; i < LAYOUT_ROWS; ++i) {
        if (row_is_break(layout_table[i])) {
            ++page;
            continue;
        }
        int code = 0;
        if (page > 0 && prt_field_code(i, g_editor.page_table[page].stored_mode, &code) &&
            !prt_code_storable(code)) {
            return i;
        }
    }
    return -1;
}

void prt_describe_field(int row, char* buf, std::size_t size)
{
    int start = row;
    while (start > 0 && !row_starts_group(layout_table[start])) {
        --start;
    }
    const bool off_group = layout_table[start].label == LABEL_GROUP_START;
    int named = start;
    while (named > 0 && (layout_table[named].label == LABEL_GROUP_START ||
                         layout_table[named].label == nullptr)) {
        --named;
    }
    std::string name = row_label_text(layout_table[named]);
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) {
        name.pop_back();
    }
    std::snprintf(buf, size, "%s %s CODE %d", name.c_str(), off_group ? "OFF" : "ON",
                  row - start + 1);
}

int prt_write(const char* path)
{
    editor_state& e = g_editor;
    e.write_fault = PRT_FAULT_NONE;
    e.write_fault_row = prt_unstorable_row();
    if (e.write_fault_row >= 0) {
        e.write_fault = PRT_FAULT_CODE;
        return -1;
    }

    std::vector<unsigned char> bytes;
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
            bytes.push_back(v[0] == 'Y' || v[0] == 'y' ? '*' : '#');
            continue;
        }
        if (i == 1) {
            char shown[32];
            const int n = field_text(shown, v);
            bytes.insert(bytes.end(), v, v + n);
            continue;
        }
        if (row_starts_group(r)) {
            bytes.push_back(GROUP_MARK);
            bytes.push_back(LINE_END);
        }
        int code = 0;
        if (prt_field_code(i, e.page_table[page].stored_mode, &code)) {
            bytes.push_back(static_cast<unsigned char>(code));
        }
    }

    if (e.files->replace(path, bytes.data(), bytes.size()) != 0) {
        e.write_fault = PRT_FAULT_FILE;
        return -1;
    }
    return 0;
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
