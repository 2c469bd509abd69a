// The installer's command line: the DOS command tail of plain words, and the GNU options --help
// and --version, which need no drives and no console.
#pragma once

#include <cstdio>
#include <string>

enum class install_command { run, help, version, usage };

struct install_args {
    install_command command = install_command::run;
    std::string program = "orvan-install";  // argv[0] without its directories
    std::string tail;                       // the plain words, joined by blanks, for install_main
    std::string error;                      // what is wrong, for install_command::usage
};

// Words that start with "-" are options, up to a "--"; every other word goes into the tail.
install_args install_parse_args(int argc, const char* const* argv);

// Runs help, version or usage, writing on `out` and `err`; returns the exit status: 0, or 2 for
// a command line that cannot be run.
int install_run_command(const install_args& args, std::FILE* out, std::FILE* err);
