// Exclusive locks of whole files, taken with a wait.
#include "host/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "host/clock.h"

namespace {

// How long a waiting lock sleeps between its tries.
constexpr long RETRY_NS = 10 * 1000 * 1000;

// Makes one attempt without blocking: 0 when the lock is taken, otherwise -1 with errno set, which
// host_lock sorts into its results.
int try_lock(int fd, int kind)
{
    if (kind == HOST_FLOCK)
        return ::flock(fd, LOCK_EX | LOCK_NB);
    // The zeroed l_start and l_len cover the file from its first byte to its end, however far it
    // grows; open file description locks also require l_pid to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole);
}

bool held_elsewhere(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

}  // namespace

int host_lock(int fd, int kind, int wait_ms)
{
    const std::int64_t until = host_monotonic_ms() + wait_ms;
    for (;;) {
        if (try_lock(fd, kind) == 0)
            return HOST_LOCKED;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return HOST_LOCK_UNSUPPORTED;
        if (!held_elsewhere(errno))
            return HOST_LOCK_FAILED;
        // Checked only after a failed try, so a wait_ms of 0 still gets one; with 30, tries come
        // at roughly 0, 10, 20 and 30 ms.
        if (host_monotonic_ms() >= until) {
            errno = EWOULDBLOCK;
            return HOST_LOCK_BUSY;
        }
        struct timespec pause = {0, RETRY_NS};
        ::nanosleep(&pause, nullptr);
    }
}

void host_unlock(int fd, int kind)
{
    // Either unlocking call may overwrite errno, so the caller's value is kept across it.
    const int e = errno;
    if (kind == HOST_FLOCK) {
        ::flock(fd, LOCK_UN);
    } else {
        struct flock whole {};
        whole.l_type = F_UNLCK;
        whole.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &whole);
    }
    errno = e;
}
