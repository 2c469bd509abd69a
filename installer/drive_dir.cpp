// A host directory as a drive: listings kept until the next key, lookups that never leave the root,
// and writes under a .orvan-part- temporary, noted for the signal handler and locked, renamed over
// the file once whole.
#include "installer/drive_dir.h"

#include "host/io.h"
#include "host/lock.h"
#include "installer/partial_files.h"
#include "installer/wildcard.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

struct dir_entry {
    std::string name;
    // Unknown after the directory read for symlinks and for file systems that report no type;
    // dir_drive::kind_of settles it on first use and stores the answer here.
    entry_kind kind;
    bool link;  // a symlink: its kind is that of what it leads to, beneath the root
};

// One directory as the drive read it, through a descriptor reached beneath the root.
struct dir_listing {
    dir_listing(int descriptor, std::string from_root) : owner(descriptor), fd(descriptor), path(std::move(from_root))
    {
    }

    // The root's empty path adds no slash: "A" in the root gives "A", and "B" inside it gives
    // "A/B". A leading slash would make the path absolute, which RESOLVE_BENEATH refuses.
    std::string path_of(const std::string& name) const { return path.empty() ? name : path + "/" + name; }
    void add(const std::string& name, entry_kind kind, bool link)
    {
        // The index is taken before the entry is appended: with two entries present, the new one
        // gets index 2.
        by_upper[dos_upper(name)].push_back(entries.size());
        entries.push_back({name, kind, link});
    }
    // The drive itself made or replaced the entry.
    void note(const std::string& name, entry_kind kind)
    {
        // Only the exact host spelling is updated; a name that differs in case is a separate
        // entry. Updating in place keeps existing indices valid.
        auto group = by_upper.find(dos_upper(name));
        if (group != by_upper.end())
            for (std::size_t i : group->second)
                if (entries[i].name == name) {
                    entries[i].kind = kind;
                    // A rename over a symlink replaces the link itself, so the entry is a plain
                    // one from now on.
                    entries[i].link = false;
                    return;
                }
        add(name, kind, false);
    }
    // Reads the entries, from the start again when `again`.
    bool read(bool again);

    host_fd_owner owner;  // closes fd with the listing
    const int fd;
    std::string path;                // from the root, real names joined by "/"; "" for the root
    std::vector<dir_entry> entries;  // in directory order
    // Indices into entries, grouped by upper-case name. A group has several when host names differ
    // only in case, as "Readme.txt" and "README.TXT" do.
    std::unordered_map<std::string, std::vector<std::size_t>> by_upper;
};

namespace {

constexpr std::size_t PARTIAL_PREFIX_LENGTH = sizeof PARTIAL_PREFIX - 1;

// One buffer shared by all listings, so only one dir_listing::read may run at a time. The
// alignment is for the 64-bit fields of the dirent64 records read in place.
alignas(8) char g_dents[32768];

entry_kind kind_of_mode(mode_t mode)
{
    return S_ISREG(mode) ? entry_kind::file : S_ISDIR(mode) ? entry_kind::directory : entry_kind::other;
}

entry_kind kind_of_type(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return entry_kind::file;
    case DT_DIR:
        return entry_kind::directory;
    // Neither value settles what the entry can be used as: a link depends on its target, and some
    // file systems give no type at all.
    case DT_LNK:
    case DT_UNKNOWN:
        return entry_kind::unknown;
    default:
        return entry_kind::other;
    }
}

// The drive's own temporaries: a name that looks like one is never made, since no listing would
// show it and a later run could take it for an abandoned temporary and remove it.
bool reserved_name(const std::string& name) { return name.rfind(PARTIAL_PREFIX, 0) == 0; }

// A temporary whose writer is gone: its process no longer runs and nothing holds its lock.
void remove_if_abandoned(int dir_fd, const char* name)
{
    const char* digits = name + PARTIAL_PREFIX_LENGTH;
    char* end = nullptr;
    long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0 || pid > INT32_MAX)
        return;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return;
    host_fd_owner f(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && host_lock(f.fd, HOST_FLOCK, 0) == HOST_LOCKED)
        ::unlinkat(dir_fd, name, 0);
}

bool kernel_resolves_beneath()
{
    // Probed once per process by opening "." with the same kind of call open_beneath makes; later
    // calls reuse the answer.
    static const bool available = [] {
        struct open_how how = {};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
            return true;
        }
        // Old kernels have no such call; some sandboxes refuse calls they do not know.
        return errno != ENOSYS && errno != EPERM;
    }();
    return available;
}

// False when another run held the directory too long (errno EWOULDBLOCK) or it cannot be locked.
bool lock_directory(int fd)
{
    const int locked = host_lock(fd, HOST_FLOCK, DRIVE_LOCK_WAIT_MS);
    // A file system without locks: the update goes on unguarded, as it would on DOS without SHARE.
    return locked == HOST_LOCKED || locked == HOST_LOCK_UNSUPPORTED;
}

// New content under a temporary name beside its final one, renamed over it at commit.
class dir_writer : public fd_file {
public:
    explicit dir_writer(std::shared_ptr<dir_listing> dir) : fd_file(-1), dir_(std::move(dir)) {}
    ~dir_writer() override
    {
        fd_.close();
        if (slot_ >= 0)
            ::unlinkat(dir_->fd, temp_, 0);
        finish();
    }

    bool lock()
    {
        // The lock is on the listing's own descriptor and lasts until finish(), so it spans the
        // second read of the directory, the writing and the rename.
        locked_ = lock_directory(dir_->fd);
        return locked_;
    }

    void take_name(const std::string& final_name) { final_ = final_name; }

    bool make(mode_t mode)
    {
        static unsigned long serial = 0;
        for (int tries = 0; tries < 16; ++tries) {
            std::snprintf(temp_, sizeof temp_, "%s%ld-%lu", PARTIAL_PREFIX, static_cast<long>(::getpid()), ++serial);
            slot_ = partial_note(dir_->fd, temp_);
            if (slot_ < 0) {
                errno = EMFILE;
                return false;
            }
            fd_.fd = ::openat(dir_->fd, temp_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_.fd >= 0) {
                // Held while the file is being written: a later run leaves a locked one alone.
                host_lock(fd_.fd, HOST_FLOCK, 0);
                return true;
            }
            int e = errno;
            partial_done(slot_);
            slot_ = -1;
            if (e != EEXIST) {
                errno = e;
                return false;
            }
        }
        errno = EEXIST;
        return false;
    }

    int commit() override
    {
        if (slot_ < 0)
            return -1;
        int closed = fd_.close();
        if (closed == 0 && ::renameat(dir_->fd, temp_, dir_->fd, final_.c_str()) == 0) {
            dir_->note(final_, entry_kind::file);
            finish();
            return 0;
        }
        int e = errno;
        ::unlinkat(dir_->fd, temp_, 0);
        finish();
        errno = e;
        return -1;
    }

private:
    void finish()
    {
        partial_done(slot_);
        slot_ = -1;
        if (locked_)
            host_unlock(dir_->fd, HOST_FLOCK);
        locked_ = false;
    }

    // Shared, so the directory's descriptor stays open for the rename even if forget() drops the
    // listing while the file is being written.
    std::shared_ptr<dir_listing> dir_;
    std::string final_;
    char temp_[PARTIAL_NAME_MAX] = {};
    int slot_ = -1;  // noted, so the temporary exists
    bool locked_ = false;
};

}  // namespace

bool dir_listing::read(bool again)
{
    // Indices obtained before this call no longer mean anything; callers must look names up again.
    entries.clear();
    by_upper.clear();
    // Without the rewind the descriptor would still be at the end of the directory and the listing
    // would come out empty.
    if (again && ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        ssize_t n = ::getdents64(fd, g_dents, sizeof g_dents);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(g_dents + at);
            // Records vary in length. Stepping on before the checks lets every continue below move
            // to the next record.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Temporaries never become entries, so neither a lookup nor a search can return one.
            if (std::strncmp(name, PARTIAL_PREFIX, PARTIAL_PREFIX_LENGTH) == 0) {
                remove_if_abandoned(fd, name);
                continue;
            }
            add(name, kind_of_type(d->d_type), d->d_type == DT_LNK);
        }
    }
}

dir_drive::dir_drive(std::string root) : root_(std::move(root)), follow_links_(kernel_resolves_beneath()) {}

dir_drive::~dir_drive() = default;

// The next request opens the root by its host path again and so sees a switched link. Writers
// still open keep their own listing.
void dir_drive::forget() { listings_.clear(); }

std::shared_ptr<dir_listing> dir_drive::root_listing()
{
    auto known = listings_.find("");
    if (known != listings_.end())
        return known->second;
    // The root alone is found by its host path, following a symlink: that is the diskette slot.
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Stored in listings_ only after a complete read, so a failed attempt is not remembered and
    // the next request tries again.
    auto listing = std::make_shared<dir_listing>(fd, "");
    if (!listing->read(false))
        return nullptr;
    listings_[""] = listing;
    return listing;
}

// Resolves from the root, not from the directory holding the link. A link in "A" to "../B"
// therefore works as "A/link", while resolving it beneath "A" would refuse it. Returns -1 with
// errno set on failure.
int dir_drive::open_beneath(const std::string& relative, int flags)
{
    std::shared_ptr<dir_listing> root = root_listing();
    if (!root)
        return -1;
    struct open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root->fd, relative.c_str(), &how, sizeof how));
}

entry_kind dir_drive::kind_of(dir_listing& listing, std::size_t entry)
{
    dir_entry& e = listing.entries[entry];
    if (e.kind != entry_kind::unknown)
        return e.kind;
    e.kind = entry_kind::other;
    struct stat st;
    if (!e.link) {
        if (::fstatat(listing.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return e.kind;
        if (!S_ISLNK(st.st_mode))
            return e.kind = kind_of_mode(st.st_mode);
        e.link = true;
    }
    if (!follow_links_)
        return e.kind;
    // A link that leads out of the drive, or nowhere, fails here: it stands for nothing.
    host_fd_owner target(open_beneath(listing.path_of(e.name), O_PATH));
    if (target.fd >= 0 && ::fstat(target.fd, &st) == 0)
        e.kind = kind_of_mode(st.st_mode);
    return e.kind;
}

// An exact host spelling wins; otherwise the smallest name in byte order does, whatever the
// directory order. Asked for "readme.txt" with "Readme.txt" and "README.TXT" present, it returns
// "README.TXT". Filtering by kind first keeps a directory "DATA" from hiding a file "data".
long dir_drive::lookup(dir_listing& listing, const std::string& name, entry_kind kind)
{
    auto group = listing.by_upper.find(dos_upper(name));
    if (group == listing.by_upper.end())
        return -1;
    long best = -1;
    for (std::size_t i : group->second) {
        if (kind_of(listing, i) != kind)
            continue;
        const std::string& n = listing.entries[i].name;
        if (n == name)
            return static_cast<long>(i);
        if (best < 0 || n < listing.entries[static_cast<std::size_t>(best)].name)
            best = static_cast<long>(i);
    }
    return best;
}

std::shared_ptr<dir_listing> dir_drive::child(const dir_listing& parent, std::size_t entry)
{
    const dir_entry& e = parent.entries[entry];
    // The key uses the name as stored on the host, so requests in different case share one
    // listing.
    std::string path = parent.path_of(e.name);
    auto known = listings_.find(path);
    if (known != listings_.end())
        return known->second;
    // For an entry listed as a plain directory, O_NOFOLLOW makes the open fail if it has been
    // replaced by a symlink since.
    int fd = e.link ? open_beneath(path, O_RDONLY | O_DIRECTORY)
                    : ::openat(parent.fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto listing = std::make_shared<dir_listing>(fd, path);
    if (!listing->read(false))
        return nullptr;
    listings_[path] = listing;
    return listing;
}

// With a count of 0 this is the root. For A, B, F.TXT and a count of 2 it goes from the root to A
// and then B, leaving the last component to the caller.
std::shared_ptr<dir_listing> dir_drive::directory(const drive_path_parts& path, std::size_t count)
{
    std::shared_ptr<dir_listing> listing = root_listing();
    for (std::size_t i = 0; listing && i < count; ++i) {
        long e = lookup(*listing, path[i], entry_kind::directory);
        if (e < 0) {
            errno = ENOENT;
            return nullptr;
        }
        listing = child(*listing, static_cast<std::size_t>(e));
    }
    return listing;
}

int dir_drive::open_entry(const dir_listing& listing, std::size_t entry)
{
    const dir_entry& e = listing.entries[entry];
    // Non-blocking, so that what turned into a FIFO since the listing cannot hold the run.
    int fd = e.link ? open_beneath(listing.path_of(e.name), O_RDONLY | O_NONBLOCK | O_NOCTTY)
                    : ::openat(listing.fd, e.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Checked on the open descriptor, because the entry may have changed since it was listed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

bool dir_drive::free_space(dos_disk_free& out)
{
    std::shared_ptr<dir_listing> root = root_listing();
    struct statvfs fs;
    if (!root || ::fstatvfs(root->fd, &fs) != 0)
        return false;
    // f_bavail counts units of f_frsize, so each unit is presented as a cluster of one sector:
    // 1000 units of 4096 bytes give 1000 × 1 × 4096 bytes.
    out.available_clusters = fs.f_bavail;
    out.sectors_per_cluster = 1;
    out.bytes_per_sector = fs.f_frsize;
    return true;
}

int dir_drive::attributes(const drive_path_parts& path)
{
    if (path.empty())
        return root_listing() ? DOS_ATTR_DIRECTORY : -1;
    std::shared_ptr<dir_listing> dir = directory(path, path.size() - 1);
    if (!dir)
        return -1;
    // A directory is preferred when a file also matches; stored_name() below prefers the file.
    if (lookup(*dir, path.back(), entry_kind::directory) >= 0)
        return DOS_ATTR_DIRECTORY;
    // Hidden follows the leading dot of the name as it was asked for.
    if (lookup(*dir, path.back(), entry_kind::file) >= 0)
        return DOS_ATTR_ARCHIVE | (path.back()[0] == '.' ? DOS_ATTR_HIDDEN : 0);
    return -1;
}

std::string dir_drive::stored_name(const drive_path_parts& path)
{
    if (path.empty())
        return std::string();
    std::shared_ptr<dir_listing> dir = directory(path, path.size() - 1);
    if (!dir)
        return std::string();
    long e = lookup(*dir, path.back(), entry_kind::file);
    if (e < 0)
        e = lookup(*dir, path.back(), entry_kind::directory);
    return e < 0 ? std::string() : dir->entries[static_cast<std::size_t>(e)].name;
}

std::shared_ptr<dir_listing> dir_drive::file_directory(const drive_path_parts& path)
{
    if (path.empty()) {
        errno = EISDIR;  // the root itself
        return nullptr;
    }
    return directory(path, path.size() - 1);
}

std::unique_ptr<drive_file> dir_drive::open_read(const drive_path_parts& path)
{
    std::shared_ptr<dir_listing> dir = file_directory(path);
    if (!dir)
        return nullptr;
    long e = lookup(*dir, path.back(), entry_kind::file);
    if (e < 0) {
        errno = ENOENT;
        return nullptr;
    }
    int fd = open_entry(*dir, static_cast<std::size_t>(e));
    return fd < 0 ? nullptr : std::make_unique<fd_file>(fd);
}

bool dir_drive::write_protected()
{
    std::shared_ptr<dir_listing> root = root_listing();
    struct statvfs fs;
    return root && ::fstatvfs(root->fd, &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

std::unique_ptr<drive_file> dir_drive::write_file(const drive_path_parts& path, drive_write how)
{
    std::shared_ptr<dir_listing> dir = file_directory(path);
    if (!dir)
        return nullptr;
    auto writer = std::make_unique<dir_writer>(dir);
    // Under the lock the directory is read again: another run may have written the file since.
    if (how != drive_write::create && (!writer->lock() || !dir->read(true)))
        return nullptr;

    const std::string& given = path.back();
    if (reserved_name(given)) {
        errno = EINVAL;
        return nullptr;
    }
    long at = lookup(*dir, given, entry_kind::file);
    mode_t mode = 0666;
    bool keep_mode = false;
    host_fd_owner old;
    if (at >= 0) {
        const std::size_t i = static_cast<std::size_t>(at);
        const std::string name = dir->entries[i].name;
        const bool link = dir->entries[i].link;
        // As on DOS, a read-only file is not written over. A link is replaced, never followed.
        if (!link && ::faccessat(dir->fd, name.c_str(), W_OK, 0) != 0)
            return nullptr;
        if (how != drive_write::create && (old.fd = open_entry(*dir, i)) < 0)
            return nullptr;
        struct stat st;
        if (old.fd >= 0 ? ::fstat(old.fd, &st) == 0
                        : !link && ::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            mode = st.st_mode & 0777;
            keep_mode = true;
        }
        writer->take_name(name);
    } else {
        if (how == drive_write::update) {
            errno = ENOENT;
            return nullptr;
        }
        // As on DOS, a directory holds the name in every letter case.
        if (lookup(*dir, given, entry_kind::directory) >= 0) {
            errno = EISDIR;
            return nullptr;
        }
        writer->take_name(given);
    }

    if (!writer->make(mode))
        return nullptr;
    if (keep_mode && (mode & ~host_umask()) != mode)
        ::fchmod(writer->host_fd(), mode);
    if (old.fd >= 0) {
        unsigned char buffer[8192];
        if (host_copy_bytes(old.fd, writer->host_fd(), buffer, sizeof buffer) != HOST_COPY_DONE ||
            writer->seek(0, DOS_SEEK_SET) != 0)
            return nullptr;
    }
    return writer;
}

int dir_drive::new_directory(const drive_path_parts& path)
{
    if (path.empty())
        return root_listing() ? 0 : -1;
    std::shared_ptr<dir_listing> dir = directory(path, path.size() - 1);
    if (!dir)
        return -1;
    const std::string& name = path.back();
    if (reserved_name(name)) {
        errno = EINVAL;
        return -1;
    }
    if (lookup(*dir, name, entry_kind::directory) >= 0)
        return 0;
    if (::mkdirat(dir->fd, name.c_str(), 0777) == 0) {
        dir->note(name, entry_kind::directory);
        return 0;
    }
    // Another run may have made it since this one read the directory.
    int e = errno;
    struct stat st;
    if (e == EEXIST && ::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        dir->note(name, entry_kind::directory);
        return 0;
    }
    errno = e;
    return -1;
}

bool dir_drive::find(const drive_path_parts& directory_path, const std::string& pattern,
                     std::vector<std::string>& names)
{
    names.clear();
    std::shared_ptr<dir_listing> dir = directory(directory_path, directory_path.size());
    if (!dir)
        return false;
    // Of names that differ only in case DOS sees one: the regular file a lookup of the upper-case
    // name takes. Chosen once per name, so that the listing stays linear.
    std::unordered_map<std::string, long> chosen;
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
        const std::string& name = dir->entries[i].name;
        // Tested before the kind, which may cost a system call for each entry.
        if (!dos_wildcard_match(pattern, name))
            continue;
        std::string upper = dos_upper(name);
        long pick;
        // The usual case, one spelling only, needs no lookup; -1 matches no index, so anything but
        // a regular file is passed over.
        if (dir->by_upper[upper].size() == 1) {
            pick = kind_of(*dir, i) == entry_kind::file ? static_cast<long>(i) : -1;
        } else {
            auto known = chosen.find(upper);
            pick = known != chosen.end() ? known->second : (chosen[upper] = lookup(*dir, upper, entry_kind::file));
        }
        // The name is added once, at the place of the chosen entry, so the results keep directory
        // order.
        if (pick == static_cast<long>(i))
            names.push_back(upper);
    }
    return true;
}

bool dir_drive::is_blank()
{
    std::shared_ptr<dir_listing> root = root_listing();
    // Temporaries are not entries, so they do not count. A root that cannot be read is reported as
    // not blank.
    return root && root->entries.empty();
}
