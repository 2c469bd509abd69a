// The DOS services on POSIX: DOS paths split and routed to each letter's changer, the handle table
// and NUL, and a failed request's errno kept as the DOS extended error by which the file operations
// choose what to report.
#include "installer/dos_posix.h"

#include "host/io.h"
#include "installer/drive_dir.h"
#include "installer/wildcard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Handles below this stand for the standard devices on DOS.
constexpr int FIRST_HANDLE = 5;

// Only the bare word counts, in any letter case: "a:\nul" or "nul.txt" is left to the drive as an
// ordinary path.
bool is_nul_device(const std::string& path) { return dos_upper(path) == "NUL"; }

// Leaves errno as a failed system call would, so a caller of split() can go straight on to
// failed(), which reads it.
bool no_such_path()
{
    errno = ENOENT;
    return false;
}

// The drive a mapped value stands for: its diskettes, the first of them in the drive. What kind
// each one is, the changer looks at whenever a diskette may have changed.
std::unique_ptr<changer_drive> open_drive(const std::string& value)
{
    std::vector<std::string> diskettes = changer_drive::split_list(value);
    return diskettes.empty() ? nullptr : std::make_unique<changer_drive>(std::move(diskettes));
}

}  // namespace

drive_map drive_map_from_environment()
{
    drive_map map;
    for (int i = 0; i < 26; ++i) {
        std::string var = "ORVAN_DRIVE_";
        var += static_cast<char>('A' + i);
        // An unset variable keeps the string empty, the same as one set to nothing, so both come
        // out as an unmapped letter.
        if (const char* v = std::getenv(var.c_str()))
            map.root[i] = v;
    }
    return map;
}

std::vector<std::string> drive_map_problems(const drive_map& drives, const std::string& program)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 26; ++i) {
        const std::vector<std::string> diskettes = changer_drive::split_list(drives.root[i]);
        const std::string letter(1, static_cast<char>('A' + i));
        const std::string variable = program + ": ORVAN_DRIVE_" + letter;
        for (std::size_t n = 0; n < diskettes.size(); ++n) {
            std::string why;
            const changer_drive::medium kind = changer_drive::medium_of(diskettes[n], why);
            if (kind == changer_drive::medium::directory || kind == changer_drive::medium::image)
                continue;
            // The paths are the user's own and may be long: the line names them by their place.
            const std::string which = ": diskette " + std::to_string(n + 1) + " of the list";
            // A lone value that is missing or unusable leaves the whole drive empty, so the line
            // says that. In a list the other diskettes can still serve, so only the one at fault
            // is named, and a missing one may yet become a blank diskette.
            if (diskettes.size() == 1)
                lines.push_back(variable + " names no directory or diskette image (" + why + "): drive " + letter +
                                " is empty until it does\n");
            else if (kind == changer_drive::medium::missing)
                lines.push_back(variable + which +
                                " does not exist yet: it becomes a new diskette when a blank one is asked for\n");
            else
                lines.push_back(variable + which + " is no directory or diskette image (" + why +
                                "): it stays out of the drive until it is one\n");
        }
    }
    return lines;
}

int drive_holding(const drive_map& drives, const std::string& cwd)
{
    // Both sides go through realpath, so a root reached by a symlink compares equal to the
    // directory it points to. A root that cannot be resolved is passed over.
    char real_cwd[PATH_MAX];
    if (!::realpath(cwd.c_str(), real_cwd))
        return -1;
    std::string here = real_cwd;
    int best = -1;
    std::size_t best_length = 0;
    for (int i = 0; i < 26; ++i) {
        const std::vector<std::string> diskettes = changer_drive::split_list(drives.root[i]);
        char real_root[PATH_MAX];
        if (diskettes.empty() || !::realpath(diskettes[0].c_str(), real_root))
            continue;
        std::string root = real_root;
        // The character after the prefix must be a slash: root "/x/a" holds "/x/a/b" but not
        // "/x/ab". "/" needs its own test, because in "/x" the character after that prefix is "x".
        bool holds = here == root || root == "/" ||
                     (here.size() > root.size() && here.compare(0, root.size(), root) == 0 && here[root.size()] == '/');
        // The comparison is strict, so of two equal roots the letter met first, the lower one,
        // stays.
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
    // The length is tested first because t.size() - n is unsigned and would wrap round for a name
    // shorter than the suffix.
    auto ends_with = [&](const char* suffix) {
        std::size_t n = std::strlen(suffix);
        return t.size() >= n && t.compare(t.size() - n, n, suffix) == 0;
    };
    // Both endings are needed: "xterm-mono" ends in "-mono" but not in "-m".
    return ends_with("-m") || ends_with("-mono") ? 7 : 3;
}

// The letters are mapped first, since drive_holding reads the map_ that map_drive fills. When no
// drive holds the working directory, current_ stays -1 and split() refuses paths without a letter
// until select_disk picks a drive.
posix_dos::posix_dos(const drive_map& drives)
{
    for (int i = 0; i < 26; ++i)
        map_drive(i, drives.root[i]);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd))
        current_ = drive_holding(map_, cwd);
}

posix_dos::~posix_dos() = default;

// The number must be 0 to 25. The letter's former changer is destroyed here, so a pointer got
// earlier from drive() no longer holds. The letter's current directory is kept and applies to the
// new diskette too.
void posix_dos::map_drive(int drive, const std::string& root)
{
    map_.root[drive] = root;
    drives_[drive] = root.empty() ? nullptr : open_drive(root);
}

// Joins a relative path to the drive's current directory: with "ORVAN.DIR" current on A,
// "a:plain.prt" gives drive 0 and the parts "ORVAN.DIR", "plain.prt", while "a:\plain.prt" gives
// the one part. Spelling is kept as given; matching without case is left to the drive. After a
// false return, parts may be half filled.
bool posix_dos::split(const std::string& dos_path, int& drive, drive_path_parts& parts) const
{
    std::string rest = dos_path;
    drive = current_;
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = dos_upper(rest.substr(0, 1))[0];
        if (letter < 'A' || letter > 'Z')
            return no_such_path();
        drive = letter - 'A';
        rest = rest.substr(2);
    }
    // This has to come before directory_ is indexed below, as current_ may be -1.
    if (drive < 0 || !drives_[drive])
        return no_such_path();
    parts.clear();
    if (rest.empty() || rest[0] != '\\')
        parts = directory_[drive];
    std::size_t start = 0;
    // Empty parts are skipped, so doubled and trailing backslashes change nothing, and "a:\" ends
    // with no parts at all, which means the root.
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (!part.empty()) {
            // The host would take a "/" as a break between two components and a zero byte as the
            // end of the name, so neither may pass inside one.
            if (part == "." || part == ".." || part.find('/') != std::string::npos ||
                part.find('\0') != std::string::npos)
                return no_such_path();
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// Has to run before any other call can change errno. A success does not clear error_, and read,
// write, seek and get_attributes do not set it, so it tells of the last request that returned
// through here.
int posix_dos::failed()
{
    error_ = errno == EROFS         ? DOS_ERROR_WRITE_PROTECT
             : errno == EWOULDBLOCK ? DOS_ERROR_SHARING_VIOLATION
                                    : DOS_ERROR_GENERAL;
    return -1;
}

// Takes the lowest free slot, so numbers are used again: with 5 and 6 open, closing 5 makes the
// next handle 5. The table grows when no slot is free and does not shrink.
int posix_dos::add_file(std::unique_ptr<drive_file> f)
{
    std::size_t i = 0;
    while (i < files_.size() && files_[i])
        ++i;
    if (i == files_.size())
        files_.push_back(nullptr);
    files_[i] = std::move(f);
    return FIRST_HANDLE + static_cast<int>(i);
}

// Null for a standard device's number, one past the table, or a handle already closed, whose slot
// is empty.
drive_file* posix_dos::file(int handle)
{
    if (handle < FIRST_HANDLE || static_cast<std::size_t>(handle - FIRST_HANDLE) >= files_.size())
        return nullptr;
    return files_[static_cast<std::size_t>(handle - FIRST_HANDLE)].get();
}

int posix_dos::current_drive() { return current_; }

// A number that is out of range or not mapped leaves the current drive alone, yet the count is
// still returned. That is the highest mapped letter's place, not how many are mapped: A and D
// alone give 4.
int posix_dos::select_disk(int drive)
{
    if (drive >= 0 && drive < 26 && drives_[drive])
        current_ = drive;
    int count = 0;
    for (int i = 0; i < 26; ++i)
        if (drives_[i])
            count = i + 1;
    return count;
}

// Here drives count from 1 for A, unlike the rest of the class, where A is 0.
bool posix_dos::disk_free(int drive_number, dos_disk_free& out)
{
    if (drive_number < 1 || drive_number > 26 || !drives_[drive_number - 1])
        return false;
    return drives_[drive_number - 1]->free_space(out);
}

// The sign of attr is tested before the directory bit, because -1 has that bit set as well.
// split() has already joined a relative path, so the stored parts start at the root. The current
// drive does not change.
int posix_dos::change_directory(const std::string& path)
{
    int drive;
    drive_path_parts parts;
    int attr = get_attributes(path);
    if (!split(path, drive, parts) || attr < 0 || (attr & DOS_ATTR_DIRECTORY) == 0)
        return -1;
    directory_[drive] = parts;
    return 0;
}

int posix_dos::open_nul(int flags)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs started later.
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    return fd < 0 ? failed() : add_file(std::make_unique<fd_file>(fd));
}

int posix_dos::open(const std::string& path, int mode)
{
    // Tested before split(), so NUL opens even when there is no current drive.
    if (is_nul_device(path))
        return open_nul(mode == DOS_READ ? O_RDONLY : O_RDWR);
    int drive;
    drive_path_parts parts;
    if (!split(path, drive, parts))
        return failed();
    // Any mode but plain DOS_READ opens for update; a missing file is then made only with
    // DOS_CREATE_MISSING.
    std::unique_ptr<drive_file> f =
        mode == DOS_READ ? drives_[drive]->open_read(parts)
                         : drives_[drive]->open_write(parts, mode & DOS_CREATE_MISSING ? drive_write::update_or_create
                                                                                       : drive_write::update);
    return f ? add_file(std::move(f)) : failed();
}

int posix_dos::create(const std::string& path)
{
    if (is_nul_device(path))
        return open_nul(O_WRONLY);
    int drive;
    drive_path_parts parts;
    if (!split(path, drive, parts))
        return failed();
    std::unique_ptr<drive_file> f = drives_[drive]->open_write(parts, drive_write::create);
    return f ? add_file(std::move(f)) : failed();
}

long posix_dos::read(int handle, void* buffer, std::size_t count)
{
    drive_file* f = file(handle);
    return f ? f->read(buffer, count) : -1;
}

long posix_dos::write(int handle, const void* buffer, std::size_t count)
{
    drive_file* f = file(handle);
    return f ? f->write(buffer, count) : -1;
}

long posix_dos::seek(int handle, long offset, int origin)
{
    drive_file* f = file(handle);
    return f ? f->seek(offset, origin) : -1;
}

int posix_dos::close(int handle)
{
    drive_file* f = file(handle);
    if (!f)
        return -1;
    int stored = f->commit();
    // The error is noted before reset(), whose destructor may make calls that change errno.
    if (stored != 0)
        failed();
    // The handle is given up even when the commit failed, so a second close of it returns -1.
    files_[static_cast<std::size_t>(handle - FIRST_HANDLE)].reset();
    return stored == 0 ? 0 : -1;
}

int posix_dos::abandon(int handle)
{
    if (!file(handle))
        return -1;
    // Dropped without commit(), so what was written does not take the file's name.
    files_[static_cast<std::size_t>(handle - FIRST_HANDLE)].reset();
    return 0;
}

// The host's copy tells its end as the DOS seam does.
static_assert(HOST_COPY_DONE == COPY_DONE && HOST_COPY_READ_FAILED == COPY_READ_FAILED &&
              HOST_COPY_WRITE_FAILED == COPY_WRITE_FAILED);

// The kernel moves the bytes itself where both ends are host files, as cp does.
int posix_dos::copy_data(int in, int out, unsigned char* buffer, std::size_t size)
{
    drive_file* from = file(in);
    drive_file* to = file(out);
    // An end without a host descriptor gives a number below 0; that case and a bad handle go to
    // the base class.
    if (from && to && from->host_fd() >= 0 && to->host_fd() >= 0)
        return host_copy_bytes(from->host_fd(), to->host_fd(), buffer, size);
    return dos_services::copy_data(in, out, buffer, size);
}

int posix_dos::get_attributes(const std::string& path)
{
    int drive;
    drive_path_parts parts;
    if (!split(path, drive, parts))
        return -1;
    return drives_[drive]->attributes(parts);
}

int posix_dos::make_directory(const std::string& path)
{
    int drive;
    drive_path_parts parts;
    if (!split(path, drive, parts))
        return failed();
    return drives_[drive]->make_directory(parts) == 0 ? 0 : failed();
}

std::string posix_dos::stored_name(const std::string& path)
{
    int drive;
    drive_path_parts parts;
    if (!split(path, drive, parts))
        return std::string();
    return drives_[drive]->stored_name(parts);
}

// The whole search is done here and find_next only walks the kept names, so a new find_first drops
// the one before. The separator stays with the directory: "a:\d\*.prt" is cut into "a:\d\" and
// "*.prt", and "a:*.prt" into "a:", the current directory of A, and "*.prt".
bool posix_dos::find_first(const std::string& pattern, std::string& name)
{
    found_.clear();
    next_found_ = 0;
    std::size_t cut = pattern.find_last_of("\\:");
    std::string dir_part = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string name_part = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    int drive;
    drive_path_parts parts;
    if (!split(dir_part, drive, parts) || !drives_[drive]->find(parts, name_part, found_))
        return false;
    return find_next(name);
}

bool posix_dos::find_next(std::string& name)
{
    if (next_found_ >= found_.size())
        return false;
    name = found_[next_found_++];
    return true;
}

void posix_dos::forget()
{
    for (std::unique_ptr<changer_drive>& d : drives_)
        if (d)
            d->forget();
}

// The last component of the probe is the name or pattern to look for and the rest its directory. A
// probe that names only a root, or lies on no mapped drive, is ignored.
void posix_dos::diskette_wanted(const std::string& probe)
{
    int drive;
    drive_path_parts parts;
    if (!split(probe, drive, parts) || parts.empty())
        return;
    const std::string pattern = parts.back();
    parts.pop_back();
    drives_[drive]->want(parts, pattern);
}

bool posix_dos::blank_diskette_wanted(int drive)
{
    return drive >= 0 && drive < 26 && drives_[drive] && drives_[drive]->want_blank();
}

int posix_dos::video_mode() { return video_mode_for_term(std::getenv("TERM")); }
