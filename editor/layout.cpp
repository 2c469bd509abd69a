// The layout table, every field of the four pages in the file's group order, and what is derived
// from it: the pages, the lines of the text form, the value block the fields edit; and the reset of
// all the editor's states together.
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/recovery.h"

// A non-null label marks the first Off code of a group, where later codes have a null one, so the
// pointer alone tells where a group starts.
const char LABEL_GROUP_START[] = "";

namespace {

// Three digits let a user enter up to 999, so the picture does not keep out numbers above 255.
constexpr const char* CODE_PICTURE_DECIMAL = "999";
constexpr const char* CODE_PICTURE_ASCII = "x";

// The marker sits in the row number. The zero widths mean that a break needs no space among the
// values.
constexpr layout_row page_break() { return {PAGE_BREAK, 0, nullptr, {0, 0}, {nullptr, nullptr}}; }

// A first-page text field: the same width and picture in both modes.
constexpr layout_row text(int row, int col, const char* label, int width, const char* picture)
{
    // The casts are needed because braces do not allow an int parameter to be narrowed silently.
    // The width counts the terminator: the printer name has 21 for a picture of 20 characters.
    return {static_cast<std::int16_t>(row),
            static_cast<std::int16_t>(col),
            label,
            {static_cast<std::int16_t>(width), static_cast<std::int16_t>(width)},
            {picture, picture}};
}

// A code field: three digits or one character, plus the terminator.
constexpr layout_row code_field(int row, int col, const char* label)
{
    // Widths and pictures are indexed by the mode, decimal first. Columns in the table are four
    // apart, which leaves one free cell after three digits.
    return {static_cast<std::int16_t>(row),
            static_cast<std::int16_t>(col),
            label,
            {4, 2},
            {CODE_PICTURE_DECIMAL, CODE_PICTURE_ASCII}};
}
// First On code of an attribute, with its label; first Off code; any later code of a group.
constexpr layout_row on(int row, const char* label) { return code_field(row, 0, label); }
// Column 46 matches the place of "Off Codes" in the page heading.
constexpr layout_row off(int row) { return code_field(row, 46, LABEL_GROUP_START); }
constexpr layout_row code(int row, int col) { return code_field(row, col, nullptr); }

}  // namespace

// Every field of every page, in the order of the file's groups.
// clang-format off
constexpr layout_row layout_table[LAYOUT_ROWS] = {
    text(4, 10, "Do you have a Daisy Wheel printer? :", 2, "x"),
    text(9, 10, "Printer name? :", 21, "xxxxxxxxxxxxxxxxxxxx"),
    page_break(),
    on( 4, "BOLD            :"), code( 4, 21), code( 4, 25), code( 4, 29), code( 4, 33), code( 4, 37), code( 4, 41),
    off( 4),                code( 4, 50), code( 4, 54), code( 4, 58), code( 4, 62), code( 4, 66), code( 4, 70),
    on( 5, "UNDERLINE       :"), code( 5, 21), code( 5, 25), code( 5, 29), code( 5, 33), code( 5, 37), code( 5, 41),
    off( 5),                code( 5, 50), code( 5, 54), code( 5, 58), code( 5, 62), code( 5, 66), code( 5, 70),
    on( 6, "SUPERSCRIPT     :"), code( 6, 21), code( 6, 25), code( 6, 29), code( 6, 33), code( 6, 37), code( 6, 41),
    off( 6),                code( 6, 50), code( 6, 54), code( 6, 58), code( 6, 62), code( 6, 66), code( 6, 70),
    on( 7, "SUBSCRIPT       :"), code( 7, 21), code( 7, 25), code( 7, 29), code( 7, 33), code( 7, 37), code( 7, 41),
    off( 7),                code( 7, 50), code( 7, 54), code( 7, 58), code( 7, 62), code( 7, 66), code( 7, 70),
    on( 8, "COMPRESS        :"), code( 8, 21), code( 8, 25), code( 8, 29), code( 8, 33), code( 8, 37), code( 8, 41),
    off( 8),                code( 8, 50), code( 8, 54), code( 8, 58), code( 8, 62), code( 8, 66), code( 8, 70),
    on( 9, "ITALICS         :"), code( 9, 21), code( 9, 25), code( 9, 29), code( 9, 33), code( 9, 37), code( 9, 41),
    off( 9),                code( 9, 50), code( 9, 54), code( 9, 58), code( 9, 62), code( 9, 66), code( 9, 70),
    on(10, "WIDE            :"), code(10, 21), code(10, 25), code(10, 29), code(10, 33), code(10, 37), code(10, 41),
    off(10),                code(10, 50), code(10, 54), code(10, 58), code(10, 62), code(10, 66), code(10, 70),
    on(11, "STRIKEOVER      :"), code(11, 21), code(11, 25), code(11, 29), code(11, 33), code(11, 37), code(11, 41),
    off(11),                code(11, 50), code(11, 54), code(11, 58), code(11, 62), code(11, 66), code(11, 70),
    on(12, "RIBBON          :"), code(12, 21), code(12, 25), code(12, 29), code(12, 33), code(12, 37), code(12, 41),
    off(12),                code(12, 50), code(12, 54), code(12, 58), code(12, 62), code(12, 66), code(12, 70),
    on(13, "DOUBLE UNDERLINE:"), code(13, 21), code(13, 25), code(13, 29), code(13, 33), code(13, 37), code(13, 41),
    off(13),                code(13, 50), code(13, 54), code(13, 58), code(13, 62), code(13, 66), code(13, 70),
    on(14, "FORMFEED        :"), code(14, 21), code(14, 25), code(14, 29), code(14, 33), code(14, 37), code(14, 41),
    on(15, "PRINT INITIALIZE:"), code(15, 21), code(15, 25), code(15, 29), code(15, 33), code(15, 37), code(15, 41),
    on(16, "PRINT TERMINATE :"), code(16, 21), code(16, 25), code(16, 29), code(16, 33), code(16, 37), code(16, 41),
    page_break(),
    on( 4, "PITCH 10 DEFAULT:"), code( 4, 21), code( 4, 25), code( 4, 29), code( 4, 33), code( 4, 37), code( 4, 41),
    off( 4),                code( 4, 50), code( 4, 54), code( 4, 58), code( 4, 62), code( 4, 66), code( 4, 70),
    on( 5, "PITCH 5         :"), code( 5, 21), code( 5, 25), code( 5, 29), code( 5, 33), code( 5, 37), code( 5, 41),
    off( 5),                code( 5, 50), code( 5, 54), code( 5, 58), code( 5, 62), code( 5, 66), code( 5, 70),
    on( 6, "PITCH 6         :"), code( 6, 21), code( 6, 25), code( 6, 29), code( 6, 33), code( 6, 37), code( 6, 41),
    off( 6),                code( 6, 50), code( 6, 54), code( 6, 58), code( 6, 62), code( 6, 66), code( 6, 70),
    on( 7, "PITCH 8         :"), code( 7, 21), code( 7, 25), code( 7, 29), code( 7, 33), code( 7, 37), code( 7, 41),
    off( 7),                code( 7, 50), code( 7, 54), code( 7, 58), code( 7, 62), code( 7, 66), code( 7, 70),
    on( 8, "PITCH 12        :"), code( 8, 21), code( 8, 25), code( 8, 29), code( 8, 33), code( 8, 37), code( 8, 41),
    off( 8),                code( 8, 50), code( 8, 54), code( 8, 58), code( 8, 62), code( 8, 66), code( 8, 70),
    on( 9, "PITCH 15        :"), code( 9, 21), code( 9, 25), code( 9, 29), code( 9, 33), code( 9, 37), code( 9, 41),
    off( 9),                code( 9, 50), code( 9, 54), code( 9, 58), code( 9, 62), code( 9, 66), code( 9, 70),
    on(10, "PITCH 20        :"), code(10, 21), code(10, 25), code(10, 29), code(10, 33), code(10, 37), code(10, 41),
    off(10),                code(10, 50), code(10, 54), code(10, 58), code(10, 62), code(10, 66), code(10, 70),
    on(11, "PITCH 24        :"), code(11, 21), code(11, 25), code(11, 29), code(11, 33), code(11, 37), code(11, 41),
    off(11),                code(11, 50), code(11, 54), code(11, 58), code(11, 62), code(11, 66), code(11, 70),
    page_break(),
    on( 4, "FONT 1          :"), code( 4, 21), code( 4, 25), code( 4, 29), code( 4, 33), code( 4, 37), code( 4, 41),
    on( 5, "FONT 2          :"), code( 5, 21), code( 5, 25), code( 5, 29), code( 5, 33), code( 5, 37), code( 5, 41),
    on( 6, "FONT 3          :"), code( 6, 21), code( 6, 25), code( 6, 29), code( 6, 33), code( 6, 37), code( 6, 41),
    on( 7, "FONT 4          :"), code( 7, 21), code( 7, 25), code( 7, 29), code( 7, 33), code( 7, 37), code( 7, 41),
    on( 8, "FONT 5          :"), code( 8, 21), code( 8, 25), code( 8, 29), code( 8, 33), code( 8, 37), code( 8, 41),
    on( 9, "FONT 6          :"), code( 9, 21), code( 9, 25), code( 9, 29), code( 9, 33), code( 9, 37), code( 9, 41),
    on(10, "FONT 7          :"), code(10, 21), code(10, 25), code(10, 29), code(10, 33), code(10, 37), code(10, 41),
    on(11, "FONT 8 / CORRESP:"), code(11, 21), code(11, 25), code(11, 29), code(11, 33), code(11, 37), code(11, 41),
};
// clang-format on

namespace {

// Evaluated while compiling, so a table with too many pages stops the build.
constexpr int page_break_count()
{
    int n = 0;
    for (const layout_row& r : layout_table) {
        n += row_is_break(r) ? 1 : 0;
    }
    return n;
}
// There is one page more than there are breaks, so the count must stay below the limit: three
// breaks give four pages, and nine would fill the table. pages_build relies on this and does not
// check its index.
static_assert(page_break_count() < MAX_PAGES, "the page table holds at most ten pages");

// Two lines drawn above the fields, the titles and the rule below them. Null pointers mean a page
// without a heading, such as the first.
struct page_heading {
    const char* lines[2];
};

// The titles line up with the fields: "On Codes" starts in column 17, after a label of 17
// characters, and "Off Codes" in column 46. Moving fields in the table means changing these
// strings too.
const char HEAD_ON_OFF[] = "Attribute        On Codes                     Off Codes";
const char RULE_ON_OFF[] = "---------------- ---------------------------  ---------------------------";
// For the last page, whose attributes have no Off codes.
const char HEAD_ON[] = "Attribute        On Codes                              ";
const char RULE_ON[] = "---------------- ---------------------------                         ";

// clang-format off
const page_heading page_headings[MAX_PAGES] = {
    {{nullptr, nullptr}},
    {{HEAD_ON_OFF, RULE_ON_OFF}},
    {{HEAD_ON_OFF, RULE_ON_OFF}},
    {{HEAD_ON, RULE_ON}},
    {{nullptr, nullptr}}, {{nullptr, nullptr}}, {{nullptr, nullptr}},
    {{nullptr, nullptr}}, {{nullptr, nullptr}}, {{nullptr, nullptr}},
};
// clang-format on

}  // namespace

// Must be defined before state_init_once below: objects in one source file are constructed in
// order, and the reset needs this one to exist.
editor_state g_editor;

void editor_state_reset()
{
    g_editor = editor_state{};
    for (int p = 0; p < MAX_PAGES; ++p) {
        for (int k = 0; k < 2; ++k) {
            g_editor.page_table[p].header_col[k] = 0;
            g_editor.page_table[p].header_text[k] = page_headings[p].lines[k];
        }
    }
    g_editor.value_alloc = std::malloc;
}

void editor_reset()
{
    editor_state_reset();
    prt_state_reset();
    recovery_state_reset();
}

namespace {
// The constant parts of the state hold from the first moment, before any reset.
struct state_init {
    state_init() { editor_state_reset(); }
} state_init_once;
}  // namespace

const char* row_label_text(const layout_row& r) { return r.label == nullptr ? "" : r.label; }

// The input starts right behind the label: "BOLD            :" has 17 characters from column 0,
// giving 17. A later code has no label, so its own column is used.
int row_input_col(const layout_row& r) { return r.col + static_cast<int>(std::strlen(row_label_text(r))); }

namespace {

int group_size(int start)
{
    int n = 1;
    while (start + n < LAYOUT_ROWS && !row_starts_group(layout_table[start + n]) &&
           !row_is_break(layout_table[start + n])) {
        ++n;
    }
    return n;
}

std::string label_key(const char* label)
{
    std::string k = label;
    while (!k.empty() && (k.back() == ' ' || k.back() == ':')) {
        k.pop_back();
    }
    return k;
}

}  // namespace

const std::vector<layout_line>& layout_lines()
{
    static const std::vector<layout_line> lines = [] {
        std::vector<layout_line> out;
        int page = 0;
        for (int i = 0; i < LAYOUT_ROWS; ++i) {
            const layout_row& r = layout_table[i];
            if (row_is_break(r)) {
                page += i != 0 ? 1 : 0;
                continue;
            }
            if (!row_starts_group(r)) {
                continue;
            }
            if (r.label == LABEL_GROUP_START) {
                out.back().off_row = i;
                out.back().off_rows = group_size(i);
                continue;
            }
            layout_line l;
            l.label_row = i;
            l.on_rows = page == 0 ? 0 : group_size(i);
            l.page = page;
            l.key = label_key(r.label);
            out.push_back(l);
        }
        return out;
    }();
    return lines;
}

// The size includes the terminator, so 4 gives three underscores and a zero byte, and 1 gives an
// empty string.
void field_blank(char* buf, int size)
{
    if (buf == nullptr || size <= 0) {
        return;
    }
    std::memset(buf, FIELD_BLANK_CHAR, static_cast<std::size_t>(size - 1));
    buf[size - 1] = '\0';
}

// An empty string is not blank: in ASCII mode it is how code 0 looks, which is a value. A stored
// underscore cannot be told from a blank here, and held_underscore is there for that case.
bool field_is_blank(const char* buf)
{
    if (buf == nullptr || buf[0] == '\0') {
        return false;
    }
    for (const char* p = buf; *p != '\0'; ++p) {
        if (*p != FIELD_BLANK_CHAR) {
            return false;
        }
    }
    return true;
}

// Copies a field with its blanks turned into spaces and returns the length up to the last used
// position. "27_" gives "27 " and 2; "A_B_" gives "A B " and 3. Trailing spaces stay in the copy,
// so callers wanting the bare text cut it at the result. The target needs room for the whole
// source and its terminator.
int field_text(char* dst, const char* src)
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    int len = 0;
    int i = 0;
    for (; src[i] != '\0'; ++i) {
        dst[i] = src[i] == FIELD_BLANK_CHAR ? ' ' : src[i];
        // Reads the source again after the target was written, so the two must be different
        // buffers; in place, blanks would already be spaces and would count as text.
        if (src[i] != FIELD_BLANK_CHAR) {
            len = i + 1;
        }
    }
    dst[i] = '\0';
    return len;
}

// In decimal mode the result is 1339 bytes: 2 and 21 for the first page and 4 for each of 329
// codes. In ASCII mode the codes need 2 each, and it is 681.
int pages_build()
{
    editor_state& e = g_editor;
    const int mode = e.code_mode;
    e.page_count = 1;
    e.page_table[0].first_row = 0;
    int fields = 0;
    int total = 0;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        if (row_is_break(r)) {
            // A break in the first row would only close a page without fields.
            if (i == 0) {
                continue;
            }
            // A break closes the current page and opens the next at the row after it. The first
            // break is row 2, so page 1 gets two fields and page 2 starts at row 3.
            e.page_table[e.page_count - 1].field_count = static_cast<std::int16_t>(fields);
            e.page_table[e.page_count].stored_mode = static_cast<std::int16_t>(mode);
            e.page_table[e.page_count].first_row = static_cast<std::int16_t>(i + 1);
            ++e.page_count;
            fields = 0;
        } else {
            total += r.width[mode];
            ++fields;
        }
    }
    // No break follows the last page, so its count is stored here.
    e.page_table[e.page_count - 1].field_count = static_cast<std::int16_t>(fields);
    return total;
}

// The block must have at least the size that pages_build returned for the same mode. Earlier
// contents are lost, as each buffer is blanked. In decimal mode the buffers start at 0, 2, 23, 27
// and so on.
void values_attach(char* block)
{
    editor_state& e = g_editor;
    const int mode = e.code_mode;
    int offset = 0;
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        const layout_row& r = layout_table[i];
        e.held_underscore[i] = false;
        if (row_is_break(r)) {
            // Breaks keep their place in the array, so a row number serves as the index in both
            // the table and the values.
            e.value[i] = nullptr;
            continue;
        }
        e.value[i] = block + offset;
        offset += r.width[mode];
        field_blank(e.value[i], r.width[mode]);
    }
}
