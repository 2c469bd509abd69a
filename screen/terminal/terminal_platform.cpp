// The terminal platform: the 25x80 cells kept here and given to curses only when a key is awaited,
// the view on 23 or 24 rows, the size notice, the underline cursor, keys through the shared reader,
// and the start with its give-back layers.
#include "screen/terminal/terminal_platform.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/io.h"
#include "screen/terminal/entry.h"
#include "screen/terminal/giveback_bytes.h"
#include "screen/terminal/keymap.h"
#include "screen/terminal/terminal.h"
#include "term/giveback.h"

namespace {

// The fewest rows the screen is shown on. The first and the 25th row hold only the edges of the
// editor's frame. 24 rows are what most terminals open with (xterm, GNOME Terminal, macOS
// Terminal), and tmux attached in one of them gives 23, its status line taking one: on 24 rows
// the screen is shown without its last row, on 23 without its first and its last.
constexpr int FEWEST_ROWS = PLATFORM_ROWS - 2;

// How long one key_ready waits for input before it reports that none came.
constexpr int INPUT_WAIT_MS = 100;

bool start_colours()
{
    if (!has_colors() || start_color() != OK || COLORS < 8 || COLOR_PAIRS < 64)
        return false;
    // Pair 0, for white on black (and reversed, black on white), is the terminal's own: going
    // back to it costs no colour changes. Without default colours curses sends white and black
    // after every colour, which triples the bytes of a typed character. The other pairs are set
    // up when a cell first needs them (terminal_platform::curses_cell).
    use_default_colors();
    return true;
}

// The lines of the size notice, broken between words to fit `width`.
std::string wrap_words(const std::string& text, int width)
{
    std::string out, line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos)
            j = text.size();
        std::string word = text.substr(i, j - i);
        i = j + 1;
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) {
                out += line + '\n';
                line.clear();
            }
            out += word.substr(0, static_cast<std::size_t>(width)) + '\n';
            word.erase(0, static_cast<std::size_t>(width));
        }
        if (word.empty())
            continue;
        if (line.empty())
            line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= width)
            line += ' ' + word;
        else {
            out += line + '\n';
            line = word;
        }
    }
    if (!line.empty())
        out += line + '\n';
    return out;
}

}  // namespace

bool curses_configure()
{
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);  // for the keypad's application mode; its keys are decoded here
    meta(stdscr, TRUE);
    typeahead(-1);  // curses never looks at the input, and every wait shows the whole screen
    return start_colours();
}

terminal_platform::terminal_platform(bool colour, bool utf8, int input_fd)
    : colour_(colour), utf8_(utf8), input_fd_(input_fd), keys_(input_fd)
{
    for (cell& c : shadow_)
        c = make_cell(' ', 0x07);
    for (int a = 0; a < 256; ++a) {
        looks_[a] = colour_ ? colour_look(a) : mono_look(a);
        glyphs_[a] = terminal_glyph(a, utf8_);
    }
    term_decoder_use_utf8(keys_.decoder(), utf8_);
    keymap_configure(keys_.decoder());
    fit_to_terminal();
}

terminal_platform::~terminal_platform() { restore(); }

void terminal_platform::curses_cell(cell c, bool under_cursor, cchar_t& out)
{
    const int attr = cell_attr(c);
    const cell_look look = under_cursor ? cursor_look(looks_[attr], attr, colour_) : looks_[attr];
    if (look.pair != 0 && !pair_ready_[look.pair]) {
        init_pair(look.pair, static_cast<short>(ibm_to_ansi_colour(attr & 7)),
                  static_cast<short>(ibm_to_ansi_colour((attr >> 4) & 7)));
        pair_ready_[look.pair] = true;
    }
    const cell_glyph glyph = look.hidden ? cell_glyph{} : glyphs_[cell_char(c)];
    wchar_t text[2] = {glyph.ch, 0};
    setcchar(&out, text, look.attrs | glyph.attrs, look.pair, nullptr);
}

void terminal_platform::use_underline_cursor(const cursor_shape& shape, std::size_t layer, int output_fd)
{
    shape_request_ = shape.request;
    shape_layer_ = layer;
    output_fd_ = output_fd;
}

int terminal_platform::shown_rows() const { return LINES < PLATFORM_ROWS ? LINES : PLATFORM_ROWS; }

void terminal_platform::fit_to_terminal()
{
    // The fresh line goes to the bottom row of the terminal as it is now.
    if (fresh_line_)
        term_hold(fresh_line_bytes(LINES), "");
    if (LINES < FEWEST_ROWS || COLS < PLATFORM_COLS) {
        fits_ = false;
        show_size_notice();
        return;
    }
    // After a resize the terminal's content is not known: draw everything again, at the next
    // flush.
    fits_ = true;
    werase(stdscr);
    clearok(curscr, TRUE);
    erased();
}

void terminal_platform::erased()
{
    // What werase left is the blank of attribute 0x07 where that looks plain; else nothing that
    // curses holds is known.
    const cell_look& look = looks_[0x07];
    const cell_glyph& glyph = glyphs_[0x20];
    drawn_known_ = look.pair == 0 && look.attrs == A_NORMAL && !look.hidden && glyph.ch == L' ' && glyph.attrs == 0;
    for (cell& c : drawn_)
        c = make_cell(' ', 0x07);
    drawn_cursor_ = -1;
    changed_ = true;
}

void terminal_platform::draw_changed()
{
    if (!changed_)
        return;
    // Each run of changed cells along a row goes to curses at once, and moves no cursor.
    cchar_t run[PLATFORM_COLS];
    for (int row = 0; row < shown_rows() && row + view_top_ < PLATFORM_ROWS; ++row) {
        const int start = (row + view_top_) * PLATFORM_COLS;
        for (int col = 0; col < PLATFORM_COLS;) {
            int end = col;
            for (; end < PLATFORM_COLS; ++end) {
                const int i = start + end;
                const bool under_cursor = i == cursor_cell_;
                if (drawn_known_ && shadow_[i] == drawn_[i] && under_cursor == (i == drawn_cursor_))
                    break;
                curses_cell(shadow_[i], under_cursor, run[end - col]);
                drawn_[i] = shadow_[i];
            }
            if (end > col)
                mvwadd_wchnstr(stdscr, row, col, run, end - col);
            col = end + 1;
        }
    }
    drawn_known_ = true;
    drawn_cursor_ = cursor_cell_;
    changed_ = false;
}

void terminal_platform::show_size_notice()
{
    werase(stdscr);
    clearok(curscr, TRUE);
    attrset(A_NORMAL);
    char text[256];
    std::snprintf(text, sizeof text,
                  "The terminal is too small: %d columns by %d rows. This program needs at least "
                  "%d columns by %d rows. Enlarge the window to go on, or press F10, Ctrl-C or Esc "
                  "to leave.",
                  COLS, LINES, PLATFORM_COLS, FEWEST_ROWS);
    std::string wrapped = wrap_words(text, COLS > 0 ? COLS : 1);
    int row = 0;
    std::size_t start = 0;
    while (row < LINES && start < wrapped.size()) {
        std::size_t end = wrapped.find('\n', start);
        mvaddnstr(row, 0, wrapped.c_str() + start, static_cast<int>(end - start));
        start = end + 1;
        ++row;
    }
    if (cursor_visibility_ != 0 && curs_set(0) != ERR)
        cursor_visibility_ = 0;
    wrefresh(stdscr);
}

// As a run the user ends at its first question: the terminal given back, a file the run created
// and never saved removed, and unsaved changes kept by the program's last word (screen_end_run,
// which the program's main loop comes to on the ending recorded here). No key is read after it.
void terminal_platform::leave_from_notice()
{
    left_ = true;
    screen_ending_record(screen_ending::cause::left_at_notice);
}

void terminal_platform::read_cells(int row, int col, cell* cells, int count)
{
    int start = row * PLATFORM_COLS + col;
    for (int i = 0; i < count; ++i)
        cells[i] = shadow_[start + i];
}

// Cells reach curses when the program waits for a key (flush): a cell written many times before
// it is drawn once, and one that holds what curses has already is not drawn at all.
void terminal_platform::write_cells(int row, int col, const cell* cells, int count)
{
    int start = row * PLATFORM_COLS + col;
    for (int i = 0; i < count; ++i)
        shadow_[start + i] = cells[i];
    changed_ = true;
}

void terminal_platform::set_cursor(int row, int col)
{
    cursor_row_ = row;
    cursor_col_ = col;
}

void terminal_platform::scroll_up(int top, int left, int bottom, int right, int lines, int attr)
{
    if (top < 0)
        top = 0;
    if (left < 0)
        left = 0;
    if (bottom >= PLATFORM_ROWS)
        bottom = PLATFORM_ROWS - 1;
    if (right >= PLATFORM_COLS)
        right = PLATFORM_COLS - 1;
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height)
        lines = height;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            int from = r + lines;
            cell v = from <= bottom ? shadow_[from * PLATFORM_COLS + c] : make_cell(' ', attr);
            shadow_[r * PLATFORM_COLS + c] = v;
        }
    }
    changed_ = true;
}

std::uint16_t terminal_platform::equipment_word()
{
    // Bits 5-4: 10 is an 80x25 colour adapter, 11 the monochrome one.
    return colour_ ? 0x0020 : 0x0030;
}

std::uint8_t terminal_platform::ega_control_byte() { return 0; }

void terminal_platform::bell()
{
    if (!restored_)
        ::beep();
}

// Where the view follows the cursor: the frame's top row is the first to go, and the cursor's
// row stays in view.
void terminal_platform::follow_cursor(int index)
{
    const int rows = shown_rows();
    const int row = index / PLATFORM_COLS;
    int top = rows < PLATFORM_ROWS - 1 ? 1 : 0;
    if (row < top)
        top = row;
    else if (row >= top + rows)
        top = row - rows + 1;
    if (!shape_request_.empty() && cursor_cell_ != index) {
        cursor_cell_ = index;
        changed_ = true;
    }
    if (top != view_top_) {
        // Every row moves: what curses holds at each place is another cell's.
        view_top_ = top;
        drawn_known_ = false;
        changed_ = true;
    }
}

// Curses' cnorm, which showing the cursor sends at once, turns the cursor's blinking off in
// xterm: the shape comes after it.
void terminal_platform::ask_for_shape()
{
    if (!shape_request_.empty())
        host_write_all(output_fd_, shape_request_.data(), shape_request_.size());
}

void terminal_platform::flush()
{
    if (!fits_)
        return;
    const bool on_screen =
        cursor_row_ >= 0 && cursor_row_ < PLATFORM_ROWS && cursor_col_ >= 0 && cursor_col_ < PLATFORM_COLS;
    if (on_screen) {
        follow_cursor(cursor_row_ * PLATFORM_COLS + cursor_col_);
    } else if (cursor_cell_ >= 0) {
        cursor_cell_ = -1;
        changed_ = true;
    }
    draw_changed();
    const int want = on_screen ? 1 : 0;
    if (want != cursor_visibility_) {
        // A terminal that cannot be told is not told again.
        curs_set(want);
        cursor_visibility_ = want;
        if (want == 1)
            ask_for_shape();
    }
    if (on_screen)
        wmove(stdscr, cursor_row_ - view_top_, cursor_col_);
    wrefresh(stdscr);
}

// The shape the terminal reported is the one to give back.
void terminal_platform::take_shape_report()
{
    const int shape = term_decoder_cursor_shape(keys_.decoder());
    if (shape == reported_shape_ || shape_request_.empty())
        return;
    reported_shape_ = shape;
    term_hold_bytes(shape_layer_, cursor_shape_bytes(reported_shape_), "");
}

void terminal_platform::wait_for_keys(int timeout_ms)
{
    if (fits_) {
        keys_.wait(timeout_ms);
    } else {
        // Keys pressed while the size notice shows would act on a screen nobody sees, all that
        // came with them too; those that leave a program leave it from there.
        for (int key = keys_.key(timeout_ms); key > 0; key = keys_.ready() ? keys_.key(0) : TERM_NOTHING_YET) {
            if (key == TERM_KEY_F10 || key == TERM_KEY_ESC) {
                leave_from_notice();
                break;
            }
        }
    }
    take_shape_report();
}

void terminal_platform::catch_up()
{
    const bool resumed = term_take_resumed();
    const bool resized = term_take_resized();
    if (!resumed && !resized)
        return;
    if (resumed) {
        // Given back and taken again behind curses' back, the terminal shows its cursor (cnorm);
        // curses is told so, and hides it again where it should.
        curs_set(1);
        cursor_visibility_ = 1;
        ask_for_shape();
    }
    // The size may have changed while the program was stopped, where no resize reaches it.
    struct winsize size {};
    if (ioctl(input_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    fit_to_terminal();
}

bool terminal_platform::key_ready()
{
    if (keys_.ready() || keys_.ended() || restored_ || left_)
        return true;
    // In the background the shell reads the keys; taken there, they would look like an input
    // that has ended.
    term_wait_for_foreground();
    catch_up();
    flush();
    wait_for_keys(INPUT_WAIT_MS);
    return keys_.ready() || keys_.ended() || left_;
}

int terminal_platform::read_byte()
{
    while (!keys_.ready() && !keys_.ended() && !restored_ && !left_)
        key_ready();
    // Left at the notice, the run reads nothing more; given back, the terminal is the shell's
    // again: only what came before is read.
    const int b = !left_ && (keys_.ready() || keys_.ended()) ? keys_.byte(0) : TERM_INPUT_ENDED;
    return b >= 0 ? b : PLATFORM_INPUT_ENDED;
}

void terminal_platform::restore()
{
    if (restored_)
        return;
    restored_ = true;
    // An answer about the shape that has come but not been read yet is taken, so that it is
    // given back, and not left for the shell to read as typed text.
    if (!shape_request_.empty() && reported_shape_ == TERM_NO_SHAPE) {
        keys_.take_waiting();
        take_shape_report();
    }
    // Top first: the fresh line, curses' own end and the modes as they were found, then the
    // cursor's shape.
    for (; layers_above_ > 0; --layers_above_)
        term_pop();
    if (curses_layer_)
        term_pop([] { endwin(); });
    else
        endwin();
    curses_layer_ = false;
    for (; layers_below_ > 0; --layers_below_)
        term_pop();
}

namespace {

terminal_platform* the_terminal = nullptr;

// Ctrl-Z (the terminal's suspend character, stty susp) stops the program as it stops any
// full-screen program; Ctrl-C and Ctrl-\ stay keys.
void allow_suspend(int fd)
{
    struct termios t {};
    if (tcgetattr(fd, &t) != 0)
        return;
    t.c_lflag |= ISIG;
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    if (tcsetattr(fd, TCSANOW, &t) == 0)
        def_prog_mode();
}

}  // namespace

screen_platform* terminal_start(const char* program)
{
    if (the_terminal != nullptr)
        return the_terminal;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program);
        return nullptr;
    }
    // The character set is all the program takes from the locale: its messages, numbers and
    // times are its own, and loading the other categories would only slow the start.
    std::setlocale(LC_CTYPE, "");
    // Before curses starts, so that it installs no handlers of its own.
    term_catch_signals();

    const char* term = std::getenv("TERM");
    if (term == nullptr)
        term = "";
    // A terminal that cannot place the cursor (dumb, a printing terminal) would be drawn on
    // blind.
    const terminal_entry entry = entry_read();
    if (!entry.places_cursor) {
        std::fprintf(stderr, "%s: cannot drive a terminal of type \"%s\": it cannot place the cursor\n", program, term);
        return nullptr;
    }
    // The modes kept before they change, so that no signal can leave them changed; the cursor's
    // shape in a layer under curses' own, given back after curses' last cnorm.
    const cursor_shape& shape = entry.underline;
    const std::size_t shape_layer = term_depth();
    const bool holds_shape = !shape.request.empty() && term_push(STDOUT_FILENO);
    // Taken again, the program asks for the shape itself once it shows the cursor.
    if (holds_shape)
        term_hold(shape.reset, "");
    const bool holds_curses = term_push(STDOUT_FILENO);

    // newterm, unlike initscr, lets us word the failure ourselves.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        std::fprintf(stderr, "%s: cannot drive a terminal of type \"%s\"\n", program, term);
        return nullptr;
    }
    set_term(screen);
    bool colour = curses_configure();
    allow_suspend(STDOUT_FILENO);
    // What curses has set up, for where curses cannot be asked to undo it or do it again.
    if (holds_curses)
        term_hold(curses_give_back_bytes(), curses_take_bytes());
    // The shape the user has, asked before it changes; the answer comes among the keys, now that
    // they are read without echo. The first screen does not wait for it.
    if (holds_shape)
        host_write_all(STDOUT_FILENO, shape.query.data(), shape.query.size());
    // Where no alternate screen takes the program's screen away, the shell's prompt would come
    // back on top of it.
    const std::string fresh_line = fresh_line_bytes(LINES);
    const bool holds_fresh_line = holds_curses && !fresh_line.empty() && term_push(STDOUT_FILENO);
    if (holds_fresh_line)
        term_hold(fresh_line, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Lives to the end of the program, and gives the terminal back as the program exits.
    static terminal_platform terminal(colour, utf8, STDIN_FILENO);
    terminal.give_back_layers(holds_shape ? 1 : 0, holds_curses, holds_fresh_line ? 1 : 0);
    if (holds_fresh_line)
        terminal.holds_fresh_line();
    if (holds_shape)
        terminal.use_underline_cursor(shape, shape_layer, STDOUT_FILENO);
    the_terminal = &terminal;
    return the_terminal;
}
