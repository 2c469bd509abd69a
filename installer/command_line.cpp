// The installer's command line: the word or the option, the name it was started as, --help and
// --version.
#include "installer/command_line.h"

#include <string_view>

namespace {

constexpr const char* VERSION = "1.0";

// One line per word and option; the program's name goes in for each %s.
// clang-format off
constexpr const char* HELP =
    "Usage: %s [dictionary | printer | monitor]\n"
    "Install ORVANTINE from its diskettes, or install one part of it again.\n"
    "The drives are named by ORVAN_DRIVE_A to ORVAN_DRIVE_Z: each a host directory,\n"
    "a diskette or hard-disk image (FAT12, FAT16 or FAT32), or images joined by ':',\n"
    "a changer that puts in the next diskette when one is asked for.\n"
    "\n"
    "  (no word)    install the whole product onto working diskettes or a hard disk\n"
    "  dictionary   install the spelling dictionary again\n"
    "  printer      install the printer definition again\n"
    "  monitor      install the monitor type again\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The word may be in any letter case. The answers may come from a pipe or a file,\n"
    "where a key is one byte and a typed answer one line.\n"
    "\n"
    "Example: ORVAN_DRIVE_A=~/diskette ORVAN_DRIVE_C=~/dos %s printer\n";
// clang-format on

}  // namespace

// Help and version only take effect once every argument has been looked at: they wait in `info`,
// while an unknown option returns at once. So "--help --printer" ends as usage, not as help.
install_args install_parse_args(int argc, const char* const* argv)
{
    install_args a;
    // With no argv[0], or an empty one, the default name from install_args stays.
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const std::string_view p = argv[0];
        const std::size_t slash = p.rfind('/');
        a.program = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    }
    bool options_done = false;
    int words = 0;
    install_command info = install_command::run;  // the first of --help and --version
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-') {
            // Counts words instead of testing whether the tail is empty, so an empty first word
            // still gets its separator: "" and "monitor" give " monitor".
            if (words++ > 0)
                a.tail += ' ';
            a.tail += arg;
            continue;
        }
        // Only the first "--" is swallowed; a second one is a plain word by then and goes into the
        // tail.
        if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "--version") {
            if (info == install_command::run)
                info = arg == "--help" ? install_command::help : install_command::version;
        } else {
            // A help or version seen earlier is dropped here; words already joined stay in the
            // tail.
            a.command = install_command::usage;
            a.error = "unknown option '" + arg + "'";
            return a;
        }
    }
    a.command = info;
    return a;
}

// `run` is not carried out here: it shares the path of usage and would print an empty error and
// return 2, so a caller has to branch on it first.
int install_run_command(const install_args& a, std::FILE* out, std::FILE* err)
{
    const char* p = a.program.c_str();
    switch (a.command) {
    case install_command::help:
        // HELP is the format string itself: its two %s take the name twice, another %s needs
        // another argument, and a literal percent sign would have to be doubled.
        std::fprintf(out, HELP, p, p);
        return 0;
    case install_command::version:
        std::fprintf(out, "%s (ORVANTINE Installation Procedure) %s\n", p, VERSION);
        return 0;
    case install_command::run:
    case install_command::usage:
        break;
    }
    std::fprintf(err, "%s: %s (see '%s --help')\n", p, a.error.c_str(), p);
    return 2;
}
