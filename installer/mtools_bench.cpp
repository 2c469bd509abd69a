// The cost of the installer's file operations on a diskette image through mtools, beside the same
// operations on a directory drive. scripts/bench-mtools.sh builds and runs it.
//
//   mtools_bench <work dir> [files] [bytes per file]
//
// For each drive it writes the files, reads them back, lists them by wildcard and asks for the free
// space, and prints the median time of one call of each, with the bytes checked after every read.
#include "installer/dos.h"
#include "installer/dos_posix.h"
#include "installer/mtools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Takes its own copy, since sorting would reorder the caller's samples. With an even count it
// gives the upper of the two middle values: of 20 samples, the eleventh smallest. No samples give
// 0.
double median_us(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Only the call of step lies between the two clock readings, so callers prepare and check their
// data outside it. A step that returns false ends the whole run, as the time of a failed call
// would spoil the median.
double time_us(const std::function<bool()>& step)
{
    auto t0 = std::chrono::steady_clock::now();
    bool ok = step();
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
        std::fprintf(stderr, "mtools_bench: a step failed: %s\n", mtools_state.message.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// The content depends on nothing but n and seed, so the checks after a read rebuild it instead of
// keeping it. With seed 1 it begins 7, 138, 13, the last from 2 * 131 + 7 = 269 less 256.
std::string file_bytes(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
    return s;
}

// Samples in microseconds: one write and one read for each file, and five each of find and free.
struct figures {
    std::vector<double> write, read, find, free;
};

void print(const char* drive, const figures& f)
{
    std::printf("%-22s write %9.0f us   read %9.0f us   list *.* %9.0f us   free space %9.0f us\n", drive,
                median_us(f.write), median_us(f.read), median_us(f.find), median_us(f.free));
}

// Rewinds first, because the offset may stand anywhere after the file was filled. The loop also
// stops on a read error, so only a last result of 0, the end of the file, counts as success.
bool read_fd_all(int fd, std::string& out)
{
    out.clear();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return n == 0;
}

figures on_image(const std::string& image, const std::string& work, int files, std::size_t bytes)
{
    figures f;
    std::string host = work + "/host.bin";
    std::string back = work + "/back.bin";
    for (int i = 0; i < files; ++i) {
        std::string name = "F" + std::to_string(i) + ".BIN";
        std::string content = file_bytes(bytes, static_cast<unsigned>(i));
        int in = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || ::write(in, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            std::exit(1);
        // The offset of in stands at the end of the content just written. If mtools_write copied
        // from there, the comparison after the read below would fail for a file that is not empty.
        f.write.push_back(time_us([&] { return mtools_write(image, name, in) == MTOOLS_OK; }));
        ::close(in);
    }
    for (int i = 0; i < files; ++i) {
        std::string name = "F" + std::to_string(i) + ".BIN";
        int out = ::open(back.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::uint64_t size = 0;
        f.read.push_back(time_us([&] { return mtools_read(image, name, out, size) == MTOOLS_OK; }));
        std::string got;
        if (!read_fd_all(out, got) || got != file_bytes(bytes, static_cast<unsigned>(i))) {
            std::fprintf(stderr, "mtools_bench: %s read back wrong\n", name.c_str());
            std::exit(1);
        }
        ::close(out);
    }
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> names;
        f.find.push_back(time_us([&] { return mtools_find_files(image, "", "*.*", names) == MTOOLS_OK; }));
        mtools_free free;
        f.free.push_back(time_us([&] { return mtools_disk_free(image, free) == MTOOLS_OK; }));
    }
    return f;
}

figures on_directory(const std::string& dir, int files, std::size_t bytes)
{
    drive_map drives;
    // Index 0 is drive A:, hence the A: paths below; disk_free gets 1 for the same drive.
    drives.root[0] = dir;
    posix_dos dos_layer(drives);
    figures f;
    for (int i = 0; i < files; ++i) {
        std::string path = "A:\\F" + std::to_string(i) + ".BIN";
        std::string content = file_bytes(bytes, static_cast<unsigned>(i));
        f.write.push_back(time_us([&] {
            int h = dos_layer.create(path);
            bool ok = h >= 0 && dos_layer.write(h, content.data(), content.size()) == static_cast<long>(content.size());
            // The handle is closed before ok counts, so a short write does not leave it open, and
            // the time covers create, write and close together.
            return dos_layer.close(h) == 0 && ok;
        }));
    }
    // A file of the default size fills this buffer in one read, and a second read returning 0 ends
    // the loop. A file of 100000 bytes takes four reads with data before that.
    std::vector<char> buffer(32767);
    for (int i = 0; i < files; ++i) {
        std::string path = "A:\\F" + std::to_string(i) + ".BIN";
        std::string got;
        f.read.push_back(time_us([&] {
            int h = dos_layer.open(path, DOS_READ);
            long n;
            while (h >= 0 && (n = dos_layer.read(h, buffer.data(), buffer.size())) > 0)
                got.append(buffer.data(), static_cast<std::size_t>(n));
            return h >= 0 && dos_layer.close(h) == 0;
        }));
        if (got != file_bytes(bytes, static_cast<unsigned>(i)))
            std::exit(1);
    }
    for (int i = 0; i < 5; ++i) {
        f.find.push_back(time_us([&] {
            std::string name;
            for (bool more = dos_layer.find_first("A:\\*.*", name); more; more = dos_layer.find_next(name)) {
            }
            return true;
        }));
        dos_disk_free free;
        f.free.push_back(time_us([&] { return dos_layer.disk_free(1, free); }));
    }
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mtools_bench <work dir> [files] [bytes per file]\n");
        return 2;
    }
    std::string work = argv[1];
    // Twenty files of 32767 bytes take 64 clusters of 512 bytes each, 1280 of the diskette's 2847.
    // At most 44 such files fit, and a write that fails ends the run.
    int files = argc > 2 ? std::atoi(argv[2]) : 20;
    std::size_t bytes = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 32767;
    if (mtools_find_tools(std::getenv("PATH")) != MTOOLS_OK) {
        std::fprintf(stderr, "mtools_bench: %s\n", mtools_state.message.c_str());
        return 1;
    }
    std::string diskette = work + "/diskette.img";
    std::string hard_disk = work + "/hd.img";
    std::string dir = work + "/dir";
    // The work directory must not hold these names yet: mkdir fails on an existing directory, and
    // the formats refuse to replace an image.
    if (mtools_format_diskette(diskette) != MTOOLS_OK || mtools_format_hard_disk(hard_disk, 32, 0) != MTOOLS_OK ||
        ::mkdir(dir.c_str(), 0700) != 0) {
        std::fprintf(stderr, "mtools_bench: cannot make the drives in %s: %s\n", work.c_str(),
                     mtools_state.message.c_str());
        return 1;
    }
    std::printf("%d files of %zu bytes; median of one call, bytes checked after every read\n", files, bytes);
    print("1.44 MB diskette image", on_image(diskette, work, files, bytes));
    print("32 MB hard-disk image", on_image(hard_disk, work, files, bytes));
    print("directory drive", on_directory(dir, files, bytes));
    return 0;
}
