/*
 * Reads and changes FAT disk images by running the mtools commands as child processes and parsing
 * the text they print. The usual path is: open_checked opens the image and checks its boot sector,
 * split_path breaks up the DOS path, look_up finds its last part in the parent's listing, and
 * run_tool starts the command on the image already open. Results are codes, with the text of the
 * latest failure in the global mtools_state. That state also holds the tool paths and the time
 * limit, so mtools_find_tools has to fill in the paths before a command can run. The parsers work
 * on plain strings and refuse output that departs from the expected layout, so that a misread
 * listing becomes an error and not a wrong answer.
 */
#include "installer/mtools.h"

#include "installer/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Shared by all calls, with no locking. A later success does not clear the message, so it means
// something only right after a failure code.
mtools_state_t mtools_state;

void mtools_reset() { mtools_state = mtools_state_t(); }

namespace {

// Indexed by mtools_tool, so the order here must match that enum. The same string is searched for
// on PATH, passed as argv[0] and used in messages.
const char* const TOOL_NAMES[MTOOL_COUNT] = {"mdir", "mcopy", "mmd", "mdel", "mattrib", "mshowfat", "mformat"};

// The whole environment mtools runs with. HOME and MTOOLSRC point at nothing, so no user's
// configuration file is read (a broken one would stop every command, and its settings would change
// the output parsed here); the variables below override /etc/mtools.conf. mtools' sanity checks
// stay on (MTOOLS_SKIP_CHECK=0) but where run_tool says.
const char* const TOOL_ENVIRONMENT[] = {
    "HOME=/dev/null",
    "MTOOLSRC=/dev/null",
    // Names are shown in UTF-8, one character for each byte of a short name, so columns stay put.
    "LC_ALL=C.UTF-8",
    // New names are plain 8.3 entries, as DOS makes them.
    "MTOOLS_NO_VFAT=1",
    "MTOOLS_LOWER_CASE=0",
    // DOS takes a FAT larger than its clusters need; so does the boot sector check here.
    "MTOOLS_FAT_COMPATIBILITY=1",
    "MTOOLS_DATE_STRING=yyyy-mm-dd",
    "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1",
};
// How many FAT entries mtools' check looks at, from entry 3 on.
constexpr std::uint32_t FAT_ENTRIES_CHECKED = 4096;

// The image is handed to mtools as an inherited descriptor, so its name (which may begin with "-"
// or hold mtools' "@@offset" syntax) never reaches a command line, and mtools opens the very file
// that was checked here.
const char* const IMAGE_ARG = "/dev/fd/3";
// The digit in this path and in IMAGE_ARG must agree with SOURCE_FD and IMAGE_FD below, which say
// where run_once puts the descriptors.
const char* const SOURCE_ARG = "/dev/fd/4";
constexpr int IMAGE_FD = 3;
constexpr int SOURCE_FD = 4;

// Going over this limit stops the command and sets too_much. Going over ERROR_LIMIT only drops the
// rest of the error text, since its beginning is enough to tell what failed.
constexpr std::size_t OUTPUT_LIMIT = 16u << 20;  // a listing of 65536 entries fits
constexpr std::size_t ERROR_LIMIT = 64u << 10;
// 1440 KiB: 1440 * 1024 = 1474560. It has to agree with the "-f 1440" given to mformat.
constexpr std::uint64_t DISKETTE_BYTES = 1474560;

// Compared with the part of an upper-case name before its first dot, so NUL.TXT counts as NUL.
const char* const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                    "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};

// Stores the message and hands the code back, so that a caller can record a failure and return it
// in one statement.
int fail(int code, const std::string& message)
{
    mtools_state.message = message;
    return code;
}

// Text from a command or an image, made fit to be shown on the console: printable ASCII only.
std::string printable(const std::string& text, std::size_t limit = 200)
{
    // The limit is tested before each character is added, so the result has at most limit + 3
    // characters, the dots included. Bytes from 0x80 up turn into "?" whether char is signed or
    // not.
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// A long name as it may be shown: UTF-8 with the C0 and C1 control characters (terminal escapes
// among them) replaced by "?".
std::string displayable(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // In UTF-8 the characters U+0080 to U+009F are the byte 0xC2 and one more, so both
            // bytes are consumed for a single "?". The second byte needs no lower bound, because
            // the listing parser has already refused malformed UTF-8.
            out += '?';
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string first_line(const std::string& text)
{
    // Leading blank lines are skipped so that the message is not empty when the command began with
    // a newline. With no later newline, the huge count passed to substr is cut to the end of the
    // text.
    std::size_t start = text.find_first_not_of("\n");
    if (start == std::string::npos)
        return std::string();
    return printable(text.substr(start, text.find('\n', start) - start));
}

std::vector<std::string> split_lines(const std::string& text)
{
    // Empty lines inside the text are kept, but a final newline adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b". The parsers count on this when they compare line counts.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool all_digits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_number(const std::string& s, std::uint64_t& out)
{
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum cannot
    // overflow. A longer number is refused even if it would fit, and out is left as it was.
    if (!all_digits(s) || s.size() > 19)
        return false;
    out = 0;
    for (char c : s)
        out = out * 10 + static_cast<unsigned>(c - '0');
    return true;
}

// UTF-8 into code points, each with the byte offset where it starts; false on malformed input.
bool decode_utf8(const std::string& s, std::vector<char32_t>& cps, std::vector<std::size_t>& offsets)
{
    cps.clear();
    offsets.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character. The next test also refuses a sequence cut off by the end of the
        // string, so the loop below stays inside it.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs each length. A smaller value is an overlong form and
        // is refused, as are surrogates and values beyond U+10FFFF.
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        cps.push_back(cp);
        offsets.push_back(i);
        i += static_cast<std::size_t>(extra) + 1;
    }
    // One more offset than there are code points: the end of the string. A line of exactly 12
    // characters therefore still has an offsets[12].
    offsets.push_back(s.size());
    return true;
}

// "yyyy-mm-dd" and "h:mm" or "hh:mm", as the environment above makes mdir write them.
bool is_date(const std::string& s)
{
    // Only the layout is checked, not the calendar: 2024-99-99 passes. It is enough to notice that
    // the columns have shifted.
    return s.size() == 10 && s[4] == '-' && s[7] == '-' && all_digits(s.substr(0, 4)) && all_digits(s.substr(5, 2)) &&
           all_digits(s.substr(8, 2));
}

bool is_time(const std::string& s)
{
    std::size_t colon = s.find(':');
    // The colon may stand at index 1 or 2, and exactly two digits must follow it: "9:05" and
    // "19:05" pass, "9:5" does not.
    return colon != std::string::npos && colon >= 1 && colon <= 2 && s.size() == colon + 3 &&
           all_digits(s.substr(0, colon)) && all_digits(s.substr(colon + 1));
}

std::string trim_right(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const unsigned char* p)
{
    // Each byte is widened to unsigned before it is shifted, so a top byte of 0x80 or more does
    // not reach the sign bit of an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// ---- Paths inside the image ----

struct image_path {
    std::vector<std::string> parts;  // upper case, each mtools_name_ok
};

bool split_path(const std::string& path, image_path& out)
{
    // Both slashes separate, and empty parts are dropped, so "\DOS\\KEYB" gives DOS and KEYB. The
    // root and an empty path give true with no parts; callers that need a name must test for that.
    // After false, out may hold the parts read so far.
    out.parts.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty()) {
            if (!mtools_name_ok(part))
                return false;
            // "README." is README, as DOS takes it.
            if (part.back() == '.')
                part.pop_back();
            out.parts.push_back(dos_upper(part));
        }
        start = end + 1;
    }
    return true;
}

std::string mtools_arg(const std::vector<std::string>& parts, std::size_t count)
{
    // "::" is mtools' name for the image given with -i. With DOS and KEYB a count of 2 gives
    // "::/DOS/KEYB", 1 gives "::/DOS" and 0 gives the root, "::/".
    std::string arg = "::/";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            arg += '/';
        arg += parts[i];
    }
    return arg;
}

std::string arg_of(const image_path& p) { return mtools_arg(p.parts, p.parts.size()); }

// The path must have at least one part: on an empty list the unsigned subtraction would wrap round
// and the loop in mtools_arg would run off the vector.
std::string parent_arg(const image_path& p) { return mtools_arg(p.parts, p.parts.size() - 1); }

bool is_device_name(const std::string& name)
{
    // The name must already be in upper case, which split_path sees to. With no dot, find gives
    // npos and the whole name is taken.
    std::string base = name.substr(0, name.find('.'));
    for (const char* d : DEVICE_NAMES)
        if (base == d)
            return true;
    return false;
}

// ---- Running a command ----

struct run_io {
    // Both input descriptors stay the caller's: run_once works on duplicates and closes only
    // those.
    int image_fd = -1;             // becomes descriptor 3
    int source_fd = -1;            // becomes descriptor 4
    int sink_fd = -1;              // when set, standard output is written here instead of kept
    std::uint64_t sink_limit = 0;  // more bytes than this for the sink is a fault
};

struct run_result {
    // Stays -1 when the command did not exit by itself, for example when it was killed, so a test
    // for non-zero covers that case too.
    int exit_status = -1;
    std::string out;
    std::string err;
    // Bytes written to the sink in complete blocks. A block that would pass sink_limit is neither
    // written nor counted.
    std::uint64_t sunk = 0;
    bool too_much = false;  // the command gave more output than it may
};

std::int64_t now_ms()
{
    // The monotonic clock is used because setting the system time must not shorten or lengthen a
    // deadline.
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool write_all(int fd, const char* p, std::size_t n)
{
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. On an
    // error errno is left for the caller to report.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void stop(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// The first FAT entries pass mtools' check of them, made right: none of entries 3 to 4095 is 1, or
// a cluster beyond the disk's last one short of the bad-cluster and end marks.
bool fat_start_is_sane(int image_fd)
{
    // Sectors of up to 4096 bytes are accepted, so this holds the whole first sector in every
    // case. The geometry is read anew from the descriptor because run_tool has only that, not the
    // open_image.
    unsigned char sector[4096];
    struct stat st;
    ssize_t got = ::pread(image_fd, sector, sizeof sector, 0);
    mtools_geometry g;
    std::string why;
    if (got < 0 || ::fstat(image_fd, &st) != 0 ||
        mtools_parse_boot_sector(sector, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size), g,
                                 why) != MTOOLS_OK)
        return false;
    // Small disks have fewer entries than the check covers. A FAT that cannot be read to this
    // length counts as not sane, and the first refusal by mtools then stands.
    const std::uint32_t entries = std::min(g.cluster_count, FAT_ENTRIES_CHECKED);
    std::vector<unsigned char> fat((static_cast<std::size_t>(entries) * g.fat_bits + 7) / 8 + 4);
    const off_t at = static_cast<off_t>(g.reserved_sectors) * g.bytes_per_sector;
    if (::pread(image_fd, fat.data(), fat.size(), at) != static_cast<ssize_t>(fat.size()))
        return false;
    const std::uint32_t bad_mark = g.fat_bits == 12 ? 0xFF7 : g.fat_bits == 16 ? 0xFFF7 : 0x0FFFFFF7;
    for (std::uint32_t i = 3; i < entries; ++i) {
        std::uint32_t f;
        if (g.fat_bits == 12) {
            // FAT12 packs two entries into three bytes. Entry 3 starts at byte 3 * 3 / 2 = 4 and
            // is the upper 12 bits of the word there; entry 4 starts at byte 6 and is the lower 12
            // bits.
            std::uint16_t w = le16(&fat[i * 3 / 2]);
            f = (i & 1) ? w >> 4 : w & 0xFFF;
        } else {
            // The top four bits of a FAT32 entry are reserved and not part of the cluster number,
            // so they are masked off before comparing.
            f = g.fat_bits == 16 ? le16(&fat[i * 2]) : le32(&fat[i * 4]) & 0x0FFFFFFF;
        }
        // Clusters are numbered from 2, so the last one is cluster_count + 1. With 2847 clusters
        // that is 2848 (0xB20), which passes here; 2849 fails, while 0xFF7 and above are marks.
        // Zero, a free cluster, passes.
        if (f == 1 || (f > g.cluster_count + 1 && f < bad_mark))
            return false;
    }
    return true;
}

// Runs one command without a shell: standard input from /dev/null, output captured, its own process
// group (so that a stuck command is killed with whatever it started), signals at their defaults.
int run_once(mtools_tool tool, const std::vector<std::string>& args, const run_io& io, run_result& r, bool skip_check)
{
    // Empty until mtools_find_tools has found the command, and also when PATH lacks it; both end
    // here before anything is started.
    const std::string& exe = mtools_state.tool[tool];
    if (exe.empty())
        return fail(MTOOLS_NO_TOOLS, std::string(TOOL_NAMES[tool]) + " (mtools) is not installed");

    // argv points into these strings, so words must be complete before argv is filled and must
    // live until the spawn; adding a word later could move them.
    std::vector<std::string> words;
    words.push_back(TOOL_NAMES[tool]);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the command. The copies made by dup2 at 1
    // and 2 do not carry that flag, so those stay open in it.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return fail(MTOOLS_FAILED, std::string("cannot run ") + TOOL_NAMES[tool] + ": " + std::strerror(errno));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may change errno before the message is made.
        int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return fail(MTOOLS_FAILED, std::string("cannot run ") + TOOL_NAMES[tool] + ": " + std::strerror(e));
    }
    // Moved above the fixed numbers first, so that filling 3 and 4 cannot overwrite one another;
    // no higher, so that a run with few descriptors left (a low open-file limit) still works.
    int image = io.image_fd >= 0 ? ::fcntl(io.image_fd, F_DUPFD_CLOEXEC, SOURCE_FD + 1) : -1;
    int source = io.source_fd >= 0 ? ::fcntl(io.source_fd, F_DUPFD_CLOEXEC, SOURCE_FD + 1) : -1;
    if ((io.image_fd >= 0 && image < 0) || (io.source_fd >= 0 && source < 0)) {
        int e = errno;
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], image, source})
            if (fd >= 0)
                ::close(fd);
        return fail(MTOOLS_FAILED, std::string("cannot run ") + TOOL_NAMES[tool] + ": " + std::strerror(e));
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // The pipe ends may themselves have the numbers 3 or 4, so they are copied to 1 and 2 before
    // these two steps overwrite those numbers.
    if (image >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, image, IMAGE_FD);
    if (source >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, source, SOURCE_FD);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // Blocked and ignored signals would be inherited through exec, so the mask is emptied and all
    // dispositions are reset. The attributes take effect only through the flags set at the end.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // The strings are not copied. The casts are there because posix_spawn takes char* pointers; it
    // does not write through them.
    std::vector<char*> environment;
    for (const char* variable : TOOL_ENVIRONMENT)
        environment.push_back(const_cast<char*>(variable));
    environment.push_back(const_cast<char*>(skip_check ? "MTOOLS_SKIP_CHECK=1" : "MTOOLS_SKIP_CHECK=0"));
    environment.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number and does not report through errno, hence
    // strerror(spawned) below. This process then closes its own write ends, whatever the result: a
    // pipe gives end of file only when no writer is left, so keeping them would make the loop run
    // into the time limit.
    int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (image >= 0)
        ::close(image);
    if (source >= 0)
        ::close(source);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return fail(MTOOLS_FAILED, "cannot run " + exe + ": " + std::strerror(spawned));
    }

    // One deadline for both reading the output and waiting for the exit, so the two together
    // cannot take twice the limit.
    const std::int64_t deadline = now_ms() + mtools_state.time_limit_ms;
    bool timed_out = false;
    bool sink_failed = false;
    int sink_errno = 0;
    // Both pipes are watched at once: if one were read to its end first, a command filling the
    // other would block and neither side would move on.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    char buffer[65536];
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !r.too_much && !sink_failed) {
        std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        // A return of 0 means the time ran out; nothing is read, and the next turn of the loop
        // finds no time left and sets timed_out.
        int n = ::poll(fds, 2, static_cast<int>(left));
        // An interrupted poll is simply tried again. Another error leaves the loop with
        // descriptors still open, which the test after the loop takes as a reason to kill the
        // command.
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && n > 0; ++i) {
            // A pipe with no event is skipped because reading it would block past the deadline.
            // One whose writer has gone has an event too, and read then gives 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor, and the loop ends when both are negative.
                fds[i].fd = -1;
                continue;
            }
            std::size_t count = static_cast<std::size_t>(got);
            if (i == 1) {
                // What does not fit is read and thrown away, so that a talkative command does not
                // block on a full pipe. The inner min keeps the subtraction from going below zero.
                r.err.append(buffer, std::min(count, ERROR_LIMIT - std::min(ERROR_LIMIT, r.err.size())));
            } else if (io.sink_fd >= 0) {
                // Tested before writing, so the sink does not get a byte beyond the limit: with a
                // limit of 1000 and 900 already sunk, a block of 200 is refused whole and sunk
                // stays 900.
                if (r.sunk + count > io.sink_limit)
                    r.too_much = true;
                else if (!write_all(io.sink_fd, buffer, count)) {
                    sink_failed = true;
                    // Kept here because the calls made before the message is built may change
                    // errno.
                    sink_errno = errno;
                } else
                    r.sunk += count;
            } else if (r.out.size() + count > OUTPUT_LIMIT) {
                r.too_much = true;
            } else {
                r.out.append(buffer, count);
            }
        }
    }
    // An open descriptor means reading stopped before end of file, as after a failed poll. The
    // command may still be writing then, so it is killed rather than waited for.
    if (timed_out || r.too_much || sink_failed || fds[0].fd >= 0 || fds[1].fd >= 0)
        stop(pid);
    for (pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);

    int status = 0;
    // A command can close its outputs and still run on, so end of file does not prove that it has
    // ended. A blocking waitpid would have no time limit; this asks without waiting and pauses 2
    // ms between tries.
    for (;;) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR) {
            // The child cannot be waited for, so its status is unknown; the negative value turns
            // into exit_status -1 below.
            status = -1;
            break;
        }
        if (now_ms() >= deadline) {
            timed_out = true;
            stop(pid);
            // After SIGKILL the wait may block without a limit. It collects the process, so that
            // no zombie is left behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::poll(nullptr, 0, 2);
    }
    // too_much is not a failure here: the function returns MTOOLS_OK with the flag set, and a
    // command killed for it has exit_status -1. A caller that wants to name the real cause has to
    // look at the flag before the status.
    if (timed_out)
        return fail(MTOOLS_TIMEOUT, std::string(TOOL_NAMES[tool]) + " did not finish within " +
                                        std::to_string(mtools_state.time_limit_ms) + " ms and was stopped");
    if (sink_failed)
        return fail(MTOOLS_FAILED,
                    std::string("cannot write what ") + TOOL_NAMES[tool] + " read: " + std::strerror(sink_errno));
    r.exit_status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return MTOOLS_OK;
}

int run_tool(mtools_tool tool, const std::vector<std::string>& args, const run_io& io, run_result& r)
{
    // MTOOLS_OK means only that the command was run to its end or stopped for too much output.
    // Whether it succeeded is in r, which the callers must check.
    int rc = run_once(tool, args, io, r, false);
    // mtools' check of the first FAT entries takes the disk's last cluster for one past the end
    // ("Cluster # at 3 too big(0xb20)"), and its own writes lead a chain there when they fill a
    // disk. It refuses before it reads or writes anything: a FAT that passes the check made right
    // is given to it again without its checks.
    if (rc == MTOOLS_OK && r.exit_status != 0 && io.image_fd >= 0 && r.err.find(" too big(") != std::string::npos &&
        fat_start_is_sane(io.image_fd)) {
        // run_once appends to the texts and adds to the byte count, so without this reset the
        // first run's complaint would still be in err and be taken for the second's.
        r = run_result();
        rc = run_once(tool, args, io, r, true);
    }
    return rc;
}

// What a command's failure means, from its exit status and the first line it wrote.
int command_failed(mtools_tool tool, const std::string& where, const run_result& r)
{
    // The known phrases are searched for in all of the error text, since they need not be on the
    // first line, and each gets its own code. If nothing was written, the message ends in
    // something like "exit status 1".
    std::string why = first_line(r.err);
    if (r.err.find("Cannot initialize") != std::string::npos)
        return fail(MTOOLS_BAD_IMAGE, where + ": not a readable FAT file system (" + why + ")");
    if (r.err.find("Disk full") != std::string::npos)
        return fail(MTOOLS_FULL, where + ": the disk is full");
    if (r.err.find("No directory slots") != std::string::npos)
        return fail(MTOOLS_FULL, where + ": the directory is full");
    std::string tail = why.empty() ? "exit status " + std::to_string(r.exit_status) : why;
    return fail(MTOOLS_FAILED, where + ": " + TOOL_NAMES[tool] + " failed: " + tail);
}

// mtools goes on after finding a loop in a cluster chain and only says so on its error output.
bool saw_loop(const run_result& r) { return r.err.find("loop detected") != std::string::npos; }

// ---- The image file ----

struct open_image {
    // Owned: the destructor closes it on every return path. The struct is passed by reference for
    // this reason, as a copy would close the same number a second time.
    int fd = -1;
    // Set only when the image was opened for writing. False after a read-only open does not mean
    // that the file is write-protected.
    bool writable = false;
    mtools_geometry geometry;
    std::string label;  // the image path, for messages
    ~open_image()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens and checks the image. O_NONBLOCK keeps a FIFO from blocking the open; fstat then says
// what was really opened. A file with no write permission bit is write-protected even for root.
int open_checked(const std::string& path, bool for_writing, open_image& img)
{
    // Set before the first check, so that the messages below can name the image.
    img.label = printable(path);
    if (path.empty())
        return fail(MTOOLS_NO_IMAGE, "no image file named");
    int fd = -1;
    bool write_refused = false;
    if (for_writing) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // Only errors that mean "may not write" lead to the second, read-only open. The image can
        // then still be checked, and a damaged one is reported as damaged even if it is also
        // write-protected.
        write_refused = fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY);
        if (write_refused)
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0)
        return fail(MTOOLS_NO_IMAGE, img.label + ": " + std::strerror(errno));
    // Handed over at once, so that each return from here on closes it.
    img.fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(MTOOLS_BAD_IMAGE, img.label + ": not a regular file");
    img.writable = for_writing && !write_refused && (st.st_mode & 0222) != 0;
    unsigned char sector[4096];
    // pread leaves the file offset alone. A short file gives fewer bytes than asked, and the
    // parser refuses less than 512.
    ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    if (got < 0)
        return fail(MTOOLS_NO_IMAGE, img.label + ": " + std::strerror(errno));
    std::string why;
    if (mtools_parse_boot_sector(sector, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size),
                                 img.geometry, why) != MTOOLS_OK)
        return fail(MTOOLS_BAD_IMAGE, img.label + ": " + why);
    // Comes last on purpose: MTOOLS_WRITE_PROTECTED thus also says that the file was found to be a
    // readable FAT image.
    if (for_writing && !img.writable)
        return fail(MTOOLS_WRITE_PROTECTED, img.label + ": the image is write-protected");
    return MTOOLS_OK;
}

// ---- Directory lookups ----

int list_raw(open_image& img, const std::string& dir_arg, bool with_attributes, std::vector<mtools_listed>& out)
{
    // mdir gives names, sizes and kinds but not the flags, so a second command, mattrib, is run
    // where the flags are wanted. "-a" includes hidden entries, and "-f" saves the counting of
    // free space, which is not used here.
    run_io io;
    io.image_fd = img.fd;
    run_result r;
    int rc = run_tool(MTOOL_MDIR, {"-a", "-f", "-i", IMAGE_ARG, dir_arg}, io, r);
    if (rc != MTOOLS_OK)
        return rc;
    std::string where = img.label + ": " + dir_arg;
    // Loops come first because mtools can report one and still end normally. Too much output comes
    // next, because the killed command's status would otherwise be reported as a plain failure.
    if (saw_loop(r))
        return fail(MTOOLS_BAD_IMAGE, where + ": a cluster chain loops");
    if (r.too_much)
        return fail(MTOOLS_BAD_IMAGE, where + ": the listing is too long");
    if (r.exit_status != 0) {
        if (r.err.find("not found") != std::string::npos)
            return fail(MTOOLS_NOT_FOUND, where + ": not found");
        return command_failed(MTOOL_MDIR, where, r);
    }
    std::string why;
    // This may also give MTOOLS_NOT_DIRECTORY when the heading is not for dir_arg; the code is
    // passed on so that look_up can tell that case apart.
    rc = mtools_parse_listing(r.out, dir_arg, out, why);
    if (rc != MTOOLS_OK)
        return fail(rc, where + ": " + why);
    if (!with_attributes || out.empty())
        return MTOOLS_OK;

    run_result a;
    rc = run_tool(MTOOL_MATTRIB, {"-i", IMAGE_ARG, dir_arg == "::/" ? "::/*" : dir_arg + "/*"}, io, a);
    if (rc != MTOOLS_OK)
        return rc;
    if (saw_loop(a))
        return fail(MTOOLS_BAD_IMAGE, where + ": a cluster chain loops");
    if (a.exit_status != 0 || a.too_much)
        return command_failed(MTOOL_MATTRIB, where, a);
    if (mtools_parse_attributes(a.out, out, why) != MTOOLS_OK)
        return fail(MTOOLS_BAD_IMAGE, where + ": " + why);
    return MTOOLS_OK;
}

// What a name stands for in a directory, taken as mtools takes it: the first entry whose short or
// long name it is. When that is another entry's long name, the name stands for no entry here, and
// mtools would still take it for that one.
struct lookup {
    std::vector<mtools_listed> parent;  // the directory's listing
    // Points into parent, so it is valid only as long as that vector is unchanged. Null with
    // long_name_only false means that the name is free.
    const mtools_listed* entry = nullptr;
    bool long_name_only = false;
};

// Looks the last component of a path up in its directory's listing.
int look_up(open_image& img, const image_path& p, bool with_attributes, lookup& out)
{
    // The path needs at least one part. A missing name is not a failure here: the result is
    // MTOOLS_OK with a null entry, so that the callers that create entries can use the same
    // search.
    int rc = list_raw(img, parent_arg(p), with_attributes, out.parent);
    if (rc == MTOOLS_NOT_DIRECTORY)
        return fail(MTOOLS_NOT_FOUND, img.label + ": " + parent_arg(p) + " is not a directory");
    if (rc != MTOOLS_OK)
        return rc;
    const std::string& name = p.parts.back();
    for (const mtools_listed& l : out.parent) {
        // The first match in directory order decides. Suppose SETUP~1 with the long name "Setup"
        // comes before a file SETUP: looking up SETUP stops at the first with long_name_only set,
        // although a later entry has that short name.
        if (l.usable && l.entry.name == name) {
            out.entry = &l;
            break;
        }
        if (!l.entry.long_name.empty() && dos_upper(l.entry.long_name) == name) {
            out.long_name_only = true;
            break;
        }
    }
    return MTOOLS_OK;
}

// The attribute flags of one entry found by look_up; mattrib of a single path shows that path.
int read_flags(open_image& img, const image_path& p, mtools_entry& entry)
{
    run_io io;
    io.image_fd = img.fd;
    run_result r;
    int rc = run_tool(MTOOL_MATTRIB, {"-i", IMAGE_ARG, arg_of(p)}, io, r);
    if (rc != MTOOLS_OK)
        return rc;
    const std::string where = img.label + ": " + arg_of(p);
    if (r.exit_status != 0 || r.too_much)
        return command_failed(MTOOL_MATTRIB, where, r);
    // A list of one, made up so that the parser for whole directories can be used. It compares the
    // name in the output with shown, and more or fewer lines than one are refused.
    std::vector<mtools_listed> one(1);
    one[0].shown = p.parts.back();
    std::string why;
    if (mtools_parse_attributes(r.out, one, why) != MTOOLS_OK)
        return fail(MTOOLS_BAD_IMAGE, where + ": " + why);
    // Only the flags are copied; the size, name and kind the caller already has stay as they are.
    entry.hidden = one[0].entry.hidden;
    entry.system = one[0].entry.system;
    entry.read_only = one[0].entry.read_only;
    return MTOOLS_OK;
}

int not_found(const open_image& img, const std::string& path)
{
    return fail(MTOOLS_NOT_FOUND, img.label + ": " + printable(path) + " not found");
}

// A path for a new entry: its last component must be a name DOS can create.
int creatable(const std::string& path, image_path& p)
{
    // The root has no last component, so it is refused along with malformed names.
    if (!split_path(path, p) || p.parts.empty())
        return fail(MTOOLS_BAD_NAME, printable(path) + ": not a DOS file name");
    if (is_device_name(p.parts.back()))
        return fail(MTOOLS_BAD_NAME, printable(path) + ": the name of a DOS device");
    return MTOOLS_OK;
}

// A path in the image, the open image and what the path holds; `where` names it in messages.
struct image_file {
    open_image img;
    image_path path;
    lookup found;
    std::string where;
};

int open_file(const std::string& image, const std::string& path, bool for_writing, image_file& f)
{
    // Faults of the image are reported before faults of the path. A path that is not a valid DOS
    // name is just "not found", since no usable entry could have it.
    int rc = open_checked(image, for_writing, f.img);
    if (rc != MTOOLS_OK)
        return rc;
    if (!split_path(path, f.path) || f.path.parts.empty())
        return not_found(f.img, path);
    // Listed without attributes, so the flags in the entry are not filled in; whoever needs the
    // read-only flag has to call check_not_read_only.
    rc = look_up(f.img, f.path, false, f.found);
    if (rc != MTOOLS_OK)
        return rc;
    if (!f.found.entry)
        return not_found(f.img, path);
    f.where = f.img.label + ": " + arg_of(f.path);
    if (f.found.entry->entry.directory)
        return fail(MTOOLS_IS_DIRECTORY, f.where + " is a directory");
    return MTOOLS_OK;
}

// The place of a new entry (a file to create or replace, a directory to make), and what is there now.
int open_new(const std::string& image, const std::string& path, image_file& f)
{
    // The name is judged before the image is opened, so a bad name is reported whatever state the
    // image is in. Unlike open_file, an existing entry is no failure here: the caller decides
    // whether it may be replaced.
    int rc = creatable(path, f.path);
    if (rc != MTOOLS_OK)
        return rc;
    rc = open_checked(image, true, f.img);
    if (rc != MTOOLS_OK)
        return rc;
    rc = look_up(f.img, f.path, false, f.found);
    if (rc != MTOOLS_OK)
        return rc;
    f.where = f.img.label + ": " + arg_of(f.path);
    return MTOOLS_OK;
}

// A file that is to be replaced or removed: DOS leaves a read-only one alone.
int check_not_read_only(open_image& img, const image_path& p, const mtools_entry& listed, const std::string& where)
{
    // The listing was made without attributes, so the flag is fetched now, on a copy. If it cannot
    // be read, the change is refused too.
    mtools_entry flags = listed;
    int rc = read_flags(img, p, flags);
    if (rc != MTOOLS_OK)
        return rc;
    return flags.read_only ? fail(MTOOLS_READ_ONLY, where + " is read-only") : MTOOLS_OK;
}

// Runs a command that changes the image, and tells how it went.
int run_change(mtools_tool tool, const std::vector<std::string>& args, const open_image& img, const std::string& where,
               int source_fd = -1)
{
    run_io io;
    io.image_fd = img.fd;
    io.source_fd = source_fd;
    run_result r;
    int rc = run_tool(tool, args, io, r);
    if (rc != MTOOLS_OK)
        return rc;
    // A loop is an error even if the command ended with 0. The image may already have been changed
    // by then.
    if (saw_loop(r))
        return fail(MTOOLS_BAD_IMAGE, where + ": a cluster chain loops");
    if (r.exit_status != 0)
        return command_failed(tool, where, r);
    return MTOOLS_OK;
}

int format(const std::string& image, std::uint64_t bytes, const std::vector<std::string>& options)
{
    // Tested before the file is created, although run_once tests it as well: this way a missing
    // mformat leaves nothing on the host disk.
    if (mtools_state.tool[MTOOL_MFORMAT].empty())
        return fail(MTOOLS_NO_TOOLS, "mformat (mtools) is not installed");
    // O_EXCL makes the creation fail if the name exists, in one step, so an existing image is not
    // formatted over.
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return fail(errno == EEXIST ? MTOOLS_EXISTS : MTOOLS_NO_IMAGE, printable(image) + ": " + std::strerror(errno));
    int rc = MTOOLS_OK;
    // Gives the new file its full size, reading as zeros, before mformat writes the file system
    // into it.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        rc = fail(MTOOLS_FAILED, printable(image) + ": " + std::strerror(errno));
    } else {
        std::vector<std::string> args = {"-i", IMAGE_ARG};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("::");
        run_io io;
        io.image_fd = fd;
        run_result r;
        rc = run_tool(MTOOL_MFORMAT, args, io, r);
        if (rc == MTOOLS_OK && r.exit_status != 0)
            rc = command_failed(MTOOL_MFORMAT, printable(image), r);
    }
    ::close(fd);
    // The file can be removed because O_EXCL showed that this call made it. Without this, a retry
    // would end in MTOOLS_EXISTS.
    if (rc != MTOOLS_OK)
        ::unlink(image.c_str());
    return rc;
}

}  // namespace

bool mtools_name_ok(const std::string& name)
{
    // Blanks are refused along with control characters. Where char is signed, bytes from 0x80 up
    // are negative and fail the first test; where it is unsigned, they fail the second.
    for (char c : name)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    // "*", "?" and the brackets are wildcards to mtools, so a name with one could stand for other
    // entries; a slash would split the path in two.
    return name.find_first_of("*?[]\\/") == std::string::npos && dos_name_fits(name);
}

int mtools_find_tools(const char* path)
{
    std::string missing;
    // A null path is taken as an empty one, so all commands are reported missing.
    std::string dirs = path ? path : "";
    for (int t = 0; t < MTOOL_COUNT; ++t) {
        // Each command is searched for by itself and the first directory that has it wins. Those
        // found are kept even when others are missing, so operations that need only them still
        // work.
        mtools_state.tool[t].clear();
        std::size_t start = 0;
        while (start <= dirs.size() && mtools_state.tool[t].empty()) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            start = end + 1;
            // An empty PATH entry means the working directory, and a relative one depends on it.
            // Both are passed over, so the stored paths do not change meaning with the directory.
            if (dir.empty() || dir[0] != '/')
                continue;
            std::string candidate = dir + "/" + TOOL_NAMES[t];
            struct stat st;
            // access with X_OK also succeeds for a directory that can be searched, so the file
            // type is tested as well.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                mtools_state.tool[t] = candidate;
        }
        if (mtools_state.tool[t].empty())
            missing += std::string(missing.empty() ? "" : ", ") + TOOL_NAMES[t];
    }
    if (!missing.empty())
        return fail(MTOOLS_NO_TOOLS, "mtools is not installed (not on PATH: " + missing + ")");
    return MTOOLS_OK;
}

int mtools_parse_boot_sector(const unsigned char* s, std::size_t size, std::uint64_t file_size, mtools_geometry& g,
                             std::string& why)
{
    // Cleared first and then filled field by field, so after a failure g may hold some of the
    // values; only MTOOLS_OK makes them usable together.
    g = mtools_geometry();
    auto bad = [&](const char* reason) {
        why = reason;
        return MTOOLS_BAD_IMAGE;
    };
    // Must stay ahead of the reads below, the furthest of which is at byte 511.
    if (size < 512)
        return bad("too short for a boot sector");
    if (s[510] != 0x55 || s[511] != 0xAA)
        return bad("no boot sector mark (55 AA)");
    if (s[0] != 0xEB && s[0] != 0xE9)
        return bad("no jump at the start of the boot sector");
    g.bytes_per_sector = le16(s + 11);
    g.sectors_per_cluster = s[13];
    g.reserved_sectors = le16(s + 14);
    g.fat_count = s[16];
    g.root_entries = le16(s + 17);
    // The 16-bit count is zero when the disk has too many sectors for it, and the 32-bit one is
    // used then. The FAT size below works the same way.
    g.total_sectors = le16(s + 19) != 0 ? le16(s + 19) : le32(s + 32);
    g.media = s[21];
    std::uint32_t fat16_size = le16(s + 22);
    g.sectors_per_fat = fat16_size != 0 ? fat16_size : le32(s + 36);
    // This and the next check come before the arithmetic because both values are used as divisors;
    // power_of_two also refuses zero.
    if (!power_of_two(g.bytes_per_sector) || g.bytes_per_sector < 512 || g.bytes_per_sector > 4096)
        return bad("bytes per sector is not 512, 1024, 2048 or 4096");
    if (!power_of_two(g.sectors_per_cluster))
        return bad("sectors per cluster is not a power of two");
    if (g.reserved_sectors == 0)
        return bad("no reserved sector");
    if (g.fat_count != 1 && g.fat_count != 2)
        return bad("the number of FATs is not 1 or 2");
    if (g.media != 0xF0 && g.media < 0xF8)
        return bad("unknown media byte");
    if (g.total_sectors == 0 || g.sectors_per_fat == 0)
        return bad("no sectors or no FAT");
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries are 7168 bytes, or
    // 14 sectors of 512. With 1 reserved sector and 2 FATs of 9 sectors the data then starts at
    // sector 1 + 18 + 14 = 33.
    const std::uint64_t root_sectors =
        (static_cast<std::uint64_t>(g.root_entries) * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
    const std::uint64_t data_start =
        g.reserved_sectors + static_cast<std::uint64_t>(g.fat_count) * g.sectors_per_fat + root_sectors;
    // Equality is refused too, and the subtraction below cannot wrap round.
    if (data_start >= g.total_sectors)
        return bad("the FATs and root directory fill the whole disk");
    // A rest too small for a whole cluster is left out. A diskette of 2880 sectors with data from
    // sector 33 and one sector per cluster has 2847 clusters.
    g.cluster_count = static_cast<std::uint32_t>((g.total_sectors - data_start) / g.sectors_per_cluster);
    if (g.cluster_count == 0)
        return bad("no data cluster");
    // The FAT type follows from the cluster count alone, as the FAT format defines it: 2847
    // clusters make FAT12, 4085 make FAT16 and 65525 make FAT32.
    g.fat_bits = g.cluster_count < 4085 ? 12 : g.cluster_count < 65525 ? 16 : 32;
    // FAT32 keeps its root directory in a cluster chain, so its fixed root and 16-bit FAT size
    // must be zero; FAT12 and FAT16 need a fixed root.
    if (g.fat_bits == 32 ? (g.root_entries != 0 || fat16_size != 0) : g.root_entries == 0)
        return bad("the root directory does not fit the FAT type");
    // Two entries more than clusters, because entries 0 and 1 belong to no cluster. For 2847
    // clusters: 2849 * 12 = 34188 bits, which fit in 9 sectors of 512 bytes (36864 bits).
    const std::uint64_t fat_bits_needed = (static_cast<std::uint64_t>(g.cluster_count) + 2) * g.fat_bits;
    if (static_cast<std::uint64_t>(g.sectors_per_fat) * g.bytes_per_sector * 8 < fat_bits_needed)
        return bad("the FAT is too small for the clusters");
    // A file longer than its file system is accepted. The product is made in 64 bits, as large
    // disks exceed 32.
    if (file_size < static_cast<std::uint64_t>(g.total_sectors) * g.bytes_per_sector)
        return bad("the image file is shorter than its file system (truncated)");
    return MTOOLS_OK;
}

int mtools_probe(const std::string& image, mtools_geometry& out)
{
    open_image img;
    int rc = open_checked(image, false, img);
    // Set on failure too, to whatever was read by then, so the code must be checked before the
    // geometry is used.
    out = img.geometry;
    return rc;
}

int mtools_probe_writable(const std::string& image)
{
    open_image img;
    // Opens for writing but changes nothing; the image is closed again when img goes out of scope.
    return open_checked(image, true, img);
}

int mtools_parse_listing(const std::string& text, const std::string& dir_arg, std::vector<mtools_listed>& result,
                         std::string& why)
{
    result.clear();
    // Entries are gathered here and moved to result at the very end, so a failed parse leaves
    // result empty and not half filled.
    std::vector<mtools_listed> out;
    std::vector<std::string> lines = split_lines(text);
    const std::string heading = "Directory for " + dir_arg;
    std::size_t at = 0;
    // Lines ahead of the heading, such as those about the volume, are skipped.
    while (at < lines.size() && lines[at].rfind("Directory for ", 0) != 0)
        ++at;
    if (at == lines.size()) {
        why = "mdir gave no listing";
        return MTOOLS_BAD_IMAGE;
    }
    // A heading for some other directory means that dir_arg was not listed as one. Case is
    // ignored, because the path was put in upper case here and the image may spell it otherwise.
    if (dos_upper(lines[at]) != dos_upper(heading)) {
        why = "not a directory";
        return MTOOLS_NOT_DIRECTORY;
    }
    std::size_t end = lines.size();
    while (end > at && lines[end - 1].empty())
        --end;
    // At least three lines are needed: the heading, an empty line and the summary. An empty
    // directory has exactly these.
    if (at + 2 >= end || !lines[at + 1].empty()) {
        why = "the listing has no entries and no summary";
        return MTOOLS_BAD_IMAGE;
    }
    // The summary closes the listing: "No files", or "<n> file(s)  <bytes> bytes".
    std::uint64_t expected = 0;
    const std::string& summary = lines[end - 1];
    if (summary != "No files") {
        std::size_t p = summary.find_first_not_of(' ');
        std::size_t q = p == std::string::npos ? p : summary.find(' ', p);
        std::string rest = q == std::string::npos ? std::string() : summary.substr(q);
        // Example: "  3 files  12 345 bytes" gives expected = 3 and a rest that starts with "
        // files " and ends with " bytes". The length test has to come before the compare, which
        // subtracts 6 from the size. The byte total is not used.
        if (p == std::string::npos || p == 0 || !parse_number(summary.substr(p, q - p), expected) ||
            (rest.rfind(" file ", 0) != 0 && rest.rfind(" files ", 0) != 0) || rest.size() < 7 ||
            rest.compare(rest.size() - 6, 6, " bytes") != 0) {
            why = "the listing's summary line cannot be read";
            return MTOOLS_BAD_IMAGE;
        }
    }
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;
    for (std::size_t i = at + 2; i + 1 < end; ++i) {
        const std::string& line = lines[i];
        mtools_listed l;
        // Columns are counted in characters, not bytes, since a character of a short name may take
        // several bytes in UTF-8: 8 for the base, a blank, 3 for the extension. The byte offsets
        // are then used to cut the line.
        bool ok = decode_utf8(line, cps, offsets) && cps.size() >= 12 && cps[8] == ' ';
        std::size_t pos = ok ? offsets[12] : 0;
        // Size or <DIR>, date, time, each after blanks; then one blank, and the long name after a second.
        std::string field[3];
        for (int f = 0; f < 3 && ok; ++f) {
            std::size_t start = line.find_first_not_of(' ', pos);
            // At least one blank must stand before each field, so a field that runs into the one
            // before it is refused.
            ok = start != std::string::npos && start > pos;
            if (ok) {
                pos = std::min(line.find(' ', start), line.size());
                field[f] = line.substr(start, pos - start);
            }
        }
        if (ok) {
            std::string rest = line.substr(pos);
            // Nothing, a single blank, or two blanks and a long name may follow the time; anything
            // else means that the layout is not the expected one.
            ok = rest.empty() || rest == " " || (rest.size() > 2 && rest.compare(0, 2, "  ") == 0);
            if (rest.size() > 2)
                l.entry.long_name = rest.substr(2);
        }
        // For "<DIR>" the number is not parsed and the size stays 0.
        ok = ok && (field[0] == "<DIR>" || parse_number(field[0], l.entry.size)) && is_date(field[1]) &&
             is_time(field[2]);
        if (!ok) {
            why = "a listing line cannot be read";
            return MTOOLS_BAD_IMAGE;
        }
        l.entry.directory = field[0] == "<DIR>";
        std::string base = trim_right(line.substr(0, offsets[8]));
        std::string ext = trim_right(line.substr(offsets[9], offsets[12] - offsets[9]));
        std::string shown_short = ext.empty() ? base : base + "." + ext;
        // Must come before displayable changes the long name: mtools_parse_attributes compares
        // shown with mattrib's output byte for byte.
        l.shown = l.entry.long_name.empty() ? shown_short : l.entry.long_name;
        l.entry.long_name = displayable(l.entry.long_name);
        // The entries "." and "..", and names that could not be passed back to mtools, are marked
        // unusable and get no name. They stay in the list because both the summary's count and
        // mattrib's lines are matched against all entries.
        l.usable = shown_short != "." && shown_short != ".." && mtools_name_ok(shown_short);
        if (l.usable)
            l.entry.name = dos_upper(shown_short);
        out.push_back(l);
    }
    // The count in the summary shows up a lost or extra line. "No files" leaves expected at 0.
    if (out.size() != expected) {
        why = "the listing holds " + std::to_string(out.size()) + " lines for " + std::to_string(expected) + " entries";
        return MTOOLS_BAD_IMAGE;
    }
    result = std::move(out);
    return MTOOLS_OK;
}

int mtools_parse_attributes(const std::string& text, std::vector<mtools_listed>& listed, std::string& why)
{
    std::vector<std::string> lines = split_lines(text);
    // Lines and entries are paired by position, so the counts must agree before they are indexed
    // together.
    if (lines.size() != listed.size()) {
        why = "mattrib and mdir list different entries";
        return MTOOLS_BAD_IMAGE;
    }
    // "  A  SHR     ::/DIR/NAME": the flags in the first 13 columns, then the path.
    constexpr std::size_t FLAGS = 13;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t slash = line.rfind('/');
        // The length is tested first. The flag columns may hold only blanks and the letters A, S,
        // H and R, and what follows the last slash must be the name mdir gave at the same
        // position.
        if (line.size() < FLAGS + 3 || line.compare(FLAGS, 3, "::/") != 0 || slash == std::string::npos ||
            line.find_first_not_of(" ASHR") < FLAGS || line.substr(slash + 1) != listed[i].shown) {
            why = "mattrib and mdir list different entries";
            return MTOOLS_BAD_IMAGE;
        }
    }
    // A second pass, so that the flags are set only after all lines have matched; on failure the
    // list is unchanged.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string flags = lines[i].substr(0, FLAGS);
        listed[i].entry.system = flags.find('S') != std::string::npos;
        listed[i].entry.hidden = flags.find('H') != std::string::npos;
        listed[i].entry.read_only = flags.find('R') != std::string::npos;
    }
    return MTOOLS_OK;
}

bool mtools_parse_free_bytes(const std::string& text, std::uint64_t& bytes)
{
    std::vector<std::string> lines = split_lines(text);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    const std::string suffix = " bytes free";
    // The line must be longer than the suffix, which leaves room for a figure and keeps the
    // subtraction from wrapping round.
    if (lines.empty() || lines.back().size() <= suffix.size() ||
        lines.back().compare(lines.back().size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Blanks, then the figure in groups of three digits with one blank between them: "1 457 664".
    std::string figure = lines.back().substr(0, lines.back().size() - suffix.size());
    std::size_t start = figure.find_first_not_of(' ');
    if (start == std::string::npos || start == 0)
        return false;
    std::string digits;
    std::size_t group = 0;
    // Runs one step past the end, so that the last group is closed just as a blank closes the
    // others.
    for (std::size_t i = start; i <= figure.size(); ++i) {
        if (i < figure.size() && figure[i] != ' ') {
            digits += figure[i];
            ++group;
            continue;
        }
        // i - group is where the group began, so only the first may have fewer than three digits.
        // "  1 457 664" gives the groups 1, 457 and 664, and so 1457664; "1 45 664" is refused,
        // and so are two blanks in a row.
        if (group == 0 || group > 3 || (i - group != start && group != 3))
            return false;
        group = 0;
    }
    return parse_number(digits, bytes);
}

bool mtools_parse_chain(const std::string& text, std::uint64_t& clusters)
{
    std::vector<std::string> lines = split_lines(text);
    // One file was asked for, so one line is expected; more would mean that the name matched
    // something else or that a message is mixed in.
    if (lines.size() != 1)
        return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::string line = lines[0];
    // "<first-last>" or "<cluster>" groups at the end of the line, after the file's name.
    while (!line.empty() && line.back() == '>') {
        // Groups are taken off from the right, so the file's name at the front need not be parsed.
        // Each must have a blank before it, which is cut off with it.
        std::size_t open = line.rfind('<');
        if (open == std::string::npos || open == 0 || line[open - 1] != ' ')
            return false;
        std::string run = line.substr(open + 1, line.size() - open - 2);
        std::size_t dash = run.find('-');
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        // Without a dash both numbers come from the same text: "<9>" is the run 9 to 9. A run that
        // goes backwards is refused.
        if (!parse_number(run.substr(0, dash), a) ||
            !parse_number(dash == std::string::npos ? run : run.substr(dash + 1), b) || b < a)
            return false;
        runs.emplace_back(a, b);
        line.resize(open - 1);
    }
    if (runs.empty())
        return false;
    // Once sorted by first cluster, comparing neighbours is enough to find every overlap. "<2-5>
    // <9>" counts 4 + 1 = 5 clusters; in "<2-5> <4>" the 4 is not above 5, so the chain is
    // refused.
    std::sort(runs.begin(), runs.end());
    clusters = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0 && runs[i].first <= runs[i - 1].second)
            return false;  // a cluster twice in one chain
        clusters += runs[i].second - runs[i].first + 1;
    }
    return true;
}

int mtools_list(const std::string& image, const std::string& dir, std::vector<mtools_entry>& out)
{
    out.clear();
    image_path p;
    if (!split_path(dir, p))
        return fail(MTOOLS_NOT_FOUND, printable(image) + ": " + printable(dir) + " not found");
    open_image img;
    int rc = open_checked(image, false, img);
    if (rc != MTOOLS_OK)
        return rc;
    std::vector<mtools_listed> listed;
    rc = list_raw(img, arg_of(p), true, listed);
    if (rc != MTOOLS_OK)
        return rc;
    // Entries without a usable DOS name are left out without an error: their names could not be
    // passed back to the other functions here.
    for (const mtools_listed& l : listed)
        if (l.usable)
            out.push_back(l.entry);
    return MTOOLS_OK;
}

int mtools_stat(const std::string& image, const std::string& path, mtools_entry& out)
{
    out = mtools_entry();
    image_path p;
    open_image img;
    int rc = open_checked(image, false, img);
    if (rc != MTOOLS_OK)
        return rc;
    if (!split_path(path, p))
        return not_found(img, path);
    // The root has no entry in a parent directory to look up, so it is answered directly, with
    // only the directory flag set.
    if (p.parts.empty()) {
        out.directory = true;
        return MTOOLS_OK;
    }
    lookup found;
    rc = look_up(img, p, true, found);
    if (rc != MTOOLS_OK)
        return rc;
    if (!found.entry)
        return not_found(img, path);
    out = found.entry->entry;
    return MTOOLS_OK;
}

int mtools_find_files(const std::string& image, const std::string& dir, const std::string& pattern,
                      std::vector<std::string>& names)
{
    names.clear();
    std::vector<mtools_entry> entries;
    int rc = mtools_list(image, dir, entries);
    if (rc != MTOOLS_OK)
        return rc;
    // Hidden and system files are passed over, as a plain DOS file search does. The names keep the
    // order of the directory; they are not sorted.
    for (const mtools_entry& e : entries)
        if (!e.directory && !e.hidden && !e.system && dos_wildcard_match(pattern, e.name))
            names.push_back(e.name);
    return MTOOLS_OK;
}

int mtools_read(const std::string& image, const std::string& path, int out_fd, std::uint64_t& size)
{
    // Stays 0 on each failure, although part of the file may already have been written to out_fd
    // by then.
    size = 0;
    image_file f;
    int rc = open_file(image, path, false, f);
    if (rc != MTOOLS_OK)
        return rc;
    const open_image& img = f.img;
    const image_path& p = f.path;
    const std::string& where = f.where;
    const std::uint64_t expected = f.found.entry->entry.size;
    run_io io;
    io.image_fd = img.fd;
    // An empty file has no cluster chain, so there is nothing to compare.
    if (expected > 0) {
        // The chain must hold the file's bytes exactly once: mcopy itself reads a looping chain
        // round and round up to the size without a word.
        run_result chain;
        rc = run_tool(MTOOL_MSHOWFAT, {"-i", IMAGE_ARG, arg_of(p)}, io, chain);
        if (rc != MTOOLS_OK)
            return rc;
        const std::uint64_t cluster_bytes =
            static_cast<std::uint64_t>(img.geometry.sectors_per_cluster) * img.geometry.bytes_per_sector;
        std::uint64_t clusters = 0;
        if (chain.exit_status != 0)
            return command_failed(MTOOL_MSHOWFAT, where, chain);
        // The size is rounded up to whole clusters: 1025 bytes in clusters of 512 need (1025 +
        // 511) / 512 = 3. Fewer clusters would mean missing data, and more a directory entry that
        // does not fit its chain.
        if (saw_loop(chain) || !mtools_parse_chain(chain.out, clusters) ||
            clusters != (expected + cluster_bytes - 1) / cluster_bytes)
            return fail(MTOOLS_BAD_IMAGE, where + ": the file's clusters do not match its size");
    }
    io.sink_fd = out_fd;
    // The size in the directory entry is the limit, so out_fd does not receive more than that even
    // if mcopy gives more.
    io.sink_limit = expected;
    run_result r;
    rc = run_tool(MTOOL_MCOPY, {"-i", IMAGE_ARG, arg_of(p), "-"}, io, r);
    if (rc != MTOOLS_OK)
        return rc;
    if (saw_loop(r))
        return fail(MTOOLS_BAD_IMAGE, where + ": a cluster chain loops");
    // A command stopped for too much output has a failing status of its own making; leaving it out
    // here lets the size message below name the true cause.
    if (!r.too_much && r.exit_status != 0)
        return command_failed(MTOOL_MCOPY, where, r);
    if (r.too_much || r.sunk != expected)
        return fail(MTOOLS_BAD_IMAGE,
                    where + ": " + std::to_string(r.sunk) + " bytes read for a file of " + std::to_string(expected));
    size = r.sunk;
    return MTOOLS_OK;
}

int mtools_write(const std::string& image, const std::string& path, int in_fd)
{
    struct stat st;
    // mcopy opens the source itself through /dev/fd/4. This is checked before the image is opened;
    // in_fd stays the caller's to close.
    if (::fstat(in_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(MTOOLS_FAILED, "the bytes to write are not in a regular file");
    image_file f;
    int rc = open_new(image, path, f);
    if (rc != MTOOLS_OK)
        return rc;
    // mcopy would take the name for that other entry and overwrite its contents, so the write is
    // refused.
    if (f.found.long_name_only)
        return fail(MTOOLS_EXISTS, f.where + " is the long name of another entry");
    if (f.found.entry) {
        if (f.found.entry->entry.directory)
            return fail(MTOOLS_IS_DIRECTORY, f.where + " is a directory");
        rc = check_not_read_only(f.img, f.path, f.found.entry->entry, f.where);
        if (rc != MTOOLS_OK)
            return rc;
    }
    // "-D o" makes mcopy overwrite an existing file instead of asking, a question that could not
    // be answered with standard input from /dev/null.
    return run_change(MTOOL_MCOPY, {"-D", "o", "-i", IMAGE_ARG, SOURCE_ARG, arg_of(f.path)}, f.img, f.where, in_fd);
}

int mtools_make_directory(const std::string& image, const std::string& path)
{
    image_file f;
    int rc = open_new(image, path, f);
    if (rc != MTOOLS_OK)
        return rc;
    // A file of that name is in the way just as a directory is, and so is another entry's long
    // name, which mmd would find as well.
    if (f.found.entry || f.found.long_name_only)
        return fail(MTOOLS_EXISTS, f.where + " already exists");
    return run_change(MTOOL_MMD, {"-i", IMAGE_ARG, arg_of(f.path)}, f.img, f.where);
}

int mtools_remove(const std::string& image, const std::string& path)
{
    image_file f;
    // A name that is only another entry's long name gives "not found" here, so mdel is not run on
    // that other entry. Directories are refused too.
    int rc = open_file(image, path, true, f);
    if (rc != MTOOLS_OK)
        return rc;
    rc = check_not_read_only(f.img, f.path, f.found.entry->entry, f.where);
    if (rc != MTOOLS_OK)
        return rc;
    return run_change(MTOOL_MDEL, {"-i", IMAGE_ARG, arg_of(f.path)}, f.img, f.where);
}

int mtools_disk_free(const std::string& image, mtools_free& out)
{
    out = mtools_free();
    open_image img;
    int rc = open_checked(image, false, img);
    if (rc != MTOOLS_OK)
        return rc;
    run_io io;
    io.image_fd = img.fd;
    run_result r;
    // The summary of the root's listing ends with the free bytes, counted from the FAT.
    rc = run_tool(MTOOL_MDIR, {"-a", "-i", IMAGE_ARG, "::/"}, io, r);
    if (rc != MTOOLS_OK)
        return rc;
    if (saw_loop(r))
        return fail(MTOOLS_BAD_IMAGE, img.label + ": a cluster chain loops");
    if (r.exit_status != 0)
        return command_failed(MTOOL_MDIR, img.label, r);
    std::uint64_t bytes = 0;
    const std::uint64_t cluster_bytes =
        static_cast<std::uint64_t>(img.geometry.sectors_per_cluster) * img.geometry.bytes_per_sector;
    // The figure is checked against the geometry: it must be whole clusters and no more than the
    // disk has. 1457664 bytes in clusters of 512 are 2847, just what an empty diskette of 2847
    // clusters can hold.
    if (r.too_much || !mtools_parse_free_bytes(r.out, bytes) || bytes % cluster_bytes != 0 ||
        bytes / cluster_bytes > img.geometry.cluster_count)
        return fail(MTOOLS_BAD_IMAGE, img.label + ": the free space cannot be read");
    out.available_clusters = bytes / cluster_bytes;
    out.sectors_per_cluster = img.geometry.sectors_per_cluster;
    out.bytes_per_sector = img.geometry.bytes_per_sector;
    out.total_clusters = img.geometry.cluster_count;
    return MTOOLS_OK;
}

int mtools_format_diskette(const std::string& image) { return format(image, DISKETTE_BYTES, {"-f", "1440"}); }

int mtools_format_hard_disk(const std::string& image, unsigned megabytes, unsigned sectors_per_cluster)
{
    // Widened before the shift, because 4096 megabytes or more would not fit in 32 bits.
    std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) << 20;
    // mformat takes the size as a count of 512-byte sectors: 32 megabytes are 33554432 / 512 =
    // 65536. It must describe the same size as the file that format creates.
    std::vector<std::string> options = {"-T", std::to_string(bytes / 512)};
    // Zero leaves the cluster size to mformat.
    if (sectors_per_cluster != 0) {
        options.push_back("-c");
        options.push_back(std::to_string(sectors_per_cluster));
    }
    return format(image, bytes, options);
}
