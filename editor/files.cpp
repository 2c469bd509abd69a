#include "editor/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A pipe or a device is no definition: read, it may never end or never answer.
int open_regular(const char* path, int flags)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int posix_files::open_rw(const char* path)
{
    return open_regular(path, O_RDWR);
}

int posix_files::open_read(const char* path)
{
    return open_regular(path, O_RDONLY);
}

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

long posix_files::read(int handle, void* buf, std::size_t n)
{
    ssize_t got;
    do {
        got = ::read(handle, buf, n);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<long>(got);
}

long posix_files::write(int handle, const void* buf, std::size_t n)
{
    ssize_t put;
    do {
        put = ::write(handle, buf, n);
    } while (put < 0 && errno == EINTR);
    return put < 0 ? -1 : static_cast<long>(put);
}

int posix_files::close(int handle)
{
    return ::close(handle) == 0 ? 0 : -1;
}

int posix_files::remove(const char* path)
{
    return ::unlink(path) == 0 ? 0 : -1;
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

namespace {

// The file a path finally names, so that a link keeps pointing at the definition it named.
std::string replace_target(const char* path)
{
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr) {
        return resolved;
    }
    return path;
}

mode_t creation_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int posix_files::replace(const char* path, const void* data, std::size_t n)
{
    const std::string target = replace_target(path);
    mode_t mode = creation_mode();
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        // Replacing is not a way round a file the user may not write.
        if (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0) {
            return -1;
        }
        mode = old.st_mode & 07777;
    }

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return -1;
    }
    bool ok = write_all(*this, fd, data, n) == 0;
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return -1;
    }
    return 0;
}

posix_files& posix_files_instance()
{
    static posix_files files;
    return files;
}
