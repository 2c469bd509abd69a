// Copies one file with the installer's copy_files, as an installation step does, and prints the
// time the copy took. scripts/bench-copy.sh compares it with cp.
//
//   copy_bench <source dir> <target dir> <file name>
//
// The source directory stands for drive A, the target for drive C; the file lands in the target
// directory under its own name.
#include "installer/dos.h"
#include "installer/dos_posix.h"
#include "installer/files.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// The copy's console report (the file name and the count line) goes to stderr, off the timing.
class report_console : public console_io {
public:
    void write(const char* text, std::size_t length) override { report_.append(text, length); }
    void flush() override {}
    int read_key() override { return CONSOLE_INPUT_ENDED; }
    int read_line(std::string&) override { return CONSOLE_INPUT_ENDED; }
    const std::string& report() const { return report_; }

private:
    std::string report_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_bench <source dir> <target dir> <file name>\n");
        return 2;
    }
    drive_map drives;
    drives.root[0] = argv[1];
    drives.root[2] = argv[2];
    posix_dos dos(drives);
    report_console console;
    installer_use(&dos, &console);

    const auto start = std::chrono::steady_clock::now();
    const int matched = copy_files(std::string("a:\\") + argv[3], 'C', " :\\");
    const auto end = std::chrono::steady_clock::now();

    std::fputs(console.report().c_str(), stderr);
    if (matched != 1 || console.report().find("     1 File(s) copied") == std::string::npos) {
        std::fprintf(stderr, "copy_bench: the copy did not succeed\n");
        return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
    return 0;
}
