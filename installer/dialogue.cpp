// The dialogue on the console: boxed screens, errors, pauses, yes/no questions and typed answers.
// Every read first forgets what the disks held: a diskette can only change while the user is asked.
#include "installer/dialogue.h"

#include "host/text.h"
#include "installer/dos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// Turns stored screen lines, messages and prompts into console output, and keys or typed lines
// into answers. Most text goes out through con_write; con_printf and the echoed key hand their
// bytes to the console directly. The functions that ask report the end of input as INPUT_ENDED and
// leave it to their caller to stop. installer_use must have set the platform before anything here
// reads or writes.
const char BOX_CHAR[] = "\u2588";

namespace {

void box_chars(std::string& out, int count)
{
    for (int i = 0; i < count; ++i)
        out += BOX_CHAR;
}

struct code_range {
    char32_t first, last;
};

const code_range combining_marks[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
};

const code_range wide_characters[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N> bool in_ranges(const code_range (&ranges)[N], char32_t c)
{
    for (const code_range& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// A diskette can only be changed while the user is asked for something: whatever the disks
// looked like before is forgotten there.
int read_key()
{
    dos().forget();
    return console().read_key();
}

int read_line(std::string& line)
{
    dos().forget();
    return console().read_line(line);
}

}  // namespace

std::string render_line(const screen_line& line)
{
    std::string out;
    if (line.kind != LINE_BLANK) {
        // Both kinds of line come to 70 columns: 8 + 62 for a bar, 8 + 2 + 58 + 2 for a framed
        // line.
        out.assign(8, ' ');
        if (line.kind == LINE_BAR) {
            box_chars(out, 62);
        } else {
            box_chars(out, 2);
            std::string inside;
            if (line.kind == LINE_TEXT)
                inside = std::string(static_cast<std::size_t>(line.indent), ' ') + line.text;
            // Pads or cuts to 58 bytes, not columns, so the right border lines up only for text of
            // one byte per character.
            inside.resize(BOX_INSIDE, ' ');
            out += inside;
            box_chars(out, 2);
        }
    }
    out += '\n';
    return out;
}

std::size_t text_columns(const std::string& text)
{
    std::size_t columns = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        std::size_t length = host_utf8_decode(bytes + at, text.size() - at, c);
        if (length == 0) {
            // A length of 0 means the bytes did not decode; stepping over a single byte keeps the
            // loop moving and gives each such byte its column.
            ++columns;
            ++at;
            continue;
        }
        columns += in_ranges(combining_marks, c) ? 0 : in_ranges(wide_characters, c) ? 2 : 1;
        at += length;
    }
    return columns;
}

void con_write(const std::string& text) { console().write(text.data(), text.size()); }

void con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // The extra byte holds the terminating null that vsnprintf writes; it is not sent to the
        // console.
        std::vector<char> text(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        console().write(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

void show_screen(screen_id screen)
{
    std::string text;
    for (const screen_line* const* line = screen_lines(screen); *line; ++line)
        text += render_line(**line);
    con_write(text);
}

void beep() { con_write("\a"); }

void show_error(const std::string& text)
{
    beep();
    con_write("***** ERROR ***** " + text + "\n");
}

int pause_message(const std::string& text)
{
    beep();
    con_write("\n" + text + "\n");
    // 15 is the length of "Strike any key ". A message of 51 characters gives (51 - 15) / 2 = 18
    // blanks; the cast to int lets a shorter message go negative instead of wrapping.
    int k = (static_cast<int>(text.size()) - 15) / 2;
    if (k > 0)
        con_write(std::string(static_cast<std::size_t>(k), ' '));
    con_write("Strike any key ");
    if (read_key() == CONSOLE_INPUT_ENDED)
        return INPUT_ENDED;
    con_write("\n");
    return 0;
}

int ask_yes_no(const std::string& question)
{
    con_write("\n" + question + " (Y/N): ");
    for (;;) {
        int key = read_key();
        if (key == CONSOLE_INPUT_ENDED)
            return INPUT_ENDED;
        // Skips blanks, control keys and the 0 that announces an extended key, all without echo.
        // The end of input is negative too, so it has to be tested first or this loop would never
        // finish.
        if (key <= 32)
            continue;
        char typed = static_cast<char>(key);
        console().write(&typed, 1);
        // Folded only after the echo, so the screen shows the letter as it was typed.
        if (key >= 'a' && key <= 'z')
            key -= 'a' - 'A';
        if (key == 'Y' || key == 'N') {
            con_write("\n");
            return key;
        }
        // Puts the cursor back on the rejected character, so the next echo overwrites it.
        con_write("\b");
    }
}

int ask_text(const std::string& prompt, std::string& destination, std::size_t limit)
{
    con_write("\n" + prompt + " and strike Enter: ");
    std::string line;
    if (read_line(line) == CONSOLE_INPUT_ENDED)
        return INPUT_ENDED;
    // Cut before the leading white space is skipped, so skipped blanks use up part of the 1000
    // characters.
    if (line.size() > CONSOLE_LINE_MAX)
        line.resize(CONSOLE_LINE_MAX);
    std::size_t start = line.find_first_not_of(" \t\n\r\f\v");
    std::string rest = start == std::string::npos ? std::string() : line.substr(start);
    destination = rest.substr(0, limit);
    con_write("\n");
    // 0 is an empty or all-blank answer, distinct from INPUT_ENDED, which returns earlier and
    // leaves destination untouched.
    return static_cast<int>(destination.size());
}

int report_input_ended()
{
    con_write("\n");
    show_error("The input ended before the installation was finished");
    // Reads flush the output before they wait, but no read follows here.
    console().flush();
    return 1;
}
