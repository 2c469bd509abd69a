// pdefedit's main: the modes that need no terminal run from the command line alone; an editing run
// starts the terminal, runs editor_main on it and gives the terminal back, ending with
// editor_main's status.
#include "editor/command_line.h"
#include "editor/editor.h"
#include "screen/platform.h"
#include "screen/terminal/terminal.h"

namespace {

// The name the program's own messages on standard error begin with, however it was started.
constexpr const char* PROGRAM_NAME = "pdefedit";

}  // namespace

int main(int argc, char** argv)
{
    const editor_args args = editor_parse_args(argc, argv);
    if (args.command != editor_command::edit) {
        return editor_run_command(args, stdout, stderr);
    }
    screen_set_program_name(PROGRAM_NAME);
    screen_platform* terminal = terminal_start(PROGRAM_NAME);
    if (terminal == nullptr) {
        return 1;  // no terminal to edit on, and it has said why
    }
    platform_set(terminal);
    const int status = editor_main(args.operands.empty() ? nullptr : args.operands[0].c_str());
    terminal->restore();
    return status;
}
