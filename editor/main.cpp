#include "editor/editor.h"
#include "screen/platform.h"
#include "screen/terminal/terminal.h"

namespace {

// The name the program's own messages on standard error begin with, however it was started.
constexpr const char* PROGRAM_NAME = "pdefedit";

}  // namespace

int main()
{
    screen_set_program_name(PROGRAM_NAME);
    screen_platform* terminal = terminal_start(PROGRAM_NAME);
    platform_set(terminal);
    const int status = editor_main();
    terminal->restore();
    return status;
}
