// The installer's main: the command line; the drives from ORVAN_DRIVE_A to ORVAN_DRIVE_Z, with what
// names nothing told; the signal handlers before the terminal turns raw; install_main on the POSIX
// platform.
#include "installer/command_line.h"
#include "installer/console_posix.h"
#include "installer/dos_posix.h"
#include "installer/install.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The drives are named by ORVAN_DRIVE_A to ORVAN_DRIVE_Z: each a host directory standing for the
// root of its drive, a diskette image, or a list of them separated by ":"; the letters end at the
// highest one set. The current drive is the one whose directory holds the working directory.
// Input comes from the terminal, or from a pipe or file for a scripted run (a key is one byte
// there, a line one line).
int main(int argc, char** argv)
{
    const install_args args = install_parse_args(argc, argv);
    if (args.command != install_command::run)
        return install_run_command(args, stdout, stderr);
    const char* a = std::getenv("ORVAN_DRIVE_A");
    if (!a || !*a) {
        std::fprintf(stderr, "%s: set ORVAN_DRIVE_A to the directory that stands for drive A\n", args.program.c_str());
        return 1;
    }
    console_catch_signals();  // before the console makes the terminal raw
    const drive_map drives = drive_map_from_environment();
    // A drive that names nothing would only ever bring its diskette request again.
    for (const std::string& problem : drive_map_problems(drives, args.program))
        std::fputs(problem.c_str(), stderr);
    posix_dos dos_layer(drives);
    posix_console console_layer(STDIN_FILENO, STDOUT_FILENO);
    installer_use(&dos_layer, &console_layer);
    return install_main(args.tail);
}
