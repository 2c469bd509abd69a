// The host's file descriptors as both programs use them: owned and closed on every way out, read
// through interruptions, written whole through interruptions and short writes, copied in the
// kernel where it can; and the process's umask.
//
// Async-signal-safe, so that a signal handler may call them: host_read, host_write_all,
// host_pread_all, host_pwrite_all and host_fd_owner's close. Not host_umask: it reads the umask by
// setting it and putting it back, and a file made in between would have none.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Closes the descriptor it holds when it goes; -1 holds none.
struct host_fd_owner {
    host_fd_owner() = default;
    explicit host_fd_owner(int descriptor) : fd(descriptor) {}
    ~host_fd_owner() { close(); }
    host_fd_owner(const host_fd_owner&) = delete;
    host_fd_owner& operator=(const host_fd_owner&) = delete;

    // Closes it now: what close(2) gave (its failure is the last word on a write), 0 when there
    // was none. It holds none afterwards.
    int close();

    int fd = -1;
};

// Up to `count` bytes into `buffer`, read again when a signal cut the read short: the number
// read, 0 at the end, -1 (errno set) on failure.
long host_read(int fd, void* buffer, std::size_t count);

// Writes all `count` bytes, again after a signal or a short write; on a descriptor someone else
// set non-blocking it waits for room, up to a second each time. The number of bytes written:
// `count` when all were, fewer when a write failed (errno says why) or took nothing.
std::size_t host_write_all(int fd, const void* bytes, std::size_t count);

// Reads exactly `count` bytes at offset `at`: false (errno set) when it cannot; EIO when the file
// ends first.
bool host_pread_all(int fd, void* bytes, std::size_t count, std::uint64_t at);
// Writes all `count` bytes at offset `at`: false (errno set) when it cannot; ENOSPC when a write
// takes nothing.
bool host_pwrite_all(int fd, const void* bytes, std::size_t count, std::uint64_t at);

// What host_copy_bytes gives.
constexpr int HOST_COPY_DONE = 0;
constexpr int HOST_COPY_READ_FAILED = 1;
constexpr int HOST_COPY_WRITE_FAILED = 2;

// Moves the rest of `in` onto `out` in the kernel where it can (copy_file_range), else through
// `buffer` (`size` bytes). A failure is told as the reading's or the writing's, whichever it was.
int host_copy_bytes(int in, int out, unsigned char* buffer, std::size_t size);

// The process's umask, as files made now would have it taken from their mode.
mode_t host_umask();
