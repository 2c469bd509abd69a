// Whole-file locks between two holders: another holder waited for and then told busy, a directory's
// flock, and a read-only file that takes no write lock.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host/io.h"
#include "host/lock.h"
#include "testing/files.h"

namespace {

const struct {
    int kind;
    const char* name;
} kinds[] = {{HOST_FLOCK, "flock"}, {HOST_OFD_LOCK, "open file description lock"}};

TEST(HostLock, AnotherHolderIsWaitedForThenTold)
{
    e2e::temp_dir dir;
    ASSERT_TRUE(e2e::write_file(dir.file("held"), "x"));
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Two opens of the file: two holders, as two runs would be.
        host_fd_owner mine(::open(dir.file("held").c_str(), O_RDWR | O_CLOEXEC));
        // A separate open is needed: a dup of the first descriptor would share its lock, and the
        // two would never conflict.
        host_fd_owner other(::open(dir.file("held").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_GE(mine.fd, 0);
        ASSERT_GE(other.fd, 0);
        ASSERT_EQ(host_lock(other.fd, k.kind, 0), HOST_LOCKED);

        errno = 0;
        EXPECT_EQ(host_lock(mine.fd, k.kind, 0), HOST_LOCK_BUSY);
        EXPECT_EQ(errno, EWOULDBLOCK);
        // 30 ms outlasts several of the 10 ms pauses, so this goes through the retry loop, where
        // the call above gives up after its first try.
        EXPECT_EQ(host_lock(mine.fd, k.kind, 30), HOST_LOCK_BUSY) << "held through the whole wait";

        std::thread gives_back([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // errno belongs to each thread, so it is set and checked inside this one; EDOM is a
            // value that unlocking has no cause to set.
            errno = EDOM;
            host_unlock(other.fd, k.kind);
            EXPECT_EQ(errno, EDOM);
        });
        EXPECT_EQ(host_lock(mine.fd, k.kind, 10000), HOST_LOCKED) << "given back during the wait";
        gives_back.join();
        // The roles are now swapped, which shows that the first holder really has the lock. Both
        // descriptors close at the end of the pass, so the next kind starts on an unlocked file.
        EXPECT_EQ(host_lock(other.fd, k.kind, 0), HOST_LOCK_BUSY) << "now held by the first";
    }
}

TEST(HostLock, ADirectoryTakesAFlockAndAReadOnlyFileNoWriteLock)
{
    e2e::temp_dir dir;
    host_fd_owner d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(host_lock(d.fd, HOST_FLOCK, 0), HOST_LOCKED);

    ASSERT_TRUE(e2e::write_file(dir.file("read-only"), "x"));
    host_fd_owner f(::open(dir.file("read-only").c_str(), O_RDONLY | O_CLOEXEC));
    errno = 0;
    // A write lock needs a descriptor open for writing. EBADF is neither a sign of another holder
    // nor of a missing lock kind, so host_lock returns before it looks at the deadline, and the
    // 1000 ms go unused.
    EXPECT_EQ(host_lock(f.fd, HOST_OFD_LOCK, 1000), HOST_LOCK_FAILED) << "failed at once, not waited on";
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
