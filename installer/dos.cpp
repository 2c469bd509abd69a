// The platform the installer runs on, set once, and the copy for a platform without a faster one:
// blocks read and written until a read comes back short.
#include "installer/dos.h"

namespace {
dos_services* g_dos = nullptr;
console_io* g_console = nullptr;
}  // namespace

int dos_services::copy_data(int in, int out, unsigned char* buffer, std::size_t size)
{
    for (;;) {
        long n = read(in, buffer, size);
        if (n < 0)
            return COPY_READ_FAILED;
        if (n > 0 && write(out, buffer, static_cast<std::size_t>(n)) != n)
            return COPY_WRITE_FAILED;
        // A file of exactly `size` bytes takes a second read, which returns 0.
        if (static_cast<std::size_t>(n) < size)
            return COPY_DONE;
    }
}

void installer_use(dos_services* d, console_io* c)
{
    g_dos = d;
    g_console = c;
}

dos_services& dos() { return *g_dos; }

console_io& console() { return *g_console; }
