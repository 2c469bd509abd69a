// The tmux driver: a private server for each session, the program's process recorded so that it is
// ended with its test, keys sent, and the pane captured as text or as styled cells.
#include "testing/tmux_session.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace e2e {

// ---- styled capture -------------------------------------------------------------------------

namespace {

// The SGR codes that switch one attribute on or off.
struct sgr_flag {
    // Compared with a whole parameter, so 1 matches bold and 10 does not; the member pointer lets
    // one loop serve all five attributes.
    int code;
    bool styled_cell::*flag;
    bool on;
};

// clang-format off
const sgr_flag sgr_flags[] = {
    {1, &styled_cell::bold, true},       {22, &styled_cell::bold, false},
    {4, &styled_cell::underline, true},  {24, &styled_cell::underline, false},
    {5, &styled_cell::blink, true},      {25, &styled_cell::blink, false},
    {7, &styled_cell::reverse, true},    {27, &styled_cell::reverse, false},
    {8, &styled_cell::hidden, true},     {28, &styled_cell::hidden, false},
};
// clang-format on

// Applies one SGR code at p[i]; returns how many parameters after it it used.
std::size_t apply_sgr_code(styled_cell& style, const std::vector<int>& p, std::size_t i)
{
    const int v = p[i];
    // The table is searched first, and a code found there uses no further parameters: 27 clears
    // reverse and returns 0.
    for (const sgr_flag& f : sgr_flags) {
        if (f.code == v) {
            style.*f.flag = f.on;
            return 0;
        }
    }
    // A reset puts back every default but the text, which is no part of the style and is carried
    // across the assignment.
    if (v == 0) {
        std::string text = style.text;
        style = styled_cell{};
        style.text = text;
    } else if (v >= 30 && v <= 37) {
        style.fg = v - 30;
    } else if (v == 39) {
        style.fg = -1;
    } else if (v >= 40 && v <= 47) {
        style.bg = v - 40;
    } else if (v == 49) {
        style.bg = -1;
    } else if (v >= 90 && v <= 97) {
        // The bright colours follow the eight plain ones: 91 gives 91 - 90 + 8 = 9, bright red.
        style.fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
        style.bg = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? style.fg : style.bg) = p[i + 2];
        // The 5 and the palette index are used up here. Read as codes of their own, the rest of
        // "38;5;4" would switch on blink and underline.
        return 2;
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // The 2 and three colour components are stepped over, so that none is taken for a code; fg
        // or bg keeps the value it had.
        return 4;  // direct colour: not used by curses programs here
    }
    // Unknown codes end here without effect, as does a 38 or 48 with too few parameters after it.
    return 0;
}

// Takes the text between "ESC[" and "m" and applies its codes from left to right, so a later code
// overrides an earlier one.
void apply_sgr(styled_cell& style, const std::string& params)
{
    std::vector<int> p;
    std::string cur;
    // The added ';' closes the last number. It also turns an empty string into the single
    // parameter 0, so "ESC[m" resets the style.
    for (char c : params + ";") {
        if (c == ';' || c == ':') {
            p.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The result is added on top of the loop's own step: in "38;5;196;1" the call at 0 returns 2,
    // and the next code read is the 1 at index 3.
    for (std::size_t i = 0; i < p.size(); ++i)
        i += apply_sgr_code(style, p, i);
}

// The glyphs of the VT100 line-drawing set, as the terminal draws its characters.
const struct {
    char vt100;
    const char* glyph;
} line_drawing_glyphs[] = {
    {'j', "┘"}, {'k', "┐"}, {'l', "┌"}, {'m', "└"}, {'n', "┼"}, {'q', "─"}, {'t', "├"}, {'u', "┤"},
    {'v', "┴"}, {'w', "┬"}, {'x', "│"}, {'a', "▒"}, {'0', "█"}, {'`', "◆"}, {'f', "°"}, {'g', "±"},
    {'y', "≤"}, {'z', "≥"}, {'{', "π"}, {'}', "£"}, {'~', "·"}, {',', "←"}, {'+', "→"}, {'-', "↑"},
    {'.', "↓"}, {'h', "░"}, {'o', "⎺"}, {'p', "⎻"}, {'r', "⎼"}, {'s', "⎽"}, {'|', "≠"},
};

// A character without an entry, such as a space or a capital letter, comes back unchanged.
std::string line_drawing_glyph(char c)
{
    for (const auto& g : line_drawing_glyphs)
        if (g.vt100 == c)
            return g.glyph;
    return std::string(1, c);
}

}  // namespace

// Walks the bytes once. Escape sequences change the running style or are skipped, a newline opens
// a row, and each other character becomes a cell with a copy of the style at that point.
std::vector<std::vector<styled_cell>> parse_styled_capture(const std::string& capture)
{
    // There is a row from the start, so rows.back() is valid before the first newline and an empty
    // capture gives one empty row.
    std::vector<std::vector<styled_cell>> rows(1);
    styled_cell style;
    bool line_drawing = false;  // between SO and SI: the line-drawing set
    std::size_t i = 0;
    while (i < capture.size()) {
        // Unsigned, since a UTF-8 byte in a signed char would be negative and pass for ASCII in
        // the length test below.
        unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x0E || c == 0x0F) {
            line_drawing = c == 0x0E;
            ++i;
        } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            // A control sequence runs to its first byte in 0x40-0x7E. In "ESC[1;31m" j stops at
            // the 'm', and the j - i - 2 = 4 bytes "1;31" are the parameters; sequences with
            // another final byte are dropped.
            std::size_t j = i + 2;
            while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E))
                ++j;
            if (j < capture.size() && capture[j] == 'm')
                apply_sgr(style, capture.substr(i + 2, j - i - 2));
            // For a sequence cut off by the end of the capture, j is the size and i goes one past
            // it, which ends the loop.
            i = j + 1;
        } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == ']') {
            // An operating system command, such as a hyperlink, ends with BEL or with ESC and a
            // backslash; its text must not become cells.
            std::size_t j = i + 2;
            while (j < capture.size() && capture[j] != '\a' &&
                   !(capture[j] == 0x1B && j + 1 < capture.size() && capture[j + 1] == '\\'))
                ++j;
            // Two bytes are passed for ESC and backslash, one for BEL.
            i = j < capture.size() && capture[j] == 0x1B ? j + 2 : j + 1;
        } else if (c == 0x1B) {
            i += 2;
        } else {
            // The lead byte gives the length of the UTF-8 character: 0xE2, which begins "─", gives
            // 3, so its bytes stay together in one cell.
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            styled_cell cell = style;
            cell.text = capture.substr(i, len);
            if (line_drawing && len == 1)
                cell.text = line_drawing_glyph(capture[i]);
            rows.back().push_back(cell);
            i += len;
        }
    }
    // The newline after the last row has opened one row too many. Just that one is removed, so
    // blank rows at the bottom of the screen stay.
    if (rows.size() > 1 && rows.back().empty())
        rows.pop_back();
    return rows;
}

// ---- tmux_session ---------------------------------------------------------------------------

namespace {

constexpr int POLL_MS = 10;

// Atomic, so that sessions made in different threads get different numbers; the process id in the
// socket name keeps test processes apart.
std::atomic<int> session_counter{0};

}  // namespace

// Names the socket and makes the directory; the server itself comes up in start.
tmux_session::tmux_session() : dir_("orvan-e2e")
{
    int n = session_counter.fetch_add(1);
    socket_ = "orvan-e2e-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

tmux_session::~tmux_session()
{
    // Once the pane's shell is reaped, another process may lead a session of its id: it starts
    // after this.
    const long long ending = ticks_since_boot();
    // The directory is a member and outlives this body, so the files the pane's shell writes to
    // still have their place while its processes are ended.
    run_tmux({"kill-server"});
    // A program that ignores the hangup, or hangs in its handler, would outlive its test.
    end_processes_of(pane_session_, 2000, ending);
}

// -L sends the command to this session's server, and -f /dev/null keeps the user's tmux
// configuration from changing what the tests see.
std::vector<std::string> tmux_session::tmux(std::vector<std::string> args) const
{
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return args;
}

// Hands back the output alone: a failed tmux command is not reported, and callers notice it by
// output that is empty or does not match.
std::string tmux_session::run_tmux(const std::vector<std::string>& args) const { return run_command(tmux(args)).out; }

// Writes a script, runs it as the pane's command and polls the pane's size. True says nothing
// about the program itself having started; wait_for_text or program_pid can tell that.
bool tmux_session::start(const std::vector<std::string>& argv, const options& o)
{
    std::string d = shell_quote(dir_.path());
    // The program records its process id, then becomes itself (exec keeps the id).
    std::string command =
        "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + shell_quote(dir_.file("pid")) + " env TERM=" + shell_quote(o.term);
    // env takes leading name=value words as variables and the first other word as the program, so
    // these must come before argv.
    for (const auto& [name, value] : o.env)
        command += " " + shell_quote(name + "=" + value);
    for (const auto& a : argv)
        command += " " + shell_quote(a);
    // The order of the script's steps counts. modes.after is written before the status, so it can
    // be read once a status is there; the status is renamed into place, so no reader finds half of
    // it; the closing sleep keeps the pane and its last screen.
    std::ofstream script(dir_.file("run.sh"));
    // A test that dies (killed, crashed) runs no destructor: the server then goes by itself. The
    // watcher is detached, so that the program stays the shell's only child.
    script << "( ( while kill -0 " << getpid() << " 2>/dev/null; do sleep 1; done; tmux -L " << shell_quote(socket_)
           << " -f /dev/null kill-server ) & ) >/dev/null 2>&1\n"
           << "stty -g > " << d << "/modes.before 2>/dev/null\n"
           << command << "\n"
           << "status=$?\n"
           << "stty -g > " << d << "/modes.after 2>/dev/null\n"
           << "echo $status > " << d << "/status.tmp && mv " << d << "/status.tmp " << d << "/status\n"
           << "printf '\\n__PROGRAM_ENDED__\\n'\n"
           << "exec sleep 86400\n";
    // Closed here so that the whole script is on disk before the pane's shell reads it.
    script.close();

    std::string w = std::to_string(o.width), h = std::to_string(o.height);
    // clang-format off
    run_tmux({"new-session", "-d", "-s", "main", "-x", w, "-y", h, "sh " + shell_quote(dir_.file("run.sh")),
              ";", "set-option", "-t", "main", "status", "off",
              ";", "set-window-option", "-t", "main", "window-size", "manual",
              ";", "set-option", "-s", "escape-time", "0"});
    // clang-format on
    pane_session_ = std::atoi(pane_format("#{pane_pid}").c_str());
    std::string want = w + "x" + h;
    // Counts the sleeps alone, 500 of them at most; the time the tmux calls take comes on top.
    for (int waited = 0; waited < 5000; waited += POLL_MS) {
        std::string size = pane_format("#{pane_width}x#{pane_height}");
        if (size == want)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return false;
}

std::string tmux_session::capture()
{
    std::string s = run_tmux({"capture-pane", "-p", "-t", "main"});
    // Takes off the newline that ends the last row, leaving newlines as separators.
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

std::vector<std::string> tmux_session::rows()
{
    std::vector<std::string> out;
    std::istringstream in(capture());
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::vector<std::vector<styled_cell>> tmux_session::styled_rows()
{
    return parse_styled_capture(run_tmux({"capture-pane", "-p", "-e", "-t", "main"}));
}

// The screen is looked at before the clock, so a timeout of 0 still gives one look. `pred` sees a
// fresh capture each time and may be called often.
bool tmux_session::wait_for(const std::function<bool(const std::string&)>& pred, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pred(capture()))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

// Rows are joined by newlines, so text that wraps onto the next row is not found.
bool tmux_session::wait_for_text(const std::string& text, int timeout_ms)
{
    return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout_ms);
}

void tmux_session::send_keys(const std::vector<std::string>& keys)
{
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    for (const auto& k : keys) {
        // A trailing ';' would end the tmux command.
        if (!k.empty() && k.back() == ';')
            args.push_back(k.substr(0, k.size() - 1) + "\\;");
        else
            args.push_back(k);
    }
    // The keys go in one command, which keeps their order.
    run_tmux(args);
}

// With -l tmux looks up no key names: "Enter" is typed as five letters.
void tmux_session::send_literal(const std::string& text)
{
    std::vector<std::string> args = {"send-keys", "-t", "main", "-l"};
    // Just a ';' at the very end needs the backslash; "a;b" passes as it is.
    if (!text.empty() && text.back() == ';')
        args.push_back(text.substr(0, text.size() - 1) + "\\;");
    else
        args.push_back(text);
    run_tmux(args);
}

// Does not wait for the program to redraw; follow it with wait_for before checking the screen.
void tmux_session::resize(int width, int height)
{
    run_tmux({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
}

// Line ends are stripped so that the value can be compared directly, as start does with "80x25".
std::string tmux_session::pane_format(const std::string& format)
{
    std::string s = run_tmux({"display-message", "-p", "-t", "main", format});
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The value is the shell's $?, so a program ended by a signal gives 128 plus its number, 143 for
// SIGTERM.
std::optional<int> tmux_session::exit_status()
{
    std::string s = read_file(dir_.file("status"));
    if (s.empty())
        return std::nullopt;
    return std::atoi(s.c_str());
}

// The status is read before the time is checked, so a timeout of 0 asks once.
std::optional<int> tmux_session::wait_for_exit(int timeout_ms)
{
    for (int waited = 0;; waited += POLL_MS) {
        if (auto s = exit_status())
            return s;
        if (waited >= timeout_ms)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

int tmux_session::program_pid()
{
    for (int waited = 0; waited < 5000; waited += POLL_MS) {
        std::string s = read_file(dir_.file("pid"));
        // The shell creates the file before it writes the number, so the closing newline is what
        // shows that the number is complete.
        if (!s.empty() && s.back() == '\n')
            return std::atoi(s.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
    return 0;
}

// The directory is left alone, so files already written there, such as the status, can still be
// read.
void tmux_session::close_terminal() { run_tmux({"kill-server"}); }

std::string tmux_session::modes_before() { return read_file(dir_.file("modes.before")); }

// Wait for the exit status first: the file is written after the program has ended.
std::string tmux_session::modes_after() { return read_file(dir_.file("modes.after")); }

}  // namespace e2e
