// A FAT image as a drive, over fat/: short names given as UTF-8, listings kept until the next key,
// FAT results told as errno, and each update under a lock of the image from its open to its commit.
#include "installer/drive_image.h"

#include "fat/fat.h"
#include "host/lock.h"
#include "host/text.h"
#include "installer/wildcard.h"
#include "term/cp437.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// One directory of the image as the drive read it.
struct image_listing {
    fat_dir dir = FAT_ROOT;
    std::vector<fat_entry> entries;
    // Each entry's name as the installer sees it; empty for one DOS could not name.
    std::vector<std::string> names;
};

struct image_medium {
    explicit image_medium(std::string path) : image(std::move(path)) {}

    // The image, opened when first needed and closed once nothing uses it, so that a run with
    // few descriptors left still reads and writes it; null (errno set) when it cannot be read.
    std::shared_ptr<fat_volume> volume();
    // The directory `dir` at `at` (the installer's names joined by "\", "" for the root); null
    // (errno set) when it cannot be read.
    image_listing* listing(const std::string& at, fat_dir dir);
    // The directory reached through the first `count` components; its place goes to `at`.
    image_listing* directory(const drive_path_parts& path, std::size_t count, std::string& at);
    // The entry a name stands for; -1 when none.
    static long lookup(const image_listing& dir, const std::string& name);

    std::string image;
    std::weak_ptr<fat_volume> open;
    // The file the listings were read from: another one in its place is another diskette.
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::map<std::string, image_listing> listings;
    // A file of the image is being written; the next waits for its commit.
    bool writing = false;
};

namespace {

struct result_errno {
    int result;
    int error;
};

const result_errno errno_of_result[] = {
    {FAT_BAD_NAME, EINVAL},       {FAT_EXISTS, EEXIST},   {FAT_FULL, ENOSPC},   {FAT_DIRECTORY_FULL, ENOSPC},
    {FAT_WRITE_PROTECTED, EROFS}, {FAT_NO_IMAGE, ENOENT}, {FAT_BAD_IMAGE, EIO},
};

// Sets errno for a failed FAT operation and returns -1.
int failed(int result)
{
    errno = result == FAT_HOST_ERROR ? fat_state.host_errno : EIO;
    for (const result_errno& r : errno_of_result)
        if (r.result == result)
            errno = r.error;
    return -1;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// A short name's code page 437 letters as UTF-8.
std::string installer_name(const std::string& dos_name)
{
    std::string out;
    for (char c : dos_name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            host_utf8_append(out, static_cast<char32_t>(cp437_unicode[b]));
    }
    return out;
}

// The code page 437 bytes of a name the installer gives; false when one of its characters has none.
bool dos_name(const std::string& given, std::string& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(given.data());
    for (std::size_t i = 0; i < given.size();) {
        if (p[i] < 0x80) {
            out += given[i++];
            continue;
        }
        char32_t c = 0;
        const std::size_t length = host_utf8_decode(p + i, given.size() - i, c);
        if (length == 0)
            return false;
        const int byte = cp437_from_unicode(static_cast<wchar_t>(c));
        if (byte < 0x80)
            return false;  // no code page letter (a glyph of a control code is none either)
        out += static_cast<char>(byte);
        i += length;
    }
    return true;
}

// Holds off every other run's update of the image: an open file description lock on the image's
// descriptor, which the update holds to its commit. False (errno EWOULDBLOCK) when another run
// held the image too long.
bool lock_image(int fd)
{
    // A file system without locks: the update goes on unguarded, as on a directory drive.
    return host_lock(fd, HOST_OFD_LOCK, DRIVE_LOCK_WAIT_MS) != HOST_LOCK_BUSY;
}

int host_whence(int origin) { return origin == DOS_SEEK_CUR ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : SEEK_SET; }

// A file of the image, for reading.
class image_reader : public drive_file {
public:
    explicit image_reader(std::unique_ptr<fat_reader> reader) : reader_(std::move(reader)) {}
    long read(void* buffer, std::size_t count) override { return reader_->read(buffer, count); }
    long write(const void*, std::size_t) override
    {
        errno = EBADF;
        return -1;
    }
    long seek(long offset, int origin) override { return reader_->seek(offset, host_whence(origin)); }
    int commit() override { return 0; }
    int host_fd() const override { return -1; }

private:
    std::unique_ptr<fat_reader> reader_;
};

// The new content of one file, written into the image's free clusters and linked at commit. The
// image stays locked from the open to the commit or the end.
class image_writer : public drive_file {
public:
    image_writer(std::shared_ptr<image_medium> medium, std::shared_ptr<fat_volume> volume,
                 std::unique_ptr<fat_writer> writer, std::string at)
        : medium_(std::move(medium)), volume_(std::move(volume)), writer_(std::move(writer)), at_(std::move(at))
    {
    }
    ~image_writer() override
    {
        writer_.reset();  // gives back what was not committed, while the image is still held
        finish();
    }
    image_writer(const image_writer&) = delete;
    image_writer& operator=(const image_writer&) = delete;

    long read(void* buffer, std::size_t count) override { return writer_ ? writer_->read(buffer, count) : -1; }
    long write(const void* buffer, std::size_t count) override { return writer_ ? writer_->write(buffer, count) : -1; }
    long seek(long offset, int origin) override { return writer_ ? writer_->seek(offset, host_whence(origin)) : -1; }
    int host_fd() const override { return -1; }

    int commit() override
    {
        if (!writer_) {
            errno = EBADF;
            return -1;
        }
        const int rc = writer_->commit();
        writer_.reset();
        // The directory is read again when next asked for: the entry may be a new one.
        medium_->listings.erase(at_);
        finish();
        return rc == FAT_OK ? 0 : failed(rc);
    }

private:
    void finish()
    {
        if (!volume_)
            return;
        host_unlock(volume_->fd(), HOST_OFD_LOCK);
        volume_.reset();
        medium_->writing = false;
    }

    std::shared_ptr<image_medium> medium_;
    std::shared_ptr<fat_volume> volume_;
    std::unique_ptr<fat_writer> writer_;
    std::string at_;
};

// The image held for one update, released on every way out.
struct update_hold {
    explicit update_hold(image_medium& m) : medium(m) {}
    ~update_hold() { release(); }
    update_hold(const update_hold&) = delete;
    update_hold& operator=(const update_hold&) = delete;

    // Takes the image for writing: false (errno set) when it is write-protected, another file of
    // it is being written, or another run holds it too long.
    bool take()
    {
        volume = medium.volume();
        if (!volume)
            return false;
        if (!volume->writable()) {
            errno = EROFS;
            return false;
        }
        if (medium.writing || !lock_image(volume->fd())) {
            errno = EWOULDBLOCK;
            return false;
        }
        medium.writing = true;
        return true;
    }
    // Hands the hold on to a file open for writing.
    std::shared_ptr<fat_volume> pass()
    {
        std::shared_ptr<fat_volume> v = std::move(volume);
        volume.reset();
        return v;
    }
    void release()
    {
        if (!volume)
            return;
        const int e = errno;
        host_unlock(volume->fd(), HOST_OFD_LOCK);
        medium.writing = false;
        volume.reset();
        errno = e;
    }

    image_medium& medium;
    std::shared_ptr<fat_volume> volume;
};

}  // namespace

std::shared_ptr<fat_volume> image_medium::volume()
{
    if (std::shared_ptr<fat_volume> v = open.lock())
        return v;
    std::shared_ptr<fat_volume> v;
    const int rc = fat_volume::open(image, true, v);
    if (rc != FAT_OK) {
        failed(rc);
        return nullptr;
    }
    struct stat st;
    if (::fstat(v->fd(), &st) != 0)
        return nullptr;
    if (known && (st.st_dev != device || st.st_ino != inode))
        listings.clear();
    known = true;
    device = st.st_dev;
    inode = st.st_ino;
    open = v;
    return v;
}

image_listing* image_medium::listing(const std::string& at, fat_dir dir)
{
    auto known_listing = listings.find(at);
    if (known_listing != listings.end())
        return &known_listing->second;
    std::shared_ptr<fat_volume> v = volume();
    if (!v)
        return nullptr;
    image_listing read;
    read.dir = dir;
    const int rc = v->list(dir, read.entries);
    if (rc != FAT_OK) {
        failed(rc);
        return nullptr;
    }
    for (const fat_entry& e : read.entries)
        read.names.push_back(installer_name(e.name));
    return &listings.emplace(at, std::move(read)).first->second;
}

image_listing* image_medium::directory(const drive_path_parts& path, std::size_t count, std::string& at)
{
    at.clear();
    image_listing* dir = listing(at, FAT_ROOT);
    for (std::size_t i = 0; dir && i < count; ++i) {
        const long e = lookup(*dir, path[i]);
        if (e < 0 || !dir->entries[static_cast<std::size_t>(e)].directory()) {
            errno = ENOENT;
            return nullptr;
        }
        at = join(at, dir->names[static_cast<std::size_t>(e)]);
        dir = listing(at, dir->entries[static_cast<std::size_t>(e)].as_dir());
    }
    return dir;
}

long image_medium::lookup(const image_listing& dir, const std::string& name)
{
    const std::string wanted = dos_upper(name);
    for (std::size_t i = 0; i < dir.names.size(); ++i)
        if (!dir.names[i].empty() && dir.names[i] == wanted)
            return static_cast<long>(i);
    return -1;
}

image_drive::image_drive(const std::string& image) : medium_(std::make_shared<image_medium>(image)) {}

image_drive::~image_drive() = default;

void image_drive::forget()
{
    medium_->listings.clear();
    medium_->known = false;
}

bool image_drive::free_space(dos_disk_free& out)
{
    std::shared_ptr<fat_volume> v = medium_->volume();
    std::uint32_t n = 0;
    if (!v)
        return false;
    if (int rc = v->free_clusters(n); rc != FAT_OK) {
        failed(rc);
        return false;
    }
    out.available_clusters = n;
    out.sectors_per_cluster = v->geometry().sectors_per_cluster;
    out.bytes_per_sector = v->geometry().bytes_per_sector;
    return true;
}

int image_drive::attributes(const drive_path_parts& path)
{
    if (path.empty())
        return medium_->listing("", FAT_ROOT) ? DOS_ATTR_DIRECTORY : -1;
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    const long e = dir ? image_medium::lookup(*dir, path.back()) : -1;
    if (e < 0)
        return -1;
    const fat_entry& f = dir->entries[static_cast<std::size_t>(e)];
    return f.directory() ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE | (f.hidden() ? DOS_ATTR_HIDDEN : 0);
}

std::string image_drive::stored_name(const drive_path_parts& path)
{
    if (path.empty())
        return std::string();
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    const long e = dir ? image_medium::lookup(*dir, path.back()) : -1;
    return e < 0 ? std::string() : dir->names[static_cast<std::size_t>(e)];
}

std::unique_ptr<drive_file> image_drive::open_read(const drive_path_parts& path)
{
    if (path.empty()) {
        errno = EISDIR;
        return nullptr;
    }
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    if (!dir)
        return nullptr;
    const long e = image_medium::lookup(*dir, path.back());
    if (e < 0 || dir->entries[static_cast<std::size_t>(e)].directory()) {
        errno = ENOENT;
        return nullptr;
    }
    std::shared_ptr<fat_volume> v = medium_->volume();
    std::unique_ptr<fat_reader> reader;
    if (!v)
        return nullptr;
    if (int rc = v->open_file(dir->entries[static_cast<std::size_t>(e)], reader); rc != FAT_OK) {
        failed(rc);
        return nullptr;
    }
    return std::make_unique<image_reader>(std::move(reader));
}

bool image_drive::write_protected()
{
    std::shared_ptr<fat_volume> v = medium_->volume();
    return v && !v->writable();
}

std::unique_ptr<drive_file> image_drive::write_file(const drive_path_parts& path, drive_write how)
{
    if (path.empty()) {
        errno = EISDIR;
        return nullptr;
    }
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    if (!dir)
        return nullptr;
    update_hold hold(*medium_);
    if (!hold.take())
        return nullptr;
    // Under the hold the directory is read again: another run may have written the file since.
    const fat_dir d = dir->dir;
    medium_->listings.erase(at);
    if (!(dir = medium_->listing(at, d)))
        return nullptr;
    const long e = image_medium::lookup(*dir, path.back());
    const fat_entry* old = e >= 0 ? &dir->entries[static_cast<std::size_t>(e)] : nullptr;
    if (old && (old->directory() || old->read_only())) {
        // As on DOS, a read-only file is not written over.
        errno = old->directory() ? EISDIR : EACCES;
        return nullptr;
    }
    if (!old && how == drive_write::update) {
        errno = ENOENT;
        return nullptr;
    }
    std::string name;
    if (old)
        name = old->name;
    else if (!dos_name(dos_upper(path.back()), name)) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<fat_writer> writer;
    if (int rc = hold.volume->open_writer(d, name, old, how != drive_write::create, writer); rc != FAT_OK) {
        failed(rc);
        return nullptr;
    }
    return std::make_unique<image_writer>(medium_, hold.pass(), std::move(writer), at);
}

int image_drive::new_directory(const drive_path_parts& path)
{
    if (path.empty())
        return medium_->listing("", FAT_ROOT) ? 0 : -1;
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    if (!dir)
        return -1;
    for (int pass = 0; pass < 2; ++pass) {
        if (const long e = image_medium::lookup(*dir, path.back()); e >= 0) {
            if (dir->entries[static_cast<std::size_t>(e)].directory())
                return 0;
            errno = EEXIST;
            return -1;
        }
        if (pass == 1)
            break;
        // Another run may have made it since this one read the directory: read again under the hold.
        const fat_dir d = dir->dir;
        update_hold hold(*medium_);
        if (!hold.take())
            return -1;
        medium_->listings.erase(at);
        if (!(dir = medium_->listing(at, d)))
            return -1;
        if (image_medium::lookup(*dir, path.back()) >= 0)
            continue;
        const std::string wanted = dos_upper(path.back());
        std::string name;
        if (!dos_name(wanted, name)) {
            errno = EINVAL;
            return -1;
        }
        fat_dir made;
        if (int rc = hold.volume->make_directory(d, name, made); rc != FAT_OK)
            return failed(rc);
        medium_->listings.erase(at);
        image_listing fresh;
        fresh.dir = made;
        medium_->listings[join(at, wanted)] = fresh;  // a new directory holds nothing
        return 0;
    }
    return -1;
}

bool image_drive::find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names)
{
    names.clear();
    std::string at;
    image_listing* dir = medium_->directory(directory, directory.size(), at);
    if (!dir)
        return false;
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
        const fat_entry& e = dir->entries[i];
        // Normal files only, as DOS finds them, matched on their own bytes; a damaged directory
        // may hold a name twice, and the first is the one a lookup takes.
        if (!e.name.empty() && !e.directory() && !e.hidden() && !e.system() && dos_wildcard_match(pattern, e.name) &&
            image_medium::lookup(*dir, dir->names[i]) == static_cast<long>(i))
            names.push_back(dir->names[i]);
    }
    return true;
}

bool image_drive::is_blank()
{
    image_listing* root = medium_->listing("", FAT_ROOT);
    std::shared_ptr<fat_volume> v = medium_->volume();
    std::uint32_t n = 0;
    // An entry DOS cannot name is something on the diskette all the same.
    return root && v && root->entries.empty() && v->free_clusters(n) == FAT_OK && n == v->geometry().cluster_count;
}
