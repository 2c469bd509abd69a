// The fakes at work: a console that plays its script in chunks, each with a step run before it, and
// the POSIX DOS layer with the free space, NUL handles, unreadable files and writes that the test
// sets.
#include "installer/testing/fake_platform.h"

#include "installer/wildcard.h"

#include <algorithm>

void fake_console::then(std::function<void()> before, const std::string& input)
{
    chunks_.push_back(chunk{std::move(before), input, 0});
}

int fake_console::next_byte()
{
    while (!chunks_.empty()) {
        chunk& c = chunks_.front();
        if (c.pos == 0 && c.before) {
            // The step is moved out and cleared before it runs, so it runs once even when its
            // chunk has no input; it may queue further chunks, as a deque's push_back leaves c
            // valid.
            auto before = std::move(c.before);
            c.before = nullptr;
            before();
        }
        if (c.pos < c.input.size())
            return static_cast<unsigned char>(c.input[c.pos++]);
        // A spent chunk goes only when another byte is wanted, so the next chunk's step waits
        // until then.
        chunks_.pop_front();
    }
    return CONSOLE_INPUT_ENDED;
}

int fake_console::read_key() { return next_byte(); }

int fake_console::read_line(std::string& line)
{
    line.clear();
    int c = next_byte();
    if (c == CONSOLE_INPUT_ENDED)
        return CONSOLE_INPUT_ENDED;
    while (c != CONSOLE_INPUT_ENDED && c != '\n') {
        // Bytes past the limit are dropped but still consumed, so the next read starts on a new
        // line.
        if (line.size() < CONSOLE_LINE_MAX)
            line += static_cast<char>(c);
        c = next_byte();
    }
    // A last line without "\n" still counts; the call after it reports the end.
    return 0;
}

bool fake_dos::disk_free(int drive_number, dos_disk_free& out)
{
    auto it = free_space.find(drive_number);
    if (it == free_space.end())
        return false;
    out = it->second;
    return true;
}

int fake_dos::open(const std::string& path, int mode)
{
    bool nul = dos_upper(path) == "NUL";
    if (nul && static_cast<int>(nul_handles_.size()) >= nul_limit)
        return -1;
    if (unreadable.count(dos_upper(path)))
        return -1;
    int h = posix_dos::open(path, mode);
    if (nul && h >= 0)
        nul_handles_.insert(h);
    return h;
}

int fake_dos::close(int handle)
{
    // Erasing a handle that is not a NUL one changes nothing.
    nul_handles_.erase(handle);
    return posix_dos::close(handle);
}

long fake_dos::write(int handle, const void* buffer, std::size_t count)
{
    if (before_write)
        before_write();
    if (write_budget < 0)
        return posix_dos::write(handle, buffer, count);
    // With a budget of 4, a write of 10 stores 4 bytes and returns 4; the next returns -1.
    std::size_t fits = std::min(count, static_cast<std::size_t>(write_budget));
    if (fits == 0)
        return count == 0 ? 0 : -1;
    long n = posix_dos::write(handle, buffer, fits);
    if (n > 0)
        write_budget -= n;
    return n;
}
