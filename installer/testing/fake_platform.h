// The platform for unit tests: a scripted console, and the POSIX DOS layer on real temporary
// directories with the machine's own figures (free space, video mode, file handles, a full disk)
// set by the test.
#pragma once

#include "installer/dos_posix.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

class fake_console : public console_io {
public:
    // Keys and lines come from one stream, as from a pipe: a key is one byte, a line ends at "\n".
    void type(const std::string& input) { then(nullptr, input); }
    // `before` runs when the first byte of `input` is read: the user swaps a diskette, then types.
    void then(std::function<void()> before, const std::string& input);

    void write(const char* text, std::size_t length) override { output.append(text, length); }
    void flush() override { shown = output.size(); }
    int read_key() override;
    int read_line(std::string& line) override;

    std::string output;
    // How much of the output was flushed to the screen.
    std::size_t shown = 0;

private:
    int next_byte();

    struct chunk {
        std::function<void()> before;
        std::string input;
        std::size_t pos = 0;
    };
    std::deque<chunk> chunks_;
};

class fake_dos : public posix_dos {
public:
    using posix_dos::posix_dos;

    int current_drive() override { return current; }
    bool disk_free(int drive_number, dos_disk_free& out) override;
    int video_mode() override { return video; }
    int open(const std::string& path, int mode) override;
    int close(int handle) override;
    long write(int handle, const void* buffer, std::size_t count) override;
    // Through read and write, so that the full disk and the unreadable files take effect.
    int copy_data(int in, int out, unsigned char* buffer, std::size_t size) override
    {
        return dos_services::copy_data(in, out, buffer, size);
    }

    int current = 0;
    int video = 3;
    // Free space per drive number (1 = A); a drive not listed reports none.
    std::map<int, dos_disk_free> free_space;
    // How many "NUL" handles may be open at once.
    int nul_limit = 20;
    // Bytes that still fit on the disks before they are full; negative for no limit.
    long write_budget = -1;
    // DOS paths (upper case, as the installer spells them) whose open fails.
    std::set<std::string> unreadable;
    // Runs before every write: a signal that arrives while a file is being written.
    std::function<void()> before_write;

private:
    std::set<int> nul_handles_;
};
