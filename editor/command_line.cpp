// pdefedit's command line: the options parsed and checked, and the modes that need no terminal
// (--dump, --load, --check, --sample), each with its messages and exit status.
#include "editor/command_line.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/prt_sample.h"
#include "editor/prt_text.h"
#include "host/text.h"

namespace {

// Work is split in two: editor_parse_args turns argv into an editor_args without opening a file,
// and editor_run_command takes that value, runs one mode and returns the exit status. A parse
// fault travels in the same value, as the usage command with its text in error, so good and bad
// command lines follow one path. The modes that read a definition share load_definition, which
// resets the editor's state, attaches a block for the values and counts messages through one
// global record. Definitions are therefore handled one at a time, and the block has to outlive the
// use of the values.
constexpr const char* VERSION = "1.0";
// Shown in messages in place of the operand "-", both by read_text and by the faults load lists
// with their line numbers.
constexpr const char* STDIN_NAME = "(standard input)";

// One line per option, with the operands its usage line gives it; the program's name goes in
// for each %s. Every line fits a terminal of 80 columns.
// clang-format off
constexpr const char* HELP =
    "Usage: %s [FILE]\n"
    "  or:  %s --dump FILE.prt\n"
    "  or:  %s --load TEXT FILE.prt\n"
    "  or:  %s --check FILE.prt...\n"
    "  or:  %s --sample FILE.prt\n"
    "Edit printer definitions (.prt) full-screen, turn them to and from text, or\n"
    "print a test page.\n"
    "\n"
    "  FILE                  open FILE at once, as if typed at the file name prompt\n"
    "  --dump FILE.prt       write the definition as text on standard output\n"
    "  --load TEXT FILE.prt  build FILE.prt from TEXT (- reads standard input)\n"
    "  --check FILE.prt...   report each file's load messages; exit 1 if any\n"
    "  --sample FILE.prt     write a test page for the printer on standard output\n"
    "  --force               with --sample: the page of a damaged definition too\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Example, a definition turned to text and back:\n"
    "    %s --dump epsonfx.prt > epsonfx.txt\n"
    "    %s --load epsonfx.txt epsonfx.prt\n"
    "A test page, sent to the printer as it is:\n"
    "    %s --sample epsonfx.prt | lp -o raw\n";
// clang-format on

struct mode_option {
    // Compared with the whole argument, so "--dump=A" or a shortened "--du" matches no entry and
    // is refused as unknown.
    const char* name;
    editor_command command;
};
// clang-format off
const mode_option MODE_OPTIONS[] = {
    {"--help", editor_command::help},   {"--version", editor_command::version},
    {"--dump", editor_command::dump},   {"--load", editor_command::load},
    {"--check", editor_command::check}, {"--sample", editor_command::sample},
};
// clang-format on

editor_args usage(editor_args a, std::string error)
{
    // Only the command and the error are replaced: operands and the force flag stay as parsed.
    a.command = editor_command::usage;
    a.error = std::move(error);
    return a;
}

// The operands each command takes, or the fault.
editor_args checked(editor_args a)
{
    const std::size_t n = a.operands.size();
    switch (a.command) {
    // No operand at all passes too, and the editor then starts at its file name prompt.
    case editor_command::edit:
        if (n > 1) {
            return usage(a, "one file is edited at a time");
        }
        if (n == 1 && a.operands[0].empty()) {
            return usage(a, "an empty file name");
        }
        // Four characters stay free, the length of the ".prt" added to a name typed without it.
        // With a limit of N, a name of N - 5 characters passes and one of N - 4 is refused.
        if (n == 1 && a.operands[0].size() + 4 >= static_cast<std::size_t>(EDITOR_PATH_MAX)) {
            return usage(a, "the file name is too long");
        }
        return a;
    case editor_command::dump:
        return n == 1 ? a : usage(a, "--dump takes one file");
    case editor_command::load:
        return n == 2 ? a : usage(a, "--load takes a text and a file");
    case editor_command::check:
        return n >= 1 ? a : usage(a, "--check takes at least one file");
    case editor_command::sample:
        return n == 1 ? a : usage(a, "--sample takes one file");
    default:
        return a;
    }
}

// ---- Reading definitions ------------------------------------------------------------------------

// Where the load messages of the file being read go, after its name as it may be shown.
struct check_report {
    std::string file;
    std::FILE* err = nullptr;
    int messages = 0;
};
// The report callback receives nothing but the message text, so the file's name, the stream and
// the count are kept here. load_definition replaces the whole record for each file, which starts
// the count at 0 again.
check_report g_check;

void report_to_stream(const char* text)
{
    ++g_check.messages;
    std::fprintf(g_check.err, "%s: %s\n", g_check.file.c_str(), text);
}

// A path that exists but is a directory, a pipe or a device is described as such, whatever errno
// held. Otherwise errno's text is given, with EIO in place of 0, whose text would read like
// success.
std::string unreadable_reason(const std::string& path, int open_errno)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    return std::strerror(open_errno != 0 ? open_errno : EIO);
}

// Opens and loads `path` into `block` as the editor does, its load messages on `err` after the
// file's name. Returns the number of messages, or -1 when the file cannot be read.
int load_definition(const std::string& path, std::vector<char>& block, std::FILE* err)
{
    // Comes first on each call, because --check runs this function once per operand over the same
    // global state.
    editor_reset();
    g_check = {host_shown_text(path), err, 0};
    prt_set_report(report_to_stream);
    char daisy[2];
    char name[PRT_NAME_MAX + 1];
    field_blank(daisy, sizeof daisy);
    field_blank(name, sizeof name);
    // Cleared so that a failure that sets no errno is passed on as 0 and not as the cause of some
    // earlier call.
    errno = 0;
    if (prt_open_existing(path.c_str(), daisy, name) != 0) {
        std::fprintf(err, "%s: cannot be read: %s\n", g_check.file.c_str(), unreadable_reason(path, errno).c_str());
        return -1;
    }
    // pages_build gives the size, so the block can be allocated only after it, and its address is
    // attached before the fields are loaded. The caller must not resize or destroy the vector
    // while the values are in use: dump still holds it when it calls prt_text_dump.
    block.assign(static_cast<std::size_t>(pages_build()), 0);
    values_attach(block.data());
    prt_load_fields(daisy, name);
    prt_close();
    prt_set_report(nullptr);
    return g_check.messages;
}

int dump(const editor_args& a, std::FILE* out, std::FILE* err)
{
    std::vector<char> block;
    // Only an unreadable file stops the dump. A definition with load messages is still written as
    // text and ends with status 0, its messages on `err`.
    if (load_definition(a.operands[0], block, err) < 0) {
        return 1;
    }
    const std::string text = prt_text_dump();
    // The flush is tested as well, since a short text can sit in the stream's buffer and a full
    // disk shows only when it is written out.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        std::fprintf(err, "%s: standard output: %s\n", a.program.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

int check(const editor_args& a, std::FILE* err)
{
    int status = 0;
    for (const std::string& path : a.operands) {
        std::vector<char> block;
        // Both -1 (unreadable) and a positive count of messages make the status 1. The loop goes
        // on after a bad file, so a clean file, a damaged one and a missing one get their reports
        // in a single run.
        if (load_definition(path, block, err) != 0) {
            status = 1;
        }
    }
    return status;
}

// ---- The test page -----------------------------------------------------------------------------

// Whether `fd` is the terminal the user works at: printer codes there would act on it. A serial
// printer's port is a terminal too, but not the session's controlling one.
bool is_controlling_terminal(int fd) { return ::isatty(fd) != 0 && ::tcgetsid(fd) == ::getsid(0); }

std::string base_name(const std::string& path)
{
    // "printers/epsonfx.prt" gives "epsonfx.prt", a path without a slash comes back whole, and one
    // ending in a slash gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int sample(const editor_args& a, std::FILE* out, std::FILE* err)
{
    const std::string& path = a.operands[0];
    // Tested before the definition is loaded, so a refused run reads no file and prints no load
    // messages.
    if (is_controlling_terminal(::fileno(out))) {
        std::fprintf(err, "%s: the test page is for the printer, not the terminal: send it with lp -o raw\n",
                     a.program.c_str());
        return 1;
    }
    std::vector<char> block;
    const int messages = load_definition(path, block, err);
    if (messages < 0) {
        return 1;
    }
    // The load messages are already on `err` here, and this line adds what follows from them. With
    // --force the page is built from whatever was loaded.
    if (messages > 0 && !a.force) {
        std::fprintf(err, "%s: %s: damaged, so no test page (--force prints it all the same)\n", a.program.c_str(),
                     host_shown_text(path).c_str());
        return 1;
    }
    const std::string page = prt_sample_page(base_name(path));
    if (std::fwrite(page.data(), 1, page.size(), out) != page.size() || std::fflush(out) != 0) {
        std::fprintf(err, "%s: standard output: %s\n", a.program.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

// ---- Building a definition from text -------------------------------------------------------

// The whole text of `path` ("-": standard input), at most PRT_TEXT_MAX bytes; false with the
// fault on `err`.
bool read_text(const editor_args& a, const std::string& path, std::string& text, std::FILE* err)
{
    // A file really named "-" can still be read when given as "./-".
    const bool from_stdin = path == "-";
    const std::string name = from_stdin ? STDIN_NAME : host_shown_text(path);
    const char* shown = name.c_str();
    std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(err, "%s: %s: cannot be read: %s\n", a.program.c_str(), shown, std::strerror(errno));
        return false;
    }
    char buf[8192];
    std::size_t got;
    // Reading stops once the text has passed the limit, so endless input is not gathered whole: at
    // most one buffer of 8192 bytes goes beyond it. A text of exactly PRT_TEXT_MAX bytes is
    // accepted.
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() <= PRT_TEXT_MAX) {
        text.append(buf, got);
    }
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int read_errno = errno;
    if (!from_stdin) {
        std::fclose(in);
    }
    if (failed) {
        std::fprintf(err, "%s: %s: cannot be read: %s\n", a.program.c_str(), shown, std::strerror(read_errno));
        return false;
    }
    if (text.size() > PRT_TEXT_MAX) {
        std::fprintf(err, "%s: %s: longer than %zu bytes, which no definition is\n", a.program.c_str(), shown,
                     PRT_TEXT_MAX);
        return false;
    }
    return true;
}

int load(const editor_args& a, std::FILE* err)
{
    const std::string& text_path = a.operands[0];
    const std::string& prt_path = a.operands[1];
    std::string text;
    if (!read_text(a, text_path, text, err)) {
        return 1;
    }
    editor_reset();
    // The order is that of load_definition, size first and then attach, but here the zeroed block
    // is filled from the text by prt_text_read.
    std::vector<char> block(static_cast<std::size_t>(pages_build()));
    values_attach(block.data());
    const std::vector<prt_text_error> errors = prt_text_read(text);
    const std::string text_name = text_path == "-" ? STDIN_NAME : host_shown_text(text_path);
    const std::string prt_name = host_shown_text(prt_path);
    // Every fault is listed with its line, not just the first. A single one keeps prt_write from
    // being called, so an existing file at that path stays as it was.
    for (const prt_text_error& e : errors) {
        std::fprintf(err, "%s: %s:%d: %s\n", a.program.c_str(), text_name.c_str(), e.line,
                     host_shown_text(e.reason).c_str());
    }
    if (!errors.empty()) {
        std::fprintf(err, "%s: %s: not written\n", a.program.c_str(), prt_name.c_str());
        return 1;
    }
    if (prt_write(prt_path.c_str()) != 0) {
        std::fprintf(err, "%s: %s: could not be written; the file is unchanged\n", a.program.c_str(), prt_name.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Reads all of argv before judging it, so options may follow operands and a late --help still
// wins. Of several faults the first is kept. The result is settled in order: help or version, then
// that fault or a misplaced --force, then the operand count in checked.
editor_args editor_parse_args(int argc, const char* const* argv)
{
    editor_args a;
    // A missing or empty argv[0] leaves the default program name in place.
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const std::string_view p = argv[0];
        const std::size_t slash = p.rfind('/');
        a.program = host_shown_text(slash == std::string_view::npos ? p : p.substr(slash + 1));
    }
    bool options_done = false;
    editor_command info = editor_command::edit;  // --help or --version, which win over a mode
    std::string fault;                           // the first thing wrong, which they win over too
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is an operand because --load takes it as standard input. An empty argument is
        // kept as well, so that checked can refuse it by name when editing.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            a.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--force") {
            a.force = true;
            continue;
        }
        const mode_option* known = nullptr;
        for (const mode_option& o : MODE_OPTIONS) {
            if (arg == o.name) {
                known = &o;
            }
        }
        if (known == nullptr) {
            if (fault.empty()) {
                fault = "unknown option '" + host_shown_text(arg) + "'";
            }
            continue;
        }
        if (known->command == editor_command::help || known->command == editor_command::version) {
            // The value edit means neither was asked for yet, so the first of the two wins:
            // "--version --help" shows the version.
            info = info == editor_command::edit ? known->command : info;
            continue;
        }
        // Repeating the same mode is accepted. A different second mode is a fault, and the first
        // one stays in a.command.
        if (a.command != editor_command::edit && a.command != known->command) {
            if (fault.empty()) {
                fault = "one of --dump, --load, --check and --sample at a time";
            }
            continue;
        }
        a.command = known->command;
    }
    if (info != editor_command::edit) {
        a.command = info;
        return a;
    }
    // Waits for the end of the loop because --force may stand before --sample.
    if (fault.empty() && a.force && a.command != editor_command::sample) {
        fault = "--force goes with --sample";
    }
    return fault.empty() ? checked(a) : usage(a, fault);
}

int editor_run_command(const editor_args& a, std::FILE* out, std::FILE* err)
{
    const char* p = a.program.c_str();
    switch (a.command) {
    case editor_command::help:
        // HELP holds eight %s, five in the usage lines and three in the examples, and each needs
        // its own p here.
        std::fprintf(out, HELP, p, p, p, p, p, p, p, p);
        return 0;
    case editor_command::version:
        std::fprintf(out, "%s (ORVANTINE PRINTER SETUP) %s\n", p, VERSION);
        return 0;
    case editor_command::dump:
        return dump(a, out, err);
    case editor_command::load:
        return load(a, err);
    case editor_command::check:
        return check(a, err);
    case editor_command::sample:
        return sample(a, out, err);
    // The caller has to handle edit itself: passed in here, it would print an empty reason and
    // return 2, as a usage fault does.
    case editor_command::edit:
    case editor_command::usage:
        break;
    }
    std::fprintf(err, "%s: %s (see '%s --help')\n", p, a.error.c_str(), p);
    return 2;
}
