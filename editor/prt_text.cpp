// The text form of a definition: --dump writes every line from the fields, and a text is read into
// them with each faulty line told by its number, so that --load writes only a text without faults.
#include "editor/prt_text.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "editor/editor.h"
#include "editor/prt.h"

namespace {

// Turns the rows of g_editor into labelled text lines and parses such lines back into the same
// rows. Both directions walk layout_lines(), which ties a label to its row and, for code groups,
// to an optional Off group. Reading cuts the text at newlines and hands each piece to
// text_reader::line, which finds the label and passes the rest to daisy, name or codes. A line
// stores its value only once all of it has been checked, but good lines are stored even when
// others fail. The caller must therefore look at the returned errors before using g_editor.
constexpr int DAISY_ROW = 0;
constexpr int NAME_ROW = 1;
// Room for seven codes of three digits and their spaces, so that the Off codes line up.
constexpr std::size_t ON_COLUMN_WIDTH = CODES_PER_GROUP * 4 - 1;

// clang-format off
const char* const CONTROL_NAMES[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP",
};
// clang-format on

// ---- Dump -----------------------------------------------------------------------------------

std::string join(const std::vector<int>& codes, bool names)
{
    std::string out;
    for (int c : codes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += names ? prt_text_code_name(c) : std::to_string(c);
    }
    return out;
}

// field_text supplies only the length here. The bytes come from value itself, so those outside
// printable ASCII can be written as \x and two hex digits, the form escape() reads back: byte 27
// becomes \x1B.
std::string quoted_name(const char* value)
{
    char shown[32];
    const int n = field_text(shown, value);
    std::string out = "\"";
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// ---- Read -----------------------------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Knows nothing of quotes, so name() applies it only after the closing quote; a # inside the
// printer name has to survive.
std::string_view before_comment(std::string_view s)
{
    const std::size_t hash = s.find('#');
    return hash == std::string_view::npos ? s : s.substr(0, hash);
}

// Folds only a to z, so the result does not depend on the locale.
bool same_label(std::string_view a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) {
            return false;
        }
    }
    return true;
}

// Copies just the bytes of text, with no terminator, and leaves the rest of the field as it was:
// "7" put over "123" gives "723". The fields must be blank before a read, and callers must have
// checked the length, since nothing is checked here.
void put_value(int row, const std::string& text) { std::memcpy(g_editor.value[row], text.data(), text.size()); }

class text_reader {
public:
    explicit text_reader(std::vector<prt_text_error>& errors) : errors_(errors) {}

    void line(std::string_view text, int number)
    {
        number_ = number;
        // A text with CRLF line ends is split at the \n, which leaves the \r here; trim() would
        // not remove it.
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        const std::string_view content = trim(text);
        if (content.empty() || content.front() == '#') {
            return;
        }
        const std::size_t colon = content.find(':');
        // A # ahead of the first colon means that the colon belongs to a comment. With no # at
        // all, find gives npos, which is never below colon.
        if (colon == std::string_view::npos || content.find('#') < colon) {
            fault("no \":\" after the label");
            return;
        }
        const std::string_view label = trim(content.substr(0, colon));
        const std::string_view rest = content.substr(colon + 1);
        const std::vector<layout_line>& lines = layout_lines();
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (!same_label(label, lines[k].key)) {
                continue;
            }
            if (seen_[k] != 0) {
                fault(lines[k].key + " is given twice (first on line " + std::to_string(seen_[k]) + ")");
                return;
            }
            // Noted before the value is parsed, so a line with a bad value still counts as given:
            // it is not reported as missing too, and a second one is a duplicate.
            seen_[k] = number;
            if (lines[k].label_row == DAISY_ROW) {
                daisy(rest);
            } else if (lines[k].label_row == NAME_ROW) {
                name(rest);
            } else {
                codes(lines[k], rest);
            }
            return;
        }
        fault("unknown label \"" + std::string(label) + "\"");
    }

    // The first-page lines are due at the top, so a missing one is reported there.
    void finish()
    {
        number_ = 1;
        const std::vector<layout_line>& lines = layout_lines();
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // Lines of later pages may be left out; their rows then stay as they were before the
            // read.
            if (lines[k].page == 0 && seen_[k] == 0) {
                fault("no \"" + lines[k].key + "\" line");
            }
        }
    }

private:
    void fault(std::string reason) { errors_.push_back({number_, std::move(reason)}); }

    void daisy(std::string_view rest)
    {
        const std::string_view a = trim(before_comment(rest));
        if (a.size() != 1 || std::strchr("YyNn", a[0]) == nullptr) {
            fault("the daisy-wheel answer is Y or N");
            return;
        }
        // Stored as a capital whatever the case in the text.
        put_value(DAISY_ROW, a[0] == 'Y' || a[0] == 'y' ? "Y" : "N");
    }

    void name(std::string_view rest)
    {
        rest = trim(rest);
        if (rest.empty() || rest.front() != '"') {
            fault("the printer name is written in double quotes");
            return;
        }
        std::string bytes;
        std::size_t i = 1;
        // Decodes up to the first quote that is not escaped. After an escape, i stands on its last
        // character, so the ++i of the loop moves on correctly in both cases.
        for (;; ++i) {
            if (i >= rest.size()) {
                fault("the printer name has no closing quote");
                return;
            }
            const auto c = static_cast<unsigned char>(rest[i]);
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                const std::optional<int> b = escape(rest, i);
                if (!b) {
                    return;
                }
                // An escape can spell any byte from 0 to 255, so its result needs the same check
                // as a byte written directly.
                if (!prt_code_storable(*b) || *b == 0) {
                    fault("the printer name cannot hold the byte " + std::to_string(*b));
                    return;
                }
                bytes += static_cast<char>(*b);
                continue;
            }
            if (!prt_code_storable(c) || c == 0) {
                fault("the printer name cannot hold the byte " + std::to_string(c));
                return;
            }
            // Comes after the storable check, so the advice to use an escape is given only for
            // bytes that the escape would be allowed to hold. A raw tab, for example, is answered
            // with \x09.
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                fault("write the byte " + std::to_string(c) + " in the printer name as " + hex);
                return;
            }
            bytes += static_cast<char>(c);
        }
        if (!trim(before_comment(rest.substr(i + 1))).empty()) {
            fault("text after the printer name");
            return;
        }
        // Counts decoded bytes, not characters of the text: \x1B is one.
        if (bytes.size() > static_cast<std::size_t>(PRT_NAME_MAX)) {
            fault("the printer name has " + std::to_string(bytes.size()) + " characters; it holds at most " +
                  std::to_string(PRT_NAME_MAX));
            return;
        }
        // At the end of the name this character could not be told from the blanks that fill the
        // field.
        if (!bytes.empty() && bytes.back() == FIELD_BLANK_CHAR) {
            fault("the printer name cannot end in \"_\", the blank of the editor's fields");
            return;
        }
        put_value(NAME_ROW, bytes);
    }

    // The escape at rest[i] (a backslash); leaves i on its last character.
    std::optional<int> escape(std::string_view rest, std::size_t& i)
    {
        if (i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
            ++i;
            return static_cast<unsigned char>(rest[i]);
        }
        if (i + 1 < rest.size() && rest[i + 1] == 'x') {
            int v = 0;
            for (std::size_t k = i + 2; k < i + 4; ++k) {
                // Past the end h becomes '\0', which must not reach strchr: it would match the
                // terminator of digits and pass for a digit.
                const char h = k < rest.size() ? rest[k] : '\0';
                const char* digits = "0123456789ABCDEF0123456789abcdef";
                const char* at = h != '\0' ? std::strchr(digits, h) : nullptr;
                if (at == nullptr) {
                    fault("\\x in the printer name takes two hex digits");
                    return std::nullopt;
                }
                // The table holds the digits twice, in capitals and in small letters, so the
                // position modulo 16 is the value: 'B' at 11 and 'b' at 27 both give 11. \x1b is
                // thus 1 * 16 + 11 = 27.
                v = v * 16 + static_cast<int>((at - digits) % 16);
            }
            // From the backslash over the x and the first digit to the second digit.
            i += 3;
            return v;
        }
        const std::string seq = i + 1 < rest.size() ? std::string(rest.substr(i, 2)) : std::string("\\");
        fault("unknown escape \"" + seq + "\" in the printer name (\\\", \\\\ and \\xHH are known)");
        return std::nullopt;
    }

    // A negative off_row marks a line without Off codes. Where there are Off codes the bar is
    // required even if one side is empty, so that the two groups cannot be confused.
    void codes(const layout_line& l, std::string_view rest)
    {
        rest = before_comment(rest);
        const std::size_t bar = rest.find('|');
        if (bar != std::string_view::npos && rest.find('|', bar + 1) != std::string_view::npos) {
            fault("more than one \"|\"");
            return;
        }
        if (l.off_row < 0 && bar != std::string_view::npos) {
            fault(l.key + " has no Off codes, so no \"|\"");
            return;
        }
        if (l.off_row >= 0 && bar == std::string_view::npos) {
            fault("no \"|\" between the On and the Off codes of " + l.key);
            return;
        }
        // Both groups are parsed before either is stored, so a fault in the Off codes leaves the
        // On rows untouched too.
        std::vector<int> on;
        std::vector<int> off;
        if (!group(rest.substr(0, bar), l.key + " On", on)) {
            return;
        }
        if (bar != std::string_view::npos && !group(rest.substr(bar + 1), l.key + " Off", off)) {
            return;
        }
        // One code per row, the first in the row that carries the label.
        for (std::size_t k = 0; k < on.size(); ++k) {
            put_value(l.label_row + static_cast<int>(k), std::to_string(on[k]));
        }
        for (std::size_t k = 0; k < off.size(); ++k) {
            put_value(l.off_row + static_cast<int>(k), std::to_string(off[k]));
        }
    }

    // Adds the codes of text to out and returns false after reporting the first fault. Blank text
    // is valid and gives an empty group.
    bool group(std::string_view text, const std::string& what, std::vector<int>& out)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            if (is_space(text[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && !is_space(text[end])) {
                ++end;
            }
            const std::string_view token = text.substr(i, end - i);
            i = end;
            int v = 0;
            for (char c : token) {
                if (c < '0' || c > '9') {
                    std::string words(1, '"');  // appended, not concatenated: g++ 12 -O3 warns of the latter
                    words.append(token);
                    fault(words + "\" is not a code: codes are decimal numbers from 0 to 255");
                    return false;
                }
                // Stops growing once above 255, so a long run of digits cannot overflow: 99999
                // goes 9, 99, 999 and stays there. Leading zeros do no harm, 007 being 7.
                v = v > 255 ? v : v * 10 + (c - '0');
            }
            if (v > 255) {
                fault("the code " + std::string(token) + " is above 255");
                return false;
            }
            if (!prt_code_storable(v)) {
                fault("the code " + std::to_string(v) +
                      " cannot be stored: the file ends a group at the bytes 10 and 255");
                return false;
            }
            out.push_back(v);
        }
        // Checked after the loop so that the message can give the full count.
        if (out.size() > static_cast<std::size_t>(CODES_PER_GROUP)) {
            fault(what + " has " + std::to_string(out.size()) + " codes; a group holds at most " +
                  std::to_string(CODES_PER_GROUP));
            return false;
        }
        return true;
    }

    // Owned by the caller and must outlive the reader.
    std::vector<prt_text_error>& errors_;
    int number_ = 0;
    // For each entry of layout_lines(), by index, the number of the line that gave it. 0 means not
    // yet given, which works because lines are numbered from 1.
    std::vector<int> seen_ = std::vector<int>(layout_lines().size(), 0);
};

}  // namespace

// Codes 33 to 126 stand for themselves. The space is named SP because it would be lost among the
// spaces that join() puts between codes.
std::string prt_text_code_name(int code)
{
    if (code >= 0 && code <= 32) {
        return CONTROL_NAMES[code];
    }
    if (code == 127) {
        return "DEL";
    }
    if (code > 127) {
        return std::to_string(code);
    }
    return std::string(1, static_cast<char>(code));
}

std::string prt_text_dump()
{
    const editor_state& e = g_editor;
    std::string out;
    int page = 0;
    for (const layout_line& l : layout_lines()) {
        // A blank line parts the pages; none comes before page 0.
        if (l.page != page) {
            out += '\n';
            page = l.page;
        }
        std::string line = row_label_text(layout_table[l.label_row]);
        if (l.label_row == DAISY_ROW) {
            // Any other content, a blank field included, is written as N.
            const char a = e.value[DAISY_ROW][0];
            line += a == 'Y' || a == 'y' ? " Y" : " N";
        } else if (l.label_row == NAME_ROW) {
            line += ' ' + quoted_name(e.value[NAME_ROW]);
        } else {
            // The names go only into the comment at the end of the line, where a code shown as #
            // or | cannot disturb the reading.
            const std::vector<int> on = prt_group_codes(l.label_row, l.on_rows);
            std::string comment = join(on, true);
            line += ' ' + join(on, false);
            if (l.off_row >= 0) {
                const std::vector<int> off = prt_group_codes(l.off_row, l.off_rows);
                // Pads the On codes to a fixed width so that the bars line up. Seven codes of
                // three digits take 7 * 3 + 6 = 27 characters, exactly ON_COLUMN_WIDTH, so resize
                // does not cut a full group.
                line.resize(std::strlen(layout_table[l.label_row].label) + 1 + ON_COLUMN_WIDTH, ' ');
                line += " | " + join(off, false);
                if (!off.empty()) {
                    comment += (comment.empty() ? "| " : " | ") + join(off, true);
                }
            }
            // Drops the padding left by empty groups. The bar itself stays when there are no Off
            // codes, as codes() insists on it.
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            if (!comment.empty()) {
                line += "  # " + comment;
            }
        }
        out += line + '\n';
    }
    return out;
}

std::vector<prt_text_error> prt_text_read(std::string_view text)
{
    std::vector<prt_text_error> errors;
    text_reader reader(errors);
    int number = 0;
    std::size_t start = 0;
    // A last line without a newline is still read, and a newline at the very end starts no further
    // line. Blank and comment lines are counted too, so the numbers match the text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        reader.line(text.substr(start, end - start), ++number);
        start = end + 1;
    }
    reader.finish();
    return errors;
}
