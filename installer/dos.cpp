#include "installer/dos.h"

namespace {
dos_services* g_dos = nullptr;
console_io* g_console = nullptr;
} // namespace

void installer_use(dos_services* d, console_io* c)
{
    g_dos = d;
    g_console = c;
}

dos_services& dos()
{
    return *g_dos;
}

console_io& console()
{
    return *g_console;
}
