#include "installer/command_line.h"
#include "installer/console_posix.h"
#include "installer/dos_posix.h"
#include "installer/install.h"
#include "installer/mtools.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The drives are named by ORVAN_DRIVE_A to ORVAN_DRIVE_Z: each a host directory standing for the
// root of its drive, a diskette image, or a list of them separated by ":"; the letters end at the
// highest one set. The current drive is the one whose directory holds the working directory.
// Input comes from the terminal, or from a pipe or file for a scripted run (a key is one byte
// there, a line one line).
namespace {

// "A", "A and C", "A, C and D".
std::string letter_list(const std::string& letters)
{
    std::string out;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (i > 0)
            out += i + 1 == letters.size() ? " and " : ", ";
        out += letters[i];
    }
    return out;
}

}  // namespace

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
    // Images are read and written through mtools, which must be there to the end of the run.
    const std::string letters = drive_map_image_letters(drives);
    if (!letters.empty() && mtools_find_tools(std::getenv("PATH")) != MTOOLS_OK)
        std::fprintf(stderr, "%s: %s: %s %s cannot read diskette images\n", args.program.c_str(),
                     mtools_state.message.c_str(), letters.size() == 1 ? "drive" : "drives",
                     letter_list(letters).c_str());
    posix_dos dos_layer(drives);
    posix_console console_layer(STDIN_FILENO, STDOUT_FILENO);
    installer_use(&dos_layer, &console_layer);
    return install_main(args.tail);
}
