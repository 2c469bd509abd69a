// The editor's files on POSIX. A save leaves the old definition or the new one whole after a crash:
// a temporary renamed over the file, or, for a file of several links, its old bytes kept beside it
// until the new ones are synced; what a killed save left is cleared only where it is this user's.
// The recovery file's numbered names are taken here too, from a signal handler.
#include "editor/files.h"

#include "host/io.h"
#include "host/lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The temporary files of a save of DIR/NAME are DIR/.NAME.pdefedit.XXXXXX (the new bytes, renamed
// over NAME when whole) and DIR/.NAME.pdefedit-old.XXXXXX (the old bytes of a file rewritten in
// place, kept until the new ones are on disk, followed by a mark that names the file they belong
// to). Each is locked while its save runs, so a save that was killed is told from one still
// running, in this process or another.
//
// In a directory others may write to (/tmp, a shared folder) anyone can make a file of such a
// name. A leftover is only ever removed or put back when this process's user made it, for this
// file: a regular file of one link, owned by the user, with the tag its maker gives, beside the
// file; and an old-bytes copy only when its mark names the file itself (device and inode).
constexpr const char* TEMP_MARK = ".pdefedit.";
constexpr const char* OLD_MARK = ".pdefedit-old.";
constexpr std::size_t TAG_LENGTH = 6;
constexpr int MAX_LINKS_FOLLOWED = 40;

constexpr char OLD_COPY_MAGIC[8] = {'p', 'd', 'e', 'f', 'o', 'l', 'd', '\n'};

// Numbered names: NAME, NAME.1 ... NAME.9.
constexpr int NUMBERED_MORE = 9;

// Where the last component of `path` starts.
std::size_t base_start(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

bool append(char* out, std::size_t size, std::size_t& len, const char* text, std::size_t n)
{
    if (len + n >= size) {
        return false;
    }
    std::memcpy(out + len, text, n);
    len += n;
    out[len] = '\0';
    return true;
}

// Names made with a mark: the directory part, ".", the base name, the mark, then `tag`.
bool marked_name(const char* path, const char* mark, const char* tag, char* out, std::size_t size)
{
    const std::size_t base = base_start(path);
    std::size_t len = 0;
    if (size == 0) {
        return false;
    }
    out[0] = '\0';
    return append(out, size, len, path, base) && append(out, size, len, ".", 1) &&
           append(out, size, len, path + base, std::strlen(path + base)) &&
           append(out, size, len, mark, std::strlen(mark)) && append(out, size, len, tag, std::strlen(tag));
}

std::string marked_name(const std::string& path, const char* mark, const char* tag)
{
    std::vector<char> out(path.size() + std::strlen(mark) + std::strlen(tag) + 2);
    marked_name(path.c_str(), mark, tag, out.data(), out.size());
    return out.data();
}

std::string directory_of(const std::string& path)
{
    char dir[PATH_MAX];
    return files_directory_of(path.c_str(), dir, sizeof dir) ? dir : ".";
}

// A whole-file write lock on the open file description, so that it holds however many times the
// file is opened elsewhere and goes with the process when it is killed: HOST_LOCKED,
// HOST_LOCK_BUSY when another save holds it, else the file system keeps none. Async-signal-safe.
int lock_file(int fd) { return host_lock(fd, HOST_OFD_LOCK, 0); }

void sync_directory(const char* dir)
{
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies the start of `from` (`limit` bytes, or all of it when `limit` is negative) over the start
// of `to` and cuts `to` to that length; the bytes copied, or -1.
off_t copy_start(int from, int to, off_t limit)
{
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) {
        return -1;
    }
    char buf[65536];
    off_t total = 0;
    while (limit < 0 || total < limit) {
        std::size_t want = sizeof buf;
        if (limit >= 0 && static_cast<off_t>(want) > limit - total) {
            want = static_cast<std::size_t>(limit - total);
        }
        const long got = host_read(from, buf, want);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        if (host_write_all(to, buf, static_cast<std::size_t>(got)) != static_cast<std::size_t>(got)) {
            return -1;
        }
        total += got;
    }
    return ::ftruncate(to, total) == 0 ? total : -1;
}

// Puts the old bytes (`length` of them, at the start of `copy`) back into `to`; synced.
bool copy_back(int copy, int to, off_t length) { return copy_start(copy, to, length) == length && ::fsync(to) == 0; }

// The file a save writes: `path` with its links followed, whether or not the last one leads to
// a file that exists yet. Empty for a loop of links.
std::string save_target(const char* path)
{
    std::string p = path;
    for (int hops = 0; hops <= MAX_LINKS_FOLLOWED; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return p;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) {
            return p;
        }
        link[n] = '\0';
        p = link[0] == '/' ? std::string(link) : p.substr(0, base_start(p.c_str())) + link;
    }
    return {};
}

mode_t creation_mode() { return 0666 & ~host_umask(); }

// A new temporary file for a save of `target`, locked and still linked under its name.
int take_temporary(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        name = marked_name(target, TEMP_MARK, "XXXXXX");
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        struct stat st {};
        // A sweep may have taken it between its creation and the lock. Where the file system
        // keeps no locks the save still goes on; its leftovers then stay.
        if (lock_file(fd) != HOST_LOCK_BUSY && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// The old owner and group, as far as this process may give them.
void keep_owner(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither is ours to give: the new file is this user's, the permission bits still stay.
    }
}

// The tag that mkostemp, or the recovery file's writer, puts at the end of a temporary's name.
bool is_tag(const char* tag)
{
    std::size_t n = 0;
    for (; tag[n] != '\0'; ++n) {
        const char c = tag[n];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return n == TAG_LENGTH;
}

// Whether `st` can be a leftover of this user's own, made in the directory on `device`.
bool made_here_by_us(const struct stat& st, dev_t device)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && st.st_dev == device;
}

// An interrupted write's file at `name`, opened and locked; -1 when it is in use, no such file,
// or none this user left in the directory on `device`. Judged before it is opened, so that
// nothing else (a device, a pipe) is ever opened; and again once it is.
int open_stale(const std::string& name, dev_t device, struct stat& opened)
{
    struct stat named {};
    if (::lstat(name.c_str(), &named) != 0 || !made_here_by_us(named, device)) {
        return -1;
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &opened) != 0 || !made_here_by_us(opened, device) || opened.st_ino != named.st_ino ||
        lock_file(fd) != HOST_LOCKED || ::lstat(name.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The length of the old bytes in `copy` when its mark names `target`; -1 otherwise.
off_t old_bytes_of(int copy, const struct stat& copy_st, const struct stat& target)
{
    files_old_copy_mark mark{};
    if (copy_st.st_size < static_cast<off_t>(sizeof mark)) {
        return -1;
    }
    const off_t at = copy_st.st_size - static_cast<off_t>(sizeof mark);
    if (::pread(copy, &mark, sizeof mark, at) != static_cast<ssize_t>(sizeof mark) ||
        std::memcmp(mark.magic, OLD_COPY_MAGIC, sizeof mark.magic) != 0 ||
        mark.length != static_cast<std::uint64_t>(at) || mark.device != static_cast<std::uint64_t>(target.st_dev) ||
        mark.inode != static_cast<std::uint64_t>(target.st_ino)) {
        return -1;
    }
    return at;
}

// The file was being written in place when its save stopped: the old bytes go back.
void put_back_old(const std::string& target, const std::string& old_copy, dev_t device)
{
    struct stat copy_st {};
    const int from = open_stale(old_copy, device, copy_st);
    if (from < 0) {
        return;
    }
    const int to = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat target_st {};
    if (to >= 0 && ::fstat(to, &target_st) == 0 && S_ISREG(target_st.st_mode)) {
        const off_t length = old_bytes_of(from, copy_st, target_st);
        if (length >= 0 && ::fcntl(to, F_SETFL, 0) == 0 && copy_back(from, to, length)) {
            ::unlink(old_copy.c_str());
            sync_directory(directory_of(target).c_str());
        }
    }
    if (to >= 0) {
        ::close(to);
    }
    ::close(from);
}

void remove_stale(const std::string& name, dev_t device)
{
    struct stat st {};
    const int fd = open_stale(name, device, st);
    if (fd >= 0) {
        ::unlink(name.c_str());
        ::close(fd);
    }
}

// The names in the directory of `path` that start with "." and the base name of `path`, then
// `mark`, then a tag; with the device of that directory.
std::vector<std::string> leftovers(const std::string& path, const char* mark, dev_t& device)
{
    std::vector<std::string> found;
    const std::string dir = directory_of(path);
    std::string prefix = ".";
    prefix.append(path, base_start(path.c_str())).append(mark);
    const std::string prefix_path = path.substr(0, base_start(path.c_str()));
    struct stat dir_st {};
    DIR* d = ::stat(dir.c_str(), &dir_st) == 0 ? ::opendir(dir.c_str()) : nullptr;
    if (d == nullptr) {
        return found;
    }
    device = dir_st.st_dev;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 &&
            is_tag(entry->d_name + std::min(name.size(), prefix.size()))) {
            found.push_back(prefix_path + name);
        }
    }
    ::closedir(d);
    return found;
}

void sweep_target(const std::string& target)
{
    dev_t device = 0;
    for (const std::string& old_copy : leftovers(target, OLD_MARK, device)) {
        put_back_old(target, old_copy, device);
    }
    for (const std::string& temp : leftovers(target, TEMP_MARK, device)) {
        remove_stale(temp, device);
    }
}

// The name `name` carries with number `number` (0: as it is, else ".1" to ".9" added).
bool numbered_name(const char* name, int number, char* out, std::size_t size)
{
    std::size_t len = 0;
    if (size == 0) {
        return false;
    }
    out[0] = '\0';
    if (!append(out, size, len, name, std::strlen(name))) {
        return false;
    }
    if (number == 0) {
        return true;
    }
    const char suffix[3] = {'.', static_cast<char>('0' + number), '\0'};
    return append(out, size, len, suffix, 2);
}

// Renames `from` to `to` only when `to` is free; on a file system that cannot, a hard link is as
// exclusive. 0, or -1 with errno (EEXIST: taken).
int rename_to_free(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (::link(from, to) != 0) {
        return -1;
    }
    ::unlink(from);
    return 0;
}

// Gives the whole file `temp` the first free numbered name of `name`, or the last one when none
// is free; that name goes into `given`. 0 or -1. Async-signal-safe.
int give_numbered_name(const char* temp, const char* name, char* given, std::size_t size)
{
    for (int number = 0; number <= NUMBERED_MORE; ++number) {
        if (!numbered_name(name, number, given, size)) {
            return -1;
        }
        if (rename_to_free(temp, given) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return ::rename(temp, given);
}

// A file with more than one name is written where it is, so that every name keeps showing it.
// Its old bytes wait beside it, synced, until the new ones are.
int replace_in_place(editor_files& files, const std::string& target, const void* data, std::size_t n)
{
    const int from = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat target_st {};
    if (from < 0 || ::fstat(from, &target_st) != 0) {
        if (from >= 0) {
            ::close(from);
        }
        return -1;
    }
    std::string temp;
    const int copy = take_temporary(target, temp);
    if (copy < 0) {
        ::close(from);
        return -1;
    }
    const off_t length = copy_start(from, copy, -1);
    ::close(from);
    const files_old_copy_mark mark = files_mark_for(target_st, static_cast<std::uint64_t>(length));
    const bool copied = length >= 0 &&
                        ::pwrite(copy, &mark, sizeof mark, length) == static_cast<ssize_t>(sizeof mark) &&
                        ::fsync(copy) == 0;
    const std::string tag = temp.substr(temp.size() - TAG_LENGTH);
    const std::string old_copy = marked_name(target, OLD_MARK, tag.c_str());
    // Only a whole copy carries the name that a later sweep puts back.
    if (!copied || ::rename(temp.c_str(), old_copy.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(copy);
        return -1;
    }
    const std::string dir = directory_of(target);
    sync_directory(dir.c_str());

    bool ok = false;
    const int to = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (to >= 0) {
        ok = ::lseek(to, 0, SEEK_SET) == 0 && write_all(files, to, data, n) == 0 &&
             ::ftruncate(to, static_cast<off_t>(n)) == 0 && ::fsync(to) == 0;
        const bool whole = ok || copy_back(copy, to, length);
        ::close(to);
        if (whole) {
            ::unlink(old_copy.c_str());
            sync_directory(dir.c_str());
        }
    }
    ::close(copy);
    return ok ? 0 : -1;
}

// Whether this process may take the name of `st`, in directory `dir`, for another file (a rename
// over it): in a sticky directory only the file's owner, the directory's and a process with
// CAP_FOWNER may.
bool may_replace(const struct stat& st, const struct stat& dir)
{
    if ((dir.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t me = ::geteuid();
    if (st.st_uid == me || dir.st_uid == me) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) {
        return me == 0;
    }
    return (caps[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// A pipe or a device is no definition: read, it may never end or never answer. It is opened
// without waiting (a pipe would wait for a writer) and judged by what was opened.
int open_regular(const char* path, int flags)
{
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int posix_files::open_rw(const char* path) { return open_regular(path, O_RDWR); }

int posix_files::open_read(const char* path) { return open_regular(path, O_RDONLY); }

int posix_files::create(const char* path)
{
    // Only a name that is free: whatever already stands there is not this run's to empty, nor
    // to delete when the user leaves without saving.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

long posix_files::read(int handle, void* buf, std::size_t n) { return host_read(handle, buf, n); }

long posix_files::write(int handle, const void* buf, std::size_t n)
{
    const std::size_t put = host_write_all(handle, buf, n);
    return put == 0 && n > 0 ? -1 : static_cast<long>(put);
}

int posix_files::close(int handle) { return ::close(handle) == 0 ? 0 : -1; }

int posix_files::remove(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

bool posix_files::exists(const char* path)
{
    struct stat st {};
    return ::lstat(path, &st) == 0;
}

int write_all(editor_files& files, int handle, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const long put = files.write(handle, p, n);
        if (put <= 0) {
            return -1;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

int posix_files::replace(const char* path, const void* data, std::size_t n)
{
    const std::string target = save_target(path);
    if (target.empty()) {
        return -1;
    }
    sweep_target(target);
    struct stat old {};
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed) {
        // Replacing is not a way round a file the user may not write.
        if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return -1;
        }
        if (old.st_nlink > 1) {
            return replace_in_place(*this, target, data, n);
        }
    }

    std::string temp;
    const int fd = take_temporary(target, temp);
    if (fd < 0) {
        return -1;
    }
    bool ok = write_all(*this, fd, data, n) == 0;
    if (existed) {
        keep_owner(fd, old);  // before the mode: a change of owner clears the set-id bits
    }
    ok = ok && ::fchmod(fd, existed ? old.st_mode & 07777 : creation_mode()) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    ::close(fd);  // the lock is held until the name is settled
    if (ok) {
        sync_directory(directory_of(target).c_str());
    }
    return ok ? 0 : -1;
}

int posix_files::save_check(const char* path)
{
    const std::string target = save_target(path);
    if (target.empty()) {
        return SAVE_NOT_A_FILE;
    }
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            return SAVE_NOT_A_FILE;
        }
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return SAVE_NO_PERMISSION;
        }
    }
    // Every save makes a file beside the old one.
    const std::string dir = directory_of(target);
    struct stat dir_st {};
    if (::stat(dir.c_str(), &dir_st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? SAVE_NO_DIRECTORY : SAVE_NO_PERMISSION;
    }
    if (!S_ISDIR(dir_st.st_mode)) {
        return SAVE_NO_DIRECTORY;
    }
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return SAVE_NO_PERMISSION;
    }
    // A file of one name is replaced by a rename, which the sticky bit may refuse; one of more
    // names is written in place.
    if (exists && st.st_nlink == 1 && !may_replace(st, dir_st)) {
        return SAVE_NO_PERMISSION;
    }
    return SAVE_OK;
}

void posix_files::sweep(const char* path)
{
    const std::string target = save_target(path);
    if (!target.empty()) {
        sweep_target(target);
    }
}

posix_files& posix_files_instance()
{
    static posix_files files;
    return files;
}

bool files_temporary_name(const char* path, const char* tag, char* out, std::size_t size)
{
    return marked_name(path, TEMP_MARK, tag, out, size);
}

bool files_directory_of(const char* path, char* out, std::size_t size)
{
    std::size_t base = base_start(path);
    std::size_t len = 0;
    if (size == 0) {
        return false;
    }
    out[0] = '\0';
    if (base == 0) {
        return append(out, size, len, ".", 1);
    }
    // "/x" lives in "/", "a/x" in "a".
    return append(out, size, len, path, base > 1 ? base - 1 : base);
}

files_old_copy_mark files_mark_for(const struct stat& target, std::uint64_t length)
{
    files_old_copy_mark mark{};
    std::memcpy(mark.magic, OLD_COPY_MAGIC, sizeof mark.magic);
    mark.device = static_cast<std::uint64_t>(target.st_dev);
    mark.inode = static_cast<std::uint64_t>(target.st_ino);
    mark.length = length;
    return mark;
}

bool files_numbered_name(const char* name, int number, char* out, std::size_t size)
{
    return number >= 0 && number <= NUMBERED_MORE && numbered_name(name, number, out, size);
}

int files_put_numbered(const char* temp, const char* name, const char* directory, const void* data, std::size_t n,
                       mode_t mode, char* given, std::size_t size)
{
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    const bool ok = lock_file(fd) != HOST_LOCK_BUSY && host_write_all(fd, data, n) == n && ::fsync(fd) == 0 &&
                    give_numbered_name(temp, name, given, size) == 0;
    if (!ok) {
        ::unlink(temp);
    }
    ::close(fd);
    if (ok) {
        sync_directory(directory);
    }
    return ok ? 0 : -1;
}

void posix_files::sweep_numbered(const char* name)
{
    // A write killed before its rename left its bytes under the temporary name: kept where they
    // are told (the next free numbered name), unless it was killed before it wrote any.
    dev_t device = 0;
    for (const std::string& temp : leftovers(name, TEMP_MARK, device)) {
        struct stat st {};
        const int fd = open_stale(temp, device, st);
        if (fd < 0) {
            continue;
        }
        std::vector<char> given(std::strlen(name) + 3);
        if (st.st_size == 0) {
            ::unlink(temp.c_str());
        } else if (give_numbered_name(temp.c_str(), name, given.data(), given.size()) != 0) {
            // Left where it is: its bytes may be all that is left of the changes.
        }
        ::close(fd);
        sync_directory(directory_of(name).c_str());
    }
}
