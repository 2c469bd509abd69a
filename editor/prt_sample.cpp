// The test page for a printer: its initialisation, a title, one line for each attribute with its
// codes around the sample text, and its end; printable ASCII only, in lines ended by CR LF.
#include "editor/prt_sample.h"

#include <vector>

#include "editor/editor.h"
#include "editor/prt.h"

// Letters, digits and every ASCII punctuation character.
const char PRT_SAMPLE_TEXT[] = "AaBbZz 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

namespace {

constexpr int NAME_ROW = 1;
constexpr const char* TITLE = "ORVANTINE PRINTER TEST PAGE: ";
constexpr const char* NO_NAME = "(no name)";
constexpr const char* BLANK = "(blank)";
constexpr const char* NO_ON_CODES = "(no On codes)";
constexpr const char* CRLF = "\r\n";
// The longest label, 16 characters, and two blanks before the codes.
constexpr std::size_t CODES_COLUMN = 18;

// The attributes that act on the page rather than on text: sent at its start and its end.
constexpr const char* INITIALIZE = "PRINT INITIALIZE";
constexpr const char* TERMINATE = "PRINT TERMINATE";
constexpr const char* FORMFEED = "FORMFEED";
// What a pitch's line and a font's line end with, so that the next line is as the first.
constexpr const char* PITCH_DEFAULT = "PITCH 10 DEFAULT";
constexpr const char* FONT_DEFAULT = "FONT 1";

const layout_line& line_of(const char* key)
{
    for (const layout_line& l : layout_lines()) {
        if (l.key == key) {
            return l;
        }
    }
    return layout_lines().front();  // not reached: every key is the layout's own
}

std::string bytes_of(const std::vector<int>& codes)
{
    std::string out;
    for (int c : codes) {
        out += static_cast<char>(c);
    }
    return out;
}

std::string on_codes(const layout_line& l) { return bytes_of(prt_group_codes(l.label_row, l.on_rows)); }

std::string off_codes(const layout_line& l)
{
    return l.off_row < 0 ? std::string() : bytes_of(prt_group_codes(l.off_row, l.off_rows));
}

// Text from outside (the name in the file, the file's name) as a printer of any kind prints it.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return out;
}

std::string printer_name()
{
    const char* value = g_editor.value[NAME_ROW];
    char shown[32];
    const int n = field_text(shown, value);
    return n == 0 ? NO_NAME : printable(std::string(shown, static_cast<std::size_t>(n)));
}

}  // namespace

std::string prt_sample_page(const std::string& file_name)
{
    std::string page = on_codes(line_of(INITIALIZE));
    page += TITLE + printer_name() + " (" + printable(file_name) + ")" + CRLF;
    // The pitches have a page of their own, and so have the fonts.
    const layout_line& pitches = line_of(PITCH_DEFAULT);
    const layout_line& fonts = line_of(FONT_DEFAULT);
    int page_of_lines = 0;
    for (const layout_line& l : layout_lines()) {
        if (l.page == 0) {
            continue;
        }
        if (l.page != page_of_lines) {
            page += CRLF;
            page_of_lines = l.page;
        }
        const std::string on = on_codes(l);
        const std::string off = off_codes(l);
        const bool acts_on_the_page = l.key == INITIALIZE || l.key == TERMINATE || l.key == FORMFEED;
        if (acts_on_the_page && !on.empty()) {
            continue;
        }
        std::string line = l.key;
        line.resize(CODES_COLUMN, ' ');
        if (on.empty()) {
            line += off.empty() ? BLANK : NO_ON_CODES;
        } else {
            line += on + PRT_SAMPLE_TEXT + off;
            line += l.page == pitches.page ? on_codes(pitches) : l.page == fonts.page ? on_codes(fonts) : "";
        }
        page += line + CRLF;
    }
    return page + on_codes(line_of(TERMINATE)) + on_codes(line_of(FORMFEED));
}
