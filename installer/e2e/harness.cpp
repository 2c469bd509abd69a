// Runs build/install on a pseudo-terminal or on pipes over diskette directories, switching drive A
// when a diskette is asked for, and compares the dialogue and the trees with what was expected.
#include "harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "testing/command.h"
#include "testing/pty.h"

#ifndef ORVAN_INSTALL_PATH
#error "ORVAN_INSTALL_PATH must name the built install program"
#endif

namespace e2e {

// Changes the ASCII letters a to z alone; other bytes, those of a UTF-8 character among them, pass
// through and the length stays the same.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Splits an 8.3 name into its padded parts; false when it does not fit.
static bool padded_parts(const std::string& name, std::string& base, std::string& ext)
{
    // The base ends at the first dot, so a second dot lands in ext and is refused below: "a.b.c"
    // gives "a" and "b.c".
    const auto dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    // Blanks up to the full width let part_matches compare position by position.
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return true;
}

static std::string expand(const std::string& part, std::size_t width)
{
    std::string out;
    for (char c : part) {
        if (c == '*') {
            out.resize(width, '?');
            return out;
        }
        out += c;
    }
    out.resize(width, ' ');
    return out.substr(0, width);
}

static bool part_matches(const std::string& pat, const std::string& name)
{
    for (std::size_t i = 0; i < pat.size(); ++i)
        if (pat[i] != '?' && upper(std::string(1, pat[i])) != upper(std::string(1, name[i])))
            return false;
    return true;
}

std::vector<std::string> dos_find(const std::string& host_dir, const std::string& pattern)
{
    std::vector<std::string> found;
    // A pattern that does not fit 8.3, or that holds a path, names no file of this directory.
    if (pattern.find_first_of("\\/:") != std::string::npos)
        return found;
    const auto dot = pattern.find('.');
    const std::string raw_base = pattern.substr(0, dot);
    const std::string raw_ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    // Length is judged only for a part without a star: expand would cut a longer one to its width
    // and so match names that were not asked for.
    if (raw_ext.find('.') != std::string::npos || (raw_base.find('*') == std::string::npos && raw_base.size() > 8) ||
        (raw_ext.find('*') == std::string::npos && raw_ext.size() > 3))
        return found;
    const std::string pbase = expand(pattern.substr(0, dot), 8);
    const std::string pext = expand(raw_ext, 3);
    DIR* d = opendir(host_dir.c_str());
    if (!d)
        return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        // lstat looks at the entry itself, so a symbolic link is left out even when it leads to a
        // regular file, as are directories, FIFOs and devices.
        struct stat st {};
        if (lstat((host_dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string base, ext;
        if (!padded_parts(name, base, ext))
            continue;
        if (part_matches(pbase, base) && part_matches(pext, ext))
            found.push_back(name);
    }
    closedir(d);
    return found;
}

// ---- running the program -----------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// The program's surroundings: only the variables it is meant to see, the drives among them.
child_options child_for(const RunOptions& o)
{
    child_options c;
    c.io = o.console == Console::Pty ? child_options::streams::terminal : child_options::streams::pipes;
    c.controlling_terminal = true;
    c.only_env = true;
    c.env = {
        {"PATH", o.path}, {"LC_ALL", "C.UTF-8"}, {"TERM", o.term}, {"HOME", o.cwd.empty() ? std::string("/") : o.cwd}};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep))
            c.env.emplace_back(keep, v);
    for (const auto& [letter, dir] : o.drives)
        c.env.emplace_back(std::string("ORVAN_DRIVE_") + letter, dir);
    c.cwd = o.cwd;
    c.fd_limit = o.fd_limit;
    c.file_size_limit = o.file_size_limit;
    // A run ended by a signal leaves no core file among the disks.
    c.no_core = true;
    return c;
}

// One run of the program, with what it has written so far as text (CR removed on a pty).
class Session {
public:
    Session(const RunOptions& o, const std::vector<std::string>& argv) : o_(o), p_(argv, child_for(o)) {}

    bool started() const { return p_.running_ok(); }

    // Reads what is there, waiting up to ms for something; false once the output has ended.
    bool pump(int ms)
    {
        const bool open = p_.pump(ms);
        collect();
        return open;
    }

    // Waits until pred() holds, the output ends or the timeout passes.
    template <class Pred> bool wait_for(Pred pred, int timeout_ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!pred()) {
            if (Clock::now() >= until)
                return false;
            // When the output has ended, the last pump may still have brought the text waited for,
            // so pred is asked once more before giving up. Steps of 20 ms keep the deadline
            // checked while the program is silent.
            if (!pump(20) && !pred())
                return false;
        }
        return true;
    }

    // A key sent before the program leaves line mode would be echoed by the terminal itself.
    bool raw_keys(int timeout_ms) { return terminal_mode(timeout_ms, false); }
    // Waits until the terminal is raw (no line mode, no echo) or in line mode with echo.
    bool terminal_mode(int timeout_ms, bool line_mode)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        // Both flags are compared together: a terminal with only one of line mode and echo
        // switched off satisfies neither wait. The loop goes on reading output meanwhile.
        const tcflag_t want = line_mode ? (ICANON | ECHO) : 0;
        for (;;) {
            termios t{};
            if (p_.modes(t) && (t.c_lflag & (ICANON | ECHO)) == want)
                return true;
            if (Clock::now() >= until)
                return false;
            pump(5);
        }
    }

    void signal(int sig) { p_.signal(sig); }
    void send(const std::string& bytes) { p_.send(bytes); }
    void hangup() { p_.close_terminal(); }

    void end_input()
    {
        // A pipe can simply be closed. A terminal must stay open for the output still to come, so
        // the end-of-file key, Ctrl-D, is sent instead.
        if (o_.console == Console::Pipe)
            p_.close_input();
        else
            p_.send("\x04");
    }

    // Waits for the program to end; returns false when it did not end in time.
    bool finish(int timeout_ms, int& exit_code, bool& restored, int* signal = nullptr)
    {
        const std::optional<int> status = p_.wait_for_exit(timeout_ms);
        collect();
        if (!status)
            return false;
        // restored is written only on a terminal, so the caller sets it to true beforehand. A
        // terminal whose modes can no longer be read counts as given back.
        exit_code = p_.end_signal() != 0 ? -1 : *status;
        if (signal)
            *signal = p_.end_signal();
        if (o_.console == Console::Pty) {
            termios t{};
            restored = !p_.modes(t) || ((t.c_lflag & ICANON) && (t.c_lflag & ECHO));
        }
        return true;
    }

    std::string& text() { return text_; }

private:
    void collect()
    {
        // seen_ counts raw bytes and text_ holds what is kept of them, so on a terminal the two
        // drift apart by one for each CR dropped. Positions in drive refer to text_.
        for (; seen_ < p_.output().size(); ++seen_)
            if (!(o_.console == Console::Pty && p_.output()[seen_] == '\r'))
                text_ += p_.output()[seen_];
    }

    const RunOptions& o_;
    pty_process p_;
    std::size_t seen_ = 0;
    std::string text_;
};

// at is an offset into actual and must not lie past its end, while expected already starts at the
// point of difference.
std::string context(const std::string& expected, const std::string& actual, std::size_t at)
{
    const std::size_t from = at > 200 ? at - 200 : 0;
    std::ostringstream s;
    s << "transcript differs at byte " << at << "\n--- common part before it:\n"
      << escaped(actual.substr(from, at - from)) << "\n--- expected from there:\n"
      << escaped(expected.substr(0, 300)) << "\n--- program wrote from there:\n"
      << escaped(actual.substr(at, 300)) << "\n";
    return s.str();
}

Result drive(Session& s, const RunOptions& o, const std::vector<Item>& script)
{
    Result r;
    std::size_t pos = 0;
    bool tail = false;
    // After a typed line a terminal may or may not show the Enter as a new line (DOS echoes only a
    // carriage return); either is accepted, whichever the output that follows agrees with.
    bool optional_newline = false;
    auto fail = [&](const std::string& why) {
        r.failure = why;
        r.transcript = s.text();
        return r;
    };
    auto expect_out = [&](const std::string& want) -> bool {
        s.wait_for([&] { return s.text().size() >= pos + want.size(); }, o.timeout_ms);
        if (optional_newline) {
            // If "\n\nDo" is expected and the terminal also showed the Enter, the text reads
            // "\n\n\nDo". The straight comparison fails, the character at pos is a line end, and
            // the comparison one further on succeeds, so pos moves past the extra one. The
            // straight comparison comes first because the expected text may itself begin with a
            // line end.
            optional_newline = false;
            if (s.text().compare(pos, want.size(), want) != 0 && pos < s.text().size() && s.text()[pos] == '\n') {
                s.wait_for([&] { return s.text().size() >= pos + 1 + want.size(); }, o.timeout_ms);
                if (s.text().compare(pos + 1, want.size(), want) == 0)
                    ++pos;
            }
        }
        const std::string got = s.text().substr(std::min(pos, s.text().size()), want.size());
        if (got != want) {
            std::size_t at = 0;
            while (at < got.size() && got[at] == want[at])
                ++at;
            r.failure = (got.size() < want.size() && got == want.substr(0, got.size())
                             ? "program stopped writing (waiting for input or ended) before the expected text\n"
                             : "") +
                        context(want.substr(at), s.text(), pos + at);
            return false;
        }
        pos += want.size();
        return true;
    };

    // Consecutive expected outputs are one text, so that an optional line end is judged on all of it.
    std::vector<Item> items;
    for (const Item& it : script) {
        if (it.kind == Item::Out && !items.empty() && items.back().kind == Item::Out)
            items.back().text += it.text;
        else
            items.push_back(it);
    }
    for (const Item& it : items) {
        switch (it.kind) {
        case Item::Out:
            if (!expect_out(it.text))
                return fail(r.failure);
            break;
        case Item::Skip: {
            std::size_t found = std::string::npos;
            s.wait_for([&] { return (found = s.text().find(it.text, pos)) != std::string::npos; }, o.timeout_ms);
            if (found == std::string::npos)
                return fail("expected text never came: \"" + escaped(it.text) + "\"\n" +
                            context(it.text, s.text(), pos));
            pos = found + it.text.size();
            break;
        }
        case Item::Key:
            if (o.console == Console::Pty && !s.raw_keys(o.timeout_ms))
                return fail("the terminal was not switched to raw keys without echo before a key was read\n" +
                            context("", s.text(), pos));
            s.send(it.text);
            break;
        case Item::Line:
            if (o.console == Console::Pty) {
                s.send(it.text + "\r");
                if (!expect_out(it.text))
                    return fail("the typed line was not echoed\n" + r.failure);
                optional_newline = true;
            } else {
                s.send(it.text + "\n");
            }
            break;
        case Item::Insert:
            // The link is switched as soon as the item's turn comes, so an Insert must stand
            // before the key that makes the program look at the drive again.
            insert_diskette(o.drive_a_link, it.text);
            break;
        case Item::EndInput:
            s.end_input();
            tail = true;
            break;
        case Item::Hangup:
            s.hangup();
            tail = true;
            break;
        case Item::Signal:
            if (o.console == Console::Pty && !s.raw_keys(o.timeout_ms))
                return fail("the terminal was not raw when the signal was to be sent\n" + context("", s.text(), pos));
            s.signal(std::atoi(it.text.c_str()));
            break;
        case Item::Type:
            s.send(it.text);
            break;
        case Item::LineMode:
            if (!s.terminal_mode(o.timeout_ms, true))
                return fail("the terminal was not given back in line mode with echo\n" + context("", s.text(), pos));
            break;
        }
    }
    bool restored = true;
    if (!s.finish(o.timeout_ms, r.exit_code, restored, &r.signal))
        return fail("the program did not end within the timeout\n" + context("", s.text(), pos));
    r.terminal_restored = restored;
    r.transcript = s.text();
    // Each byte must have been matched or skipped by now, unless the input was ended or the
    // terminal closed; then the closing words are left to the program.
    if (!tail && r.transcript.size() != pos)
        return fail("unexpected output after the script's end\n" + context("", r.transcript, pos));
    r.ok = true;
    return r;
}

}  // namespace

Result run(const RunOptions& o, const std::vector<Item>& script)
{
    std::vector<std::string> words = {ORVAN_INSTALL_PATH};
    words.insert(words.end(), o.args.begin(), o.args.end());
    Session s(o, words);
    if (!s.started())
        return Result{false, "the program could not be started", -1, 0, "", true};
    return drive(s, o, script);
}

Result run_in_shell(const RunOptions& o, const std::string& command, const std::vector<Item>& script)
{
    std::vector<std::string> words = {"/bin/sh", "-c", command, ORVAN_INSTALL_PATH};
    words.insert(words.end(), o.args.begin(), o.args.end());
    // The Session keeps a reference to its options, so this copy has to live until drive has
    // returned.
    RunOptions pty_options = o;
    pty_options.console = Console::Pty;
    Session s(pty_options, words);
    if (!s.started())
        return Result{false, "the shell could not be started", -1, 0, "", true};
    return drive(s, pty_options, script);
}

Result run_heredoc(const RunOptions& o, const std::string& body)
{
    std::string command = "exec " + shell_quote(ORVAN_INSTALL_PATH);
    for (const auto& a : o.args)
        command += " " + shell_quote(a);
    // The quoted END_OF_ANSWERS keeps the shell from expanding dollar signs and backslashes in the
    // body. The body must be empty or end with a line end, so that the closing word stands on a
    // line of its own.
    command += " <<'END_OF_ANSWERS'\n" + body + "END_OF_ANSWERS\n";
    RunOptions pipe_options = o;
    pipe_options.console = Console::Pipe;
    Session s(pipe_options, {"/bin/sh", "-c", command});
    Result r;
    if (!s.started()) {
        r.failure = "the program could not be started";
        return r;
    }
    s.end_input();  // the shell's own input: the answers are in the here-document
    bool restored = true;
    if (!s.finish(o.timeout_ms, r.exit_code, restored)) {
        r.failure = "the program did not end within the timeout";
        r.transcript = s.text();
        return r;
    }
    r.transcript = s.text();
    r.ok = true;
    return r;
}

}  // namespace e2e
