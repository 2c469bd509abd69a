// One update of an image through the FAT layer, for the power-cut replay (fat_replay_test.cpp):
//
//   fat_op write IMAGE DIR/NAME HOSTFILE    a new file, or one replacing NAME
//   fat_op append IMAGE DIR/NAME HOSTFILE   NAME's bytes and then the host file's
//   fat_op mkdir IMAGE DIR/NAME
//   fat_op format IMAGE                     a new 1.44 MB diskette
//
// DIR is a path of short names ("" or "ORVAN.DIR/SUB"). Exit status 0 when the update was made.
#include "fat/fat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "fat_op: %s: %s\n", what, fat_state.message.c_str());
    return 1;
}

// The entry of `name` in `dir`; false when none.
bool find(fat_volume& v, fat_dir dir, const std::string& name, fat_entry& out)
{
    std::vector<fat_entry> entries;
    if (v.list(dir, entries) != FAT_OK)
        return false;
    for (const fat_entry& e : entries)
        if (e.name == name) {
            out = e;
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "format")
        return fat_format_diskette(args[1], fat_new_serial()) == FAT_OK ? 0 : fail("format");
    if (args.size() < 3)
        return 2;
    std::shared_ptr<fat_volume> v;
    if (fat_volume::open(args[1], true, v) != FAT_OK)
        return fail("open");
    // The directory, component by component.
    fat_dir dir = FAT_ROOT;
    std::string path = args[2];
    for (std::size_t slash; (slash = path.find('/')) != std::string::npos; path = path.substr(slash + 1)) {
        fat_entry e;
        if (!find(*v, dir, path.substr(0, slash), e) || !e.directory())
            return fail("no such directory");
        dir = e.as_dir();
    }
    if (args[0] == "mkdir") {
        fat_dir made;
        return v->make_directory(dir, path, made) == FAT_OK ? 0 : fail("mkdir");
    }
    if (args.size() != 4 || (args[0] != "write" && args[0] != "append"))
        return 2;
    fat_entry old;
    const bool replaces = find(*v, dir, path, old);
    std::unique_ptr<fat_writer> w;
    if (v->open_writer(dir, path, replaces ? &old : nullptr, args[0] == "append", w) != FAT_OK)
        return fail("open the file");
    w->seek(0, SEEK_END);
    const int in = ::open(args[3].c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 2;
    std::vector<char> block(32767);
    for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;)
        if (w->write(block.data(), static_cast<std::size_t>(n)) != n)
            return fail("write");
    ::close(in);
    return w->commit() == FAT_OK ? 0 : fail("commit");
}
