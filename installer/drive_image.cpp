#include "installer/drive_image.h"

#include "installer/drive_dir.h"
#include "installer/mtools.h"
#include "installer/wildcard.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// One directory of the image as mtools listed it.
struct image_listing {
    int result = MTOOLS_OK;  // of the listing; anything else: the directory cannot be read
    std::vector<mtools_entry> entries;
    // The drive wrote into the directory since: its names are right, but only the image knows
    // where a new entry went, so their order is not.
    bool reordered = false;
};

struct image_medium {
    explicit image_medium(const std::string& path) : image(path) {}

    // The directory at `at` (short names joined by "\", "" for the root); null when it cannot
    // be read.
    image_listing* listing(const std::string& at);
    // The directory reached through the first `count` components; its place goes to `at`.
    image_listing* directory(const drive_path_parts& path, std::size_t count, std::string& at);
    // The entry a name stands for; null when none.
    static const mtools_entry* lookup(const image_listing& dir, const std::string& name);
    // The drive wrote `entry` into the directory at `at`.
    void note(const std::string& at, const mtools_entry& entry);
    // The end of an mtools change that was to write `entry` into the directory at `at`: 0 with
    // the entry noted, or -1 with errno set and the listing dropped where mtools may have
    // changed the directory before it failed.
    int changed(int result, const std::string& at, const mtools_entry& entry);

    std::string image;
    // Listings by their place; pointers to them stay valid until that listing is dropped.
    std::map<std::string, image_listing> listings;
};

namespace {

// How long an update waits for another run's update of the same image, as on a directory drive.
constexpr int LOCK_WAIT_SECONDS = 5;

struct result_errno {
    int result;
    int error;
};

const result_errno errno_of_result[] = {
    {MTOOLS_NOT_FOUND, ENOENT},      {MTOOLS_BAD_NAME, EINVAL},       {MTOOLS_EXISTS, EEXIST},
    {MTOOLS_IS_DIRECTORY, EISDIR},   {MTOOLS_NOT_DIRECTORY, ENOTDIR}, {MTOOLS_READ_ONLY, EACCES},
    {MTOOLS_WRITE_PROTECTED, EROFS}, {MTOOLS_FULL, ENOSPC},           {MTOOLS_NO_IMAGE, ENOENT},
    {MTOOLS_TIMEOUT, ETIMEDOUT},
};

// Sets errno for a failed mtools operation and returns -1.
int failed(int result)
{
    errno = EIO;
    for (const result_errno& r : errno_of_result)
        if (r.result == result)
            errno = r.error;
    return -1;
}

// A failure before mtools was asked to change anything: what was listed still holds.
bool refused(int result)
{
    return result == MTOOLS_WRITE_PROTECTED || result == MTOOLS_BAD_NAME || result == MTOOLS_EXISTS ||
           result == MTOOLS_READ_ONLY || result == MTOOLS_IS_DIRECTORY || result == MTOOLS_NO_IMAGE ||
           result == MTOOLS_NO_TOOLS || result == MTOOLS_NOT_FOUND;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// An anonymous host file for bytes on their way in or out of the image.
int new_host_file() { return ::memfd_create("orvan-image-file", MFD_CLOEXEC); }

// Holds off every other run's update of the image: an open file description lock, which mtools,
// locking with flock if at all, never waits for. The descriptor, or -1 (errno EWOULDBLOCK when
// another run held the image too long).
int lock_image(const std::string& image)
{
    int fd = ::open(image.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::seconds(LOCK_WAIT_SECONDS);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        // A file system without locks: the update goes on unguarded, as on a directory drive.
        if (errno != EAGAIN && errno != EACCES)
            return fd;
        if (clock::now() >= until) {
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// New content of one file, held in an anonymous host file and stored into the image at commit.
class image_writer : public fd_file {
public:
    image_writer(int fd, std::shared_ptr<image_medium> medium, std::string dir, std::string name,
                 const mtools_entry* old, int lock)
        : fd_file(fd), medium_(std::move(medium)), dir_(std::move(dir)), name_(std::move(name)),
          replaces_(old != nullptr), old_size_(old ? old->size : 0), lock_(lock)
    {
    }
    ~image_writer() override { unlock(); }
    image_writer(const image_writer&) = delete;
    image_writer& operator=(const image_writer&) = delete;

    int commit() override
    {
        int stored = store();
        unlock();
        return stored;
    }

private:
    int store()
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            return -1;
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        if (replaces_ && !fits(size)) {
            errno = ENOSPC;
            return -1;
        }
        mtools_entry stored;
        stored.name = name_;
        stored.size = size;
        return medium_->changed(mtools_write(medium_->image, join(dir_, name_), fd_), dir_, stored);
    }

    // mtools removes the file it replaces before it writes the new one, so a replacement that
    // does not fit would lose both: it is not begun.
    bool fits(std::uint64_t size)
    {
        mtools_geometry g;
        if (mtools_probe(medium_->image, g) != MTOOLS_OK)
            return false;
        const std::uint64_t cluster = static_cast<std::uint64_t>(g.sectors_per_cluster) * g.bytes_per_sector;
        auto clusters = [cluster](std::uint64_t bytes) { return (bytes + cluster - 1) / cluster; };
        if (clusters(size) <= clusters(old_size_))
            return true;
        mtools_free f;
        return mtools_disk_free(medium_->image, f) == MTOOLS_OK &&
               clusters(size) <= f.available_clusters + clusters(old_size_);
    }

    void unlock()
    {
        if (lock_ >= 0)
            ::close(lock_);
        lock_ = -1;
    }

    std::shared_ptr<image_medium> medium_;
    std::string dir_;
    std::string name_;
    bool replaces_;
    std::uint64_t old_size_;
    int lock_;
};

}  // namespace

image_listing* image_medium::listing(const std::string& at)
{
    auto known = listings.find(at);
    if (known == listings.end()) {
        image_listing read;
        read.result = mtools_list(image, at, read.entries);
        known = listings.emplace(at, std::move(read)).first;
    }
    if (known->second.result != MTOOLS_OK) {
        failed(known->second.result);
        return nullptr;
    }
    return &known->second;
}

image_listing* image_medium::directory(const drive_path_parts& path, std::size_t count, std::string& at)
{
    at.clear();
    image_listing* dir = listing(at);
    for (std::size_t i = 0; dir && i < count; ++i) {
        const mtools_entry* e = lookup(*dir, path[i]);
        if (!e || !e->directory) {
            errno = ENOENT;
            return nullptr;
        }
        at = join(at, e->name);
        dir = listing(at);
    }
    return dir;
}

const mtools_entry* image_medium::lookup(const image_listing& dir, const std::string& name)
{
    const std::string wanted = dos_upper(name);
    for (const mtools_entry& e : dir.entries) {
        if (e.name == wanted)
            return &e;
        // mtools takes a name for the first entry that has it as its short or its long name: a
        // name that is first another entry's long name stands for no entry here.
        if (!e.long_name.empty() && dos_upper(e.long_name) == wanted)
            return nullptr;
    }
    return nullptr;
}

void image_medium::note(const std::string& at, const mtools_entry& entry)
{
    auto known = listings.find(at);
    if (known == listings.end() || known->second.result != MTOOLS_OK)
        return;
    image_listing& dir = known->second;
    dir.reordered = true;
    for (mtools_entry& e : dir.entries)
        if (e.name == entry.name) {
            e = entry;
            return;
        }
    dir.entries.push_back(entry);
}

int image_medium::changed(int result, const std::string& at, const mtools_entry& entry)
{
    if (result != MTOOLS_OK) {
        if (!refused(result))
            listings.erase(at);
        return failed(result);
    }
    note(at, entry);
    return 0;
}

image_drive::image_drive(const std::string& image) : medium_(std::make_shared<image_medium>(image)) {}

image_drive::~image_drive() = default;

void image_drive::forget() { medium_->listings.clear(); }

bool image_drive::free_space(dos_disk_free& out)
{
    mtools_free f;
    int rc = mtools_disk_free(medium_->image, f);
    if (rc != MTOOLS_OK) {
        failed(rc);
        return false;
    }
    out.available_clusters = f.available_clusters;
    out.sectors_per_cluster = f.sectors_per_cluster;
    out.bytes_per_sector = f.bytes_per_sector;
    return true;
}

int image_drive::attributes(const drive_path_parts& path)
{
    if (path.empty())
        return medium_->listing("") ? DOS_ATTR_DIRECTORY : -1;
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    const mtools_entry* e = dir ? image_medium::lookup(*dir, path.back()) : nullptr;
    if (!e)
        return -1;
    return e->directory ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE | (e->hidden ? DOS_ATTR_HIDDEN : 0);
}

std::string image_drive::stored_name(const drive_path_parts& path)
{
    if (path.empty())
        return std::string();
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    const mtools_entry* e = dir ? image_medium::lookup(*dir, path.back()) : nullptr;
    return e ? e->name : std::string();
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
    const mtools_entry* e = image_medium::lookup(*dir, path.back());
    if (!e || e->directory) {
        errno = ENOENT;
        return nullptr;
    }
    auto file = std::make_unique<fd_file>(new_host_file());
    if (file->host_fd() < 0)
        return nullptr;
    std::uint64_t size = 0;
    int rc = mtools_read(medium_->image, join(at, e->name), file->host_fd(), size);
    if (rc != MTOOLS_OK) {
        failed(rc);
        return nullptr;
    }
    return file->seek(0, DOS_SEEK_SET) == 0 ? std::move(file) : nullptr;
}

std::unique_ptr<drive_file> image_drive::open_write(const drive_path_parts& path, drive_write how)
{
    std::unique_ptr<drive_file> file = write_file(path, how);
    if (!file)
        note_if_write_protected();
    return file;
}

int image_drive::make_directory(const drive_path_parts& path)
{
    if (new_directory(path) == 0)
        return 0;
    note_if_write_protected();
    return -1;
}

void image_drive::note_if_write_protected()
{
    int e = errno;
    errno = mtools_probe_writable(medium_->image) == MTOOLS_WRITE_PROTECTED ? EROFS : e;
}

std::unique_ptr<drive_file> image_drive::write_file(const drive_path_parts& path, drive_write how)
{
    if (path.empty()) {
        errno = EISDIR;
        return nullptr;
    }
    std::string at;
    if (!medium_->directory(path, path.size() - 1, at))
        return nullptr;
    if (int rc = mtools_probe_writable(medium_->image); rc != MTOOLS_OK) {
        failed(rc);
        return nullptr;
    }
    int lock = -1;
    if (how != drive_write::create) {
        if ((lock = lock_image(medium_->image)) < 0)
            return nullptr;
        // Under the lock the directory is read again: another run may have written the file since.
        medium_->listings.erase(at);
    }
    auto release = [&lock] {
        if (lock >= 0)
            ::close(lock);
        return nullptr;
    };
    image_listing* dir = medium_->listing(at);
    if (!dir)
        return release();
    const mtools_entry* old = image_medium::lookup(*dir, path.back());
    if (old && (old->directory || old->read_only)) {
        // As on DOS, a read-only file is not written over.
        errno = old->directory ? EISDIR : EACCES;
        return release();
    }
    if (!old && how == drive_write::update) {
        errno = ENOENT;
        return release();
    }
    const std::string name = old ? old->name : dos_upper(path.back());
    if (!mtools_name_ok(name)) {
        errno = EINVAL;
        return release();
    }
    int fd = new_host_file();
    if (fd < 0)
        return release();
    auto writer = std::make_unique<image_writer>(fd, medium_, at, name, old, lock);
    if (old && how != drive_write::create) {
        std::uint64_t size = 0;
        int rc = mtools_read(medium_->image, join(at, name), fd, size);
        if (rc != MTOOLS_OK) {
            failed(rc);
            return nullptr;
        }
        if (writer->seek(0, DOS_SEEK_SET) != 0)
            return nullptr;
    }
    return writer;
}

int image_drive::new_directory(const drive_path_parts& path)
{
    if (path.empty())
        return medium_->listing("") ? 0 : -1;
    std::string at;
    image_listing* dir = medium_->directory(path, path.size() - 1, at);
    if (!dir)
        return -1;
    if (const mtools_entry* e = image_medium::lookup(*dir, path.back())) {
        if (e->directory)
            return 0;
        errno = EEXIST;
        return -1;
    }
    const std::string name = dos_upper(path.back());
    mtools_entry made;
    made.name = name;
    made.directory = true;
    if (medium_->changed(mtools_make_directory(medium_->image, join(at, name)), at, made) != 0)
        return -1;
    medium_->listings[join(at, name)] = image_listing{};  // a new directory holds nothing
    return 0;
}

bool image_drive::find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names)
{
    names.clear();
    std::string at;
    image_listing* dir = medium_->directory(directory, directory.size(), at);
    if (dir && dir->reordered) {
        medium_->listings.erase(at);
        dir = medium_->listing(at);
    }
    if (!dir)
        return false;
    for (const mtools_entry& e : dir->entries)
        // Normal files only, as DOS finds them; a damaged directory may hold a name twice.
        if (!e.directory && !e.hidden && !e.system && dos_wildcard_match(pattern, e.name) &&
            image_medium::lookup(*dir, e.name) == &e)
            names.push_back(e.name);
    return true;
}

bool image_drive::is_blank()
{
    image_listing* root = medium_->listing("");
    mtools_free f;
    // An entry the listing leaves out (one with no plain 8.3 name) still takes its clusters.
    return root && root->entries.empty() && mtools_disk_free(medium_->image, f) == MTOOLS_OK &&
           f.available_clusters == f.total_clusters;
}
