// A small program on the terminal platform for the end-to-end tests: it shows what it reads and
// what the terminal makes of characters and attributes, so that a test can read it back.
//
//   row 0      TERMCHECK PID <pid> ADAPTER COLOUR|MONO
//   row 1      KEYS <count> LAST <key value, 4 hex digits>   (the cursor stands after it)
//   row 2      FIELD and a one-cell field in reverse video (0x70) at column FIELD_COL
//   rows 4-11  "XX " then the 32 code page 437 characters from XX on
//   rows 14-24 "ATTR XX " then "SAMPLE" in attribute XX
//
// Ctrl-F puts the cursor on the one-cell field, Ctrl-B on the first column of the last row; they
// count as no key. Ctrl-Q ends it with status 0; the end of input with status 1. With --hook
// FILE, the abort hook creates FILE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/platform.h"
#include "screen/terminal/terminal.h"

namespace {

constexpr int FIELD_ROW = 2;
constexpr int FIELD_COL = 6;

const int sample_attrs[] = {0x07, 0x0F, 0x70, 0x1E, 0x4F, 0x01, 0x09, 0x00, 0x8E, 0x2A, 0x74};

char hook_file[4096];

void hook_writes_file(int)
{
    int fd = open(hook_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, "abort\n", 6);
        (void)ignored;
        close(fd);
    }
}

void put_text(screen_platform& p, int row, int col, const char* text, int attr)
{
    cell cells[80];
    int n = 0;
    while (text[n] != '\0' && col + n < 80) {
        cells[n] = make_cell(static_cast<unsigned char>(text[n]), attr);
        ++n;
    }
    p.write_cells(row, col, cells, n);
}

void show_key(screen_platform& p, int count, int value)
{
    char line[81];
    std::snprintf(line, sizeof line, "KEYS %d LAST %04X ", count, value);
    put_text(p, 1, 0, line, 0x07);
    p.set_cursor(1, static_cast<int>(std::strlen(line)));
}

void draw(screen_platform& p)
{
    p.scroll_up(0, 0, 24, 79, 0, 0x07);
    char line[81];
    std::snprintf(line, sizeof line, "TERMCHECK PID %d ADAPTER %s", static_cast<int>(getpid()),
                  (p.equipment_word() & 0x30) == 0x30 ? "MONO" : "COLOUR");
    put_text(p, 0, 0, line, 0x07);
    show_key(p, 0, 0);
    put_text(p, FIELD_ROW, 0, "FIELD", 0x07);
    put_text(p, FIELD_ROW, FIELD_COL, "N", 0x70);
    put_text(p, 3, 0, "CP437", 0x07);
    for (int r = 0; r < 8; ++r) {
        std::snprintf(line, sizeof line, "%02X ", r * 32);
        put_text(p, 4 + r, 0, line, 0x07);
        cell cells[32];
        for (int i = 0; i < 32; ++i)
            cells[i] = make_cell(r * 32 + i, 0x07);
        p.write_cells(4 + r, 3, cells, 32);
    }
    put_text(p, 13, 0, "COLOURS", 0x07);
    int row = 14;
    for (int attr : sample_attrs) {
        std::snprintf(line, sizeof line, "ATTR %02X ", attr);
        put_text(p, row, 0, line, 0x07);
        put_text(p, row, 8, "SAMPLE", attr);
        ++row;
    }
}

// The end of the input ends the run with status 1; where the user left at the size notice, main
// ends it as that ending says.
int input_ended(screen_platform& p)
{
    if (screen_ending_pending() == nullptr) {
        screen_run_abort_hook();
        p.restore();
    }
    return 1;
}

// Shows each key read until Ctrl-Q or the end of the input; the exit status.
int show_keys(screen_platform& p)
{
    draw(p);
    int count = 0;
    for (;;) {
        int b = p.read_byte();
        if (b == PLATFORM_INPUT_ENDED)
            return input_ended(p);
        int value = b;
        if (b == 0) {
            int scan = p.read_byte();
            if (scan == PLATFORM_INPUT_ENDED)
                return input_ended(p);
            value = 0x100 + scan;
        }
        if (value == 0x11) {
            p.restore();
            return 0;
        }
        if (value == 0x06) {
            p.set_cursor(FIELD_ROW, FIELD_COL);
            continue;
        }
        if (value == 0x02) {
            p.set_cursor(24, 0);
            continue;
        }
        show_key(p, ++count, value);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hook") == 0) {
        std::snprintf(hook_file, sizeof hook_file, "%s", argv[2]);
        screen_set_abort_hook(hook_writes_file);
    }
    screen_platform* p = terminal_start("termcheck");
    if (p == nullptr)
        return 1;
    const int status = show_keys(*p);
    if (const screen_ending* ending = screen_ending_pending())
        return screen_end_run(*ending);  // left at the size notice
    return status;
}
