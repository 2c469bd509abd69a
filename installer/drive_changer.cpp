// A drive letter's list of diskettes: what each path is, looked at anew after every key; the one in
// the drive; and the change that a request for a file or for a blank diskette makes.
#include "installer/drive_changer.h"

#include "fat/fat.h"
#include "installer/drive_dir.h"
#include "installer/drive_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Requests go to the diskette at index in_ through in_drive(), and diskette() looks at a path on
// its first use after forget(), then keeps the matching drive object in the slot. Without such an
// object a request fails as on an empty drive. want() and want_blank() move in_ once they have
// found or made a fitting diskette, and leave it alone otherwise.
changer_drive::changer_drive(std::vector<std::string> diskettes)
{
    for (std::string& path : diskettes) {
        slots_.emplace_back();
        slots_.back().path = std::move(path);
    }
}

changer_drive::~changer_drive() = default;

std::vector<std::string> changer_drive::split_list(const std::string& value)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    // The bound is <= so that an empty last piece ends the loop cleanly: "a::b" gives "a" at 0,
    // nothing at 2, "b" at 3, then start is 5, past the size of 4.
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            paths.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

changer_drive::medium changer_drive::medium_of(const std::string& path, std::string& why)
{
    // Non-blocking: a FIFO put in a diskette's place cannot hold the run.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        // want_blank() formats a new image where the answer is missing, so a path that exists but
        // cannot be opened must come out as none.
        return errno == ENOENT ? medium::missing : medium::none;
    }
    struct stat st;
    unsigned char sector[4096];
    ssize_t got = -1;
    medium kind = medium::none;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        kind = medium::directory;
    } else if (!S_ISREG(st.st_mode)) {
        // A short file is no read error: its few bytes, or none, go to the boot sector check,
        // which is given the count.
        why = "neither a directory nor a regular file";
    } else if ((got = ::pread(fd, sector, sizeof sector, 0)) < 0) {
        why = std::strerror(errno);
    } else {
        fat_geometry g;
        if (fat_parse_boot_sector(sector, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size), g,
                                  why) == FAT_OK)
            kind = medium::image;
    }
    ::close(fd);
    return kind;
}

dos_drive* changer_drive::diskette(std::size_t i)
{
    slot& s = slots_[i];
    if (!s.looked) {
        s.looked = true;
        std::string why;
        const medium now = medium_of(s.path, why);
        // While the kind stays the same the drive object is kept, and forget() has already made it
        // drop what it knew of the medium. A change from directory to image replaces it.
        if (now != s.kind || !s.drive) {
            s.kind = now;
            s.drive.reset();
            if (now == medium::directory)
                s.drive = std::make_unique<dir_drive>(s.path);
            else if (now == medium::image)
                s.drive = std::make_unique<image_drive>(s.path);
        }
    }
    // Callers just return their failure value, so the reason is set here, also when the look was
    // made earlier and errno has changed since.
    if (!s.drive)
        errno = ENOENT;
    return s.drive.get();
}

void changer_drive::forget()
{
    for (slot& s : slots_) {
        if (s.drive)
            s.drive->forget();
        s.looked = false;
    }
}

bool changer_drive::free_space(dos_disk_free& out)
{
    dos_drive* d = in_drive();
    return d && d->free_space(out);
}

int changer_drive::attributes(const drive_path_parts& path)
{
    dos_drive* d = in_drive();
    return d ? d->attributes(path) : -1;
}

std::unique_ptr<drive_file> changer_drive::open_read(const drive_path_parts& path)
{
    dos_drive* d = in_drive();
    return d ? d->open_read(path) : nullptr;
}

std::unique_ptr<drive_file> changer_drive::write_file(const drive_path_parts& path, drive_write how)
{
    dos_drive* d = in_drive();
    // The diskette's public open_write() turns errno into EROFS itself; the changer's own wrapper
    // then keeps that errno, as its write_protected() is false.
    return d ? d->open_write(path, how) : nullptr;
}

int changer_drive::new_directory(const drive_path_parts& path)
{
    dos_drive* d = in_drive();
    return d ? d->make_directory(path) : -1;
}

std::string changer_drive::stored_name(const drive_path_parts& path)
{
    dos_drive* d = in_drive();
    return d ? d->stored_name(path) : std::string();
}

bool changer_drive::find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names)
{
    names.clear();
    dos_drive* d = in_drive();
    return d && d->find(directory, pattern, names);
}

bool changer_drive::is_blank()
{
    dos_drive* d = in_drive();
    return d && d->is_blank();
}

void changer_drive::want(const drive_path_parts& directory, const std::string& pattern)
{
    if (slots_.size() < 2)
        return;
    std::vector<std::string> names;
    // The search starts at the head of the list, not at in_, so an earlier diskette that also
    // holds the file replaces the one in the drive.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        dos_drive* d = diskette(i);
        if (d && d->find(directory, pattern, names) && !names.empty()) {
            in_ = i;
            return;
        }
    }
}

bool changer_drive::want_blank()
{
    if (slots_.size() < 2)
        return false;
    std::string why;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // The path is looked at directly, as the slot's remembered look may be older than a file
        // that now stands there.
        if (medium_of(slots_[i].path, why) != medium::missing)
            continue;
        // Each new diskette gets a serial of its own, by which DOS tells diskettes apart.
        if (fat_format_diskette(slots_[i].path, fat_new_serial()) == FAT_OK) {
            // The slot may still remember a missing path without a drive; clearing looked lets the
            // next request find the new image.
            slots_[i].looked = false;
            in_ = i;
            return true;
        }
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        dos_drive* d = diskette(i);
        if (d && d->is_blank()) {
            in_ = i;
            return true;
        }
    }
    return false;
}
