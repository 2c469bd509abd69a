// Host I/O against what makes it fail: signals and short writes, a descriptor left non-blocking, a
// full disk, a file shorter than a read, the kernel copy, the umask left as it was, and the owner
// that closes once.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "host/io.h"
#include "testing/files.h"

namespace {

void on_alarm(int) {}

// SIGALRM every `interval_us` (once when 0) after `first_us`, caught without SA_RESTART, so that
// a blocking call it meets fails with EINTR or comes back short; put back as it was at the end.
class alarms {
public:
    alarms(long first_us, long interval_us)
    {
        struct sigaction sa {};
        sa.sa_handler = on_alarm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGALRM, &sa, &old_);
        itimerval t{{0, interval_us}, {0, first_us}};
        setitimer(ITIMER_REAL, &t, nullptr);
    }
    ~alarms()
    {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }
    alarms(const alarms&) = delete;
    alarms& operator=(const alarms&) = delete;

private:
    struct sigaction old_ {};
};

// For a helper thread: the alarms go to the thread under test.
void leave_alarms_to_others()
{
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
}

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 31 + i / 251);
    return s;
}

// Everything that comes out of `fd` until its end, read in small pieces.
std::string read_to_end(int fd)
{
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// Writes `bytes` into a pipe read by another thread and gives what came out the other end.
// `before` runs on the write end first; the reader waits `reader_delay` before it starts.
template <typename Setup>
std::string through_pipe(const std::string& bytes, std::size_t& written, Setup before,
                         std::chrono::milliseconds reader_delay = std::chrono::milliseconds(0))
{
    int p[2];
    if (::pipe(p) != 0)
        return "(no pipe)";
    before(p[1]);
    std::string got;
    std::thread reader([&] {
        leave_alarms_to_others();
        std::this_thread::sleep_for(reader_delay);
        got = read_to_end(p[0]);
    });
    written = host_write_all(p[1], bytes.data(), bytes.size());
    ::close(p[1]);
    reader.join();
    ::close(p[0]);
    return got;
}

TEST(HostWriteAll, WritesEveryByteThroughSignalsAndShortWrites)
{
    const std::string bytes = pattern(4 << 20);
    std::size_t written = 0;
    std::string got;
    {
        alarms often(500, 500);
        got = through_pipe(bytes, written, [](int) {});
    }
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(got == bytes) << got.size() << " bytes came of " << bytes.size();
}

TEST(HostWriteAll, WaitsForRoomOnADescriptorLeftNonBlocking)
{
    const std::string bytes = pattern(1 << 20);
    std::size_t written = 0;
    const std::string got = through_pipe(
        bytes, written,
        [](int fd) {
            ::fcntl(fd, F_SETPIPE_SZ, 4096);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        },
        std::chrono::milliseconds(50));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(got == bytes) << got.size() << " bytes came of " << bytes.size();
}

TEST(HostWriteAll, AFullDiskIsToldWithWhatWasWritten)
{
    host_fd_owner full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.fd, 0);
    errno = 0;
    EXPECT_EQ(host_write_all(full.fd, "abc", 3), 0u);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(HostRead, ASignalDuringTheWaitIsNoFailure)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::thread writer([&] {
        leave_alarms_to_others();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(::write(p[1], "late", 4), 4);
    });
    char buf[16] = {};
    long n = 0;
    {
        alarms once(20 * 1000, 0);
        n = host_read(p[0], buf, sizeof buf);
    }
    writer.join();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), "late");
    ::close(p[0]);
    ::close(p[1]);
}

TEST(HostPositional, ReadsAndWritesWholeAndTellsAShortFile)
{
    e2e::temp_dir dir;
    host_fd_owner f(::open(dir.file("image").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_GE(f.fd, 0);
    const std::string bytes = pattern(3 * 32768 + 5);
    ASSERT_TRUE(host_pwrite_all(f.fd, bytes.data(), bytes.size(), 100));

    std::string back(bytes.size(), '\0');
    ASSERT_TRUE(host_pread_all(f.fd, back.data(), back.size(), 100));
    EXPECT_TRUE(back == bytes);
    EXPECT_EQ(e2e::read_file(dir.file("image")), std::string(100, '\0') + bytes);

    errno = 0;
    EXPECT_FALSE(host_pread_all(f.fd, back.data(), back.size(), 101)) << "one byte past the end";
    EXPECT_EQ(errno, EIO);
}

TEST(HostCopyBytes, MovesEveryByteInTheKernelOrThroughTheBuffer)
{
    e2e::temp_dir dir;
    const std::string bytes = pattern(200000);
    ASSERT_TRUE(e2e::write_file(dir.file("source"), bytes));
    unsigned char buffer[8192];

    // Between two files the kernel copies; out of a pipe the buffer does.
    for (const bool from_pipe : {false, true}) {
        SCOPED_TRACE(from_pipe ? "from a pipe" : "between files");
        const std::string target = dir.file(from_pipe ? "from-pipe" : "from-file");
        host_fd_owner out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_GE(out.fd, 0);
        int result = -1;
        if (from_pipe) {
            int p[2];
            ASSERT_EQ(::pipe(p), 0);
            host_fd_owner read_end(p[0]);
            std::thread writer([&] {
                host_write_all(p[1], bytes.data(), bytes.size());
                ::close(p[1]);
            });
            result = host_copy_bytes(read_end.fd, out.fd, buffer, sizeof buffer);
            writer.join();
        } else {
            host_fd_owner in(::open(dir.file("source").c_str(), O_RDONLY | O_CLOEXEC));
            result = host_copy_bytes(in.fd, out.fd, buffer, sizeof buffer);
        }
        EXPECT_EQ(result, HOST_COPY_DONE);
        EXPECT_TRUE(e2e::read_file(target) == bytes);
    }

    host_fd_owner in(::open(dir.file("source").c_str(), O_RDONLY | O_CLOEXEC));
    host_fd_owner full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(host_copy_bytes(in.fd, full.fd, buffer, sizeof buffer), HOST_COPY_WRITE_FAILED);
    host_fd_owner nothing(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    host_fd_owner sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(host_copy_bytes(nothing.fd, sink.fd, buffer, sizeof buffer), HOST_COPY_READ_FAILED) << "a directory";
}

TEST(HostUmask, IsToldAndLeftAsItWas)
{
    const mode_t was = ::umask(027);
    EXPECT_EQ(host_umask(), 027u);
    EXPECT_EQ(::umask(was), 027u);
}

TEST(HostFd, ClosesWhatItHoldsOnceOnEveryWayOut)
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        host_fd_owner owner(fd);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "still open";

    host_fd_owner owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(owner.fd, 0);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_EQ(owner.fd, -1);
    EXPECT_EQ(owner.close(), 0) << "nothing left to close";
}

}  // namespace
