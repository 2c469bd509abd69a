#include "installer/dos_posix.h"

#include "installer/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && dos_upper(a) == dos_upper(b);
}

std::vector<std::string> directory_entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

std::string chosen_entry(const std::vector<std::string>& names, const std::string& name)
{
    std::string best;
    for (const std::string& n : names) {
        if (n == name)
            return n;
        if (same_ignoring_case(n, name) && (best.empty() || n < best))
            best = n;
    }
    return best;
}

bool is_nul_device(const std::string& path)
{
    return dos_upper(path) == "NUL";
}

} // namespace

drive_map drive_map_from_environment()
{
    drive_map map;
    for (int i = 0; i < 26; ++i) {
        std::string var = "ORVAN_DRIVE_";
        var += static_cast<char>('A' + i);
        if (const char* v = std::getenv(var.c_str()))
            map.root[i] = v;
    }
    return map;
}

std::string find_entry_ignoring_case(const std::string& dir, const std::string& name)
{
    return chosen_entry(directory_entries(dir), name);
}

int drive_holding(const drive_map& drives, const std::string& cwd)
{
    char real_cwd[PATH_MAX];
    if (!::realpath(cwd.c_str(), real_cwd))
        return -1;
    std::string here = real_cwd;
    int best = -1;
    std::size_t best_length = 0;
    for (int i = 0; i < 26; ++i) {
        if (drives.root[i].empty())
            continue;
        char real_root[PATH_MAX];
        if (!::realpath(drives.root[i].c_str(), real_root))
            continue;
        std::string root = real_root;
        bool holds = here == root || root == "/" ||
                     (here.size() > root.size() && here.compare(0, root.size(), root) == 0 &&
                      here[root.size()] == '/');
        if (holds && (best < 0 || root.size() > best_length)) {
            best = i;
            best_length = root.size();
        }
    }
    return best;
}

// Without curses there is no terminfo to ask, so the rule goes by the terminal's name alone:
// no TERM, "dumb", "unknown", the plain DEC VT entries and any "-m"/"-mono" variant have no
// colours (video mode 7, as on a monochrome adapter); every other terminal has them (mode 3).
int video_mode_for_term(const char* term)
{
    static const char* const monochrome[] = {"", "dumb", "unknown", "vt52", "vt100", "vt102", "vt220", "vt320"};
    std::string t = term ? term : "";
    for (const char* m : monochrome)
        if (t == m)
            return 7;
    auto ends_with = [&](const char* suffix) {
        std::size_t n = std::strlen(suffix);
        return t.size() >= n && t.compare(t.size() - n, n, suffix) == 0;
    };
    return ends_with("-m") || ends_with("-mono") ? 7 : 3;
}

posix_dos::posix_dos(const drive_map& drives) : drives_(drives)
{
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd))
        current_ = drive_holding(drives_, cwd);
}

bool posix_dos::split(const std::string& dos_path, int& drive, std::vector<std::string>& parts) const
{
    std::string rest = dos_path;
    drive = current_;
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = dos_upper(rest.substr(0, 1))[0];
        if (letter < 'A' || letter > 'Z')
            return false;
        drive = letter - 'A';
        rest = rest.substr(2);
    }
    if (drive < 0 || drives_.root[drive].empty())
        return false;
    parts.clear();
    if (rest.empty() || rest[0] != '\\')
        parts = directory_[drive];
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (!part.empty()) {
            if (part == "." || part == ".." || part.find('/') != std::string::npos ||
                part.find('\0') != std::string::npos)
                return false;
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

bool posix_dos::host_path(const std::string& dos_path, std::string& out) const
{
    if (is_nul_device(dos_path)) {
        out = "/dev/null";
        return true;
    }
    int drive;
    std::vector<std::string> parts;
    if (!split(dos_path, drive, parts))
        return false;
    out = drives_.root[drive];
    for (const std::string& part : parts) {
        std::string entry = find_entry_ignoring_case(out, part);
        out += '/';
        out += entry.empty() ? part : entry;
    }
    return true;
}

int posix_dos::current_drive()
{
    return current_;
}

int posix_dos::select_disk(int drive)
{
    if (drive >= 0 && drive < 26 && !drives_.root[drive].empty())
        current_ = drive;
    int count = 0;
    for (int i = 0; i < 26; ++i)
        if (!drives_.root[i].empty())
            count = i + 1;
    return count;
}

bool posix_dos::disk_free(int drive_number, dos_disk_free& out)
{
    if (drive_number < 1 || drive_number > 26 || drives_.root[drive_number - 1].empty())
        return false;
    struct statvfs fs;
    if (::statvfs(drives_.root[drive_number - 1].c_str(), &fs) != 0)
        return false;
    out.available_clusters = fs.f_bavail;
    out.sectors_per_cluster = 1;
    out.bytes_per_sector = fs.f_frsize;
    return true;
}

int posix_dos::change_directory(const std::string& path)
{
    int drive;
    std::vector<std::string> parts;
    int attr = get_attributes(path);
    if (!split(path, drive, parts) || attr < 0 || (attr & DOS_ATTR_DIRECTORY) == 0)
        return -1;
    directory_[drive] = parts;
    return 0;
}

int posix_dos::open(const std::string& path, int mode)
{
    std::string host;
    if (!host_path(path, host))
        return -1;
    int flags = mode == DOS_WRITE ? O_WRONLY : mode == DOS_READ_WRITE ? O_RDWR : O_RDONLY;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int posix_dos::create(const std::string& path)
{
    std::string host;
    if (!host_path(path, host))
        return -1;
    return ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long posix_dos::read(int handle, void* buffer, std::size_t count)
{
    for (;;) {
        ssize_t n = ::read(handle, buffer, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long posix_dos::write(int handle, const void* buffer, std::size_t count)
{
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? static_cast<long>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long posix_dos::seek(int handle, long offset, int origin)
{
    int whence = origin == DOS_SEEK_CUR ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : SEEK_SET;
    return static_cast<long>(::lseek(handle, offset, whence));
}

int posix_dos::close(int handle)
{
    return ::close(handle) == 0 ? 0 : -1;
}

// The kernel moves the bytes itself, as cp does; the block loop serves what it cannot copy.
int posix_dos::copy_data(int in, int out, unsigned char* buffer, std::size_t size)
{
    constexpr std::size_t CHUNK = 1 << 30;
    bool any = false;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, CHUNK, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n == 0)
            return COPY_DONE;
        if (errno == EINTR)
            continue;
        if (!any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                     errno == EBADF || errno == ETXTBSY))
            return dos_services::copy_data(in, out, buffer, size);
        return COPY_WRITE_FAILED;
    }
}

int posix_dos::remove(const std::string& path)
{
    std::string host;
    if (!host_path(path, host) || is_nul_device(path))
        return -1;
    return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int posix_dos::get_attributes(const std::string& path)
{
    std::string host;
    struct stat st;
    if (!host_path(path, host) || ::stat(host.c_str(), &st) != 0)
        return -1;
    int attr = S_ISDIR(st.st_mode) ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    std::size_t cut = path.find_last_of("\\:");
    if (path.compare(cut == std::string::npos ? 0 : cut + 1, 1, ".") == 0)
        attr |= DOS_ATTR_HIDDEN;
    return attr;
}

int posix_dos::make_directory(const std::string& path)
{
    std::string host;
    if (!host_path(path, host))
        return -1;
    return ::mkdir(host.c_str(), 0777) == 0 ? 0 : -1;
}

bool posix_dos::same_file(const std::string& a, const std::string& b)
{
    std::string ha, hb;
    struct stat sa, sb;
    return host_path(a, ha) && host_path(b, hb) && ::stat(ha.c_str(), &sa) == 0 &&
           ::stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string posix_dos::stored_name(const std::string& path)
{
    std::string host;
    if (!host_path(path, host))
        return std::string();
    return host.substr(host.rfind('/') + 1);
}

bool posix_dos::find_first(const std::string& pattern, std::string& name)
{
    found_.clear();
    next_found_ = 0;
    std::size_t cut = pattern.find_last_of("\\:");
    std::string dir_part = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string name_part = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    std::string dir;
    if (!host_path(dir_part, dir))
        return false;
    std::vector<std::string> entries = directory_entries(dir);
    for (const std::string& e : entries) {
        if (!dos_name_fits(e) || !dos_wildcard_match(name_part, e))
            continue;
        // Of names that differ only in case DOS sees one: the one a lookup would open.
        if (chosen_entry(entries, dos_upper(e)) != e)
            continue;
        struct stat st;
        if (::stat((dir + "/" + e).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found_.push_back(dos_upper(e));
    }
    return find_next(name);
}

bool posix_dos::find_next(std::string& name)
{
    if (next_found_ >= found_.size())
        return false;
    name = found_[next_found_++];
    return true;
}

int posix_dos::video_mode()
{
    return video_mode_for_term(std::getenv("TERM"));
}
