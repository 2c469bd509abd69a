// Images from arbitrary bytes: the input is the start of an image (its boot sector, FATs and
// directories), the rest of the file system its boot sector declares is zeros. Whatever the
// bytes, the layer never reads outside the image (a read past its end would fail as a host
// error), every walk ends (the fuzzer's timeout), a file that opens reads exactly its size, and a
// file written into the image reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fat/fat.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

namespace {

// Lists a directory and those below it, reading every file that opens.
void walk(fat_volume& v, fat_dir dir, int depth, int& budget)
{
    std::vector<fat_entry> entries;
    const int rc = v.list(dir, entries);
    fuzz_check(rc != FAT_HOST_ERROR);
    if (rc != FAT_OK)
        return;
    fuzz_check(entries.size() <= 65536);
    for (const fat_entry& e : entries) {
        if (--budget < 0)
            return;
        if (e.directory()) {
            if (depth < 6 && e.as_dir() != dir)
                walk(v, e.as_dir(), depth + 1, budget);
            continue;
        }
        std::unique_ptr<fat_reader> r;
        const int opened = v.open_file(e, r);
        fuzz_check(opened != FAT_HOST_ERROR);
        if (opened != FAT_OK)
            continue;
        char buffer[4096];
        std::uint64_t total = 0;
        long n;
        while ((n = r->read(buffer, sizeof buffer)) > 0)
            total += static_cast<std::uint64_t>(n);
        fuzz_check(n == 0 && total == e.size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("fat-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    fat_geometry g;
    std::string why;
    std::vector<unsigned char> sector(512, 0);
    std::memcpy(sector.data(), data, std::min<std::size_t>(size, 512));
    // The image is as long as its file system, and no longer than the fuzzer's memory allows.
    if (fat_parse_boot_sector(sector.data(), sector.size(), UINT64_MAX, g, why) != FAT_OK)
        return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(g.total_sectors) * g.bytes_per_sector;
    if (bytes > (64u << 20) || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        return 0;
    if (::pwrite(fd, data, std::min<std::uint64_t>(size, bytes), 0) < 0)
        return 0;

    std::shared_ptr<fat_volume> v;
    if (fat_volume::open(path, true, v) != FAT_OK)
        return 0;
    int budget = 2000;
    walk(*v, FAT_ROOT, 0, budget);
    std::uint32_t free = 0;
    fuzz_check(v->free_clusters(free) == FAT_OK && free <= v->geometry().cluster_count);

    // A new file in the root, read back whole.
    const std::string bytes_written(3000, 'w');
    std::unique_ptr<fat_writer> w;
    int rc = v->open_writer(FAT_ROOT, "FUZZ.NEW", nullptr, false, w);
    fuzz_check(rc != FAT_HOST_ERROR);
    if (rc != FAT_OK)
        return 0;
    const long put = w->write(bytes_written.data(), bytes_written.size());
    if (put != static_cast<long>(bytes_written.size()))
        return 0;
    rc = w->commit();
    fuzz_check(rc != FAT_HOST_ERROR);
    if (rc != FAT_OK)
        return 0;
    std::vector<fat_entry> entries;
    fuzz_check(v->list(FAT_ROOT, entries) == FAT_OK);
    bool found = false;
    for (const fat_entry& e : entries) {
        if (e.name != "FUZZ.NEW")
            continue;
        found = true;
        std::unique_ptr<fat_reader> r;
        fuzz_check(v->open_file(e, r) == FAT_OK);
        std::string back(bytes_written.size() + 1, '\0');
        fuzz_check(r->read(back.data(), back.size()) == static_cast<long>(bytes_written.size()));
        back.resize(bytes_written.size());
        fuzz_check(back == bytes_written);
        break;
    }
    fuzz_check(found);
    return 0;
}
