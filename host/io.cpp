// Host descriptors: the owner, the reads and writes that go on through interruptions, the copy.
#include "host/io.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How long a write waits for room on a descriptor that would block.
constexpr int ROOM_WAIT_MS = 1000;

}  // namespace

int host_fd_owner::close()
{
    if (fd < 0)
        return 0;
    const int closed = ::close(fd);
    fd = -1;
    return closed;
}

long host_read(int fd, void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

std::size_t host_write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, ROOM_WAIT_MS) > 0)
                continue;
        }
        break;
    }
    return done;
}

bool host_pread_all(int fd, void* bytes, std::size_t count, std::uint64_t at)
{
    auto* p = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the file ends early: it shrank under the caller
            return false;
        }
        p += n;
        at += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool host_pwrite_all(int fd, const void* bytes, std::size_t count, std::uint64_t at)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, p, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        at += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

int host_copy_bytes(int in, int out, unsigned char* buffer, std::size_t size)
{
    constexpr std::size_t CHUNK = 1 << 30;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, CHUNK, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return HOST_COPY_DONE;
        if (errno != EINTR)
            break;
    }
    // Where the kernel cannot copy between these two, or its copy failed (which does not say on
    // which side), through the buffer from where it stopped: a read or a write then fails again
    // and tells which.
    for (;;) {
        const long n = host_read(in, buffer, size);
        if (n < 0)
            return HOST_COPY_READ_FAILED;
        if (n == 0)
            return HOST_COPY_DONE;
        if (host_write_all(out, buffer, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
            return HOST_COPY_WRITE_FAILED;
    }
}

mode_t host_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
