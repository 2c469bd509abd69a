#include "editor/editor.h"
#include "screen/platform.h"
#include "screen/terminal/terminal.h"

int main()
{
    screen_platform* terminal = terminal_start("pdefedit");
    platform_set(terminal);
    const int status = editor_main();
    terminal->restore();
    return status;
}
