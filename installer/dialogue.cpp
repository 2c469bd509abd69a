#include "installer/dialogue.h"

#include "installer/dos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

const char BOX_CHAR[] = "\u2588";

namespace {

void box_chars(std::string& out, int count)
{
    for (int i = 0; i < count; ++i)
        out += BOX_CHAR;
}

} // namespace

std::string render_line(const screen_line& line)
{
    std::string out;
    if (line.kind != LINE_BLANK) {
        out.assign(8, ' ');
        if (line.kind == LINE_BAR) {
            box_chars(out, 62);
        } else {
            box_chars(out, 2);
            std::string inside;
            if (line.kind == LINE_TEXT)
                inside = std::string(static_cast<std::size_t>(line.indent), ' ') + line.text;
            inside.resize(BOX_INSIDE, ' ');
            out += inside;
            box_chars(out, 2);
        }
    }
    out += '\n';
    return out;
}

void con_write(const std::string& text)
{
    console().write(text.data(), text.size());
}

void con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::vector<char> text(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        console().write(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

void show_screen(screen_id screen)
{
    for (const screen_line* const* line = screen_lines(screen); *line; ++line)
        con_write(render_line(**line));
}

void beep()
{
    con_write("\a");
}

void show_error(const std::string& text)
{
    beep();
    con_write("***** ERROR ***** " + text + "\n");
}

int pause_message(const std::string& text)
{
    beep();
    con_write("\n" + text + "\n");
    int k = (static_cast<int>(text.size()) - 15) / 2;
    if (k > 0)
        con_write(std::string(static_cast<std::size_t>(k), ' '));
    con_write("Strike any key ");
    if (console().read_key() == CONSOLE_INPUT_ENDED)
        return INPUT_ENDED;
    con_write("\n");
    return 0;
}

int ask_yes_no(const std::string& question)
{
    con_write("\n" + question + " (Y/N): ");
    for (;;) {
        int key = console().read_key();
        if (key == CONSOLE_INPUT_ENDED)
            return INPUT_ENDED;
        if (key <= 32)
            continue;
        char typed = static_cast<char>(key);
        console().write(&typed, 1);
        if (key >= 'a' && key <= 'z')
            key -= 'a' - 'A';
        if (key == 'Y' || key == 'N') {
            con_write("\n");
            return key;
        }
        con_write("\b");
    }
}

int ask_text(const std::string& prompt, std::string& destination, std::size_t limit)
{
    con_write("\n" + prompt + " and strike Enter: ");
    std::string line;
    if (console().read_line(line) == CONSOLE_INPUT_ENDED)
        return INPUT_ENDED;
    if (line.size() > CONSOLE_LINE_MAX)
        line.resize(CONSOLE_LINE_MAX);
    std::size_t start = line.find_first_not_of(" \t\n\r\f\v");
    std::string rest = start == std::string::npos ? std::string() : line.substr(start);
    destination = rest.substr(0, limit);
    con_write("\n");
    return static_cast<int>(destination.size());
}

int report_input_ended()
{
    con_write("\n");
    show_error("The input ended before the installation was finished");
    console().flush();
    return 1;
}
