// Draws what the byte benchmark (scripts/bench-terminal-bytes.py) measures, one step at a time:
// after each step it waits for a key (which sends the screen) and reports the step's name on the
// file descriptor given as its argument, so that the benchmark can count that step's bytes.
//
//   drawn    an editor-like screen: frame, a page of labels and fields in the editor's window
//   typed    one character typed into the active field
//   page     the next page drawn into the window (rows 3-21, columns 3-78)
//   full     all 2000 cells changed
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/platform.h"
#include "screen/terminal/terminal.h"

namespace {

constexpr int SAY = 0x07, GET = 0x0F, ACTIVE = 0x70, HEAD = 0x0F;
constexpr int WIN_TOP = 3, WIN_LEFT = 3, WIN_ROWS = 19, WIN_COLS = 76;

const char* const labels[2][13] = {
    {"BOLD", "UNDERLINE", "SUPERSCRIPT", "SUBSCRIPT", "DOUBLE STRIKE", "10 PITCH", "12 PITCH", "15 PITCH",
     "PROPORTIONAL", "LINE SPACING 6", "LINE SPACING 8", "PRINT INIT", "PRINT TERMINATE"},
    {"FONT 1", "FONT 2", "FONT 3", "FONT 4", "FONT 5", "FONT 6", "FONT 7", "FONT 8", "ITALIC", "OVERSTRIKE", "SHADOW",
     "WIDE", "CONDENSED"},
};

int marker_fd = -1;
cell row_cells[WIN_COLS];

void put(screen_platform& p, int row, int col, const std::string& text, int attr)
{
    cell cells[80];
    int n = 0;
    for (char c : text) {
        if (col + n >= 80)
            break;
        cells[n++] = make_cell(static_cast<unsigned char>(c), attr);
    }
    p.write_cells(row, col, cells, n);
}

// One window row as the window layer sends it: the whole row of the window, every time.
void window_row(screen_platform& p, int r, const std::string& text, const int* attrs)
{
    for (int c = 0; c < WIN_COLS; ++c)
        row_cells[c] = make_cell(c < static_cast<int>(text.size()) ? text[c] : ' ', attrs[c]);
    p.write_cells(WIN_TOP + r, WIN_LEFT, row_cells, WIN_COLS);
}

void draw_page(screen_platform& p, int page)
{
    for (int r = 0; r < WIN_ROWS; ++r) {
        std::string text(WIN_COLS, ' ');
        int attrs[WIN_COLS];
        for (int& a : attrs)
            a = SAY;
        auto place = [&](int col, const std::string& s, int attr) {
            for (std::size_t i = 0; i < s.size() && col + static_cast<int>(i) < WIN_COLS; ++i) {
                text[col + i] = s[i];
                attrs[col + i] = attr;
            }
        };
        if (r == 0) {
            char head[40];
            std::snprintf(head, sizeof head, "DECIMAL MODE Page %d of 4", page + 2);
            place(50, head, HEAD);
        } else if (r == 2) {
            place(18, "ON CODES", HEAD);
            place(48, "OFF CODES", HEAD);
        } else if (r == 3) {
            place(0, std::string(74, '-'), HEAD);
        } else if (r >= 4 && r < 17) {
            place(0, labels[page][r - 4], SAY);
            for (int f = 0; f < 14; ++f) {
                int code = (r * 7 + f * 13 + page * 5) % 40;
                std::string value = code < 12 ? std::to_string(code + 20) : "___";
                while (value.size() < 3)
                    value += '_';
                place(18 + f * 4 + (f >= 7 ? 2 : 0), value, GET);
            }
        }
        window_row(p, r, text, attrs);
    }
}

void draw_frame(screen_platform& p)
{
    p.scroll_up(0, 0, 24, 79, 0, SAY);
    put(p, 0, 28, "ORVANTINE PRINTER SETUP", HEAD);
    put(p, 1, 0, std::string(80, '\xCD'), HEAD);
    put(p, 22, 0, std::string(80, '\xCD'), HEAD);
    put(p, 23, 1, "PgUp/PgDn page  F2 mode  Tab next  F10 save and quit  Esc undo field", SAY);
}

// Sends the screen (the wait for a key does that), reports the step and waits for the go-ahead;
// 0, or the exit status of a run that cannot go on.
int step_done(screen_platform& p, const char* name)
{
    p.key_ready();
    std::string line = std::string(name) + "\n";
    if (write(marker_fd, line.data(), line.size()) < 0)
        return 2;
    return p.read_byte() == PLATFORM_INPUT_ENDED ? 1 : 0;
}

// The four steps; 0, or the exit status of the step that could not go on.
int run_steps(screen_platform& p)
{
    draw_frame(p);
    draw_page(p, 0);
    // The active field: row 4 of the window, first On code, shown in the active colour.
    const int field_row = WIN_TOP + 4, field_col = WIN_LEFT + 18;
    put(p, field_row, field_col, "___", ACTIVE);
    p.set_cursor(field_row, field_col);
    if (int status = step_done(p, "drawn"))
        return status;

    put(p, field_row, field_col, "7", ACTIVE);
    p.set_cursor(field_row, field_col + 1);
    if (int status = step_done(p, "typed"))
        return status;

    draw_page(p, 1);
    p.set_cursor(field_row, field_col);
    if (int status = step_done(p, "page"))
        return status;

    cell all[PLATFORM_ROWS * PLATFORM_COLS];
    for (int i = 0; i < PLATFORM_ROWS * PLATFORM_COLS; ++i)
        all[i] = make_cell('A' + (i % 26), (i / 80) % 2 ? GET : SAY);
    p.write_cells(0, 0, all, PLATFORM_ROWS * PLATFORM_COLS);
    return step_done(p, "full");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: termbench MARKER-FD\n", stderr);
        return 2;
    }
    marker_fd = std::atoi(argv[1]);
    screen_platform* p = terminal_start("termbench");
    if (p == nullptr)
        return 1;
    const int status = run_steps(*p);
    if (const screen_ending* ending = screen_ending_pending())
        return screen_end_run(*ending);  // left at the size notice
    p->restore();
    return status;
}
