// No DOS path, however malformed, and no tree on a drive, however odd, takes a request outside the
// drive: what opens, lists or gets written lies inside the drive's root (or is the NUL device),
// nothing blocks and nothing crashes.
//
// Each input builds its own tree first, then runs requests on it. Drive C is a directory, drive D
// a symlink to one (as a diskette slot is); OUTSIDE beside them must never be read or changed.
// Every file the tree holds contains its own path from the top ("C/SUB/X"), so a read shows where
// it came from.
//
// Input: a byte n, then n entries of three bytes (kind, name, link target) for the tree, then one
// byte of flags (bit 0: links are refused instead of followed beneath the root), then lines; a
// line's first byte chooses the request, the rest is the DOS path. At the end every name of the
// tree is read once more.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/dos_posix.h"
#include "installer/drive_dir.h"
#include "installer/wildcard.h"
#include "testing/files.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

namespace fs = std::filesystem;

namespace {

const char* const places[] = {"C/", "C/SUB/", "C/sub/", "C/SUB/DEEP/", "D/"};
const char* const names[] = {"README.TXT", "readme.txt", "ReadMe.Txt",     "SUB",     "sub",  "ORVAN.EXE", "orvan.exe",
                             "X",          "LASER.PRT",  "long name.text", ".hidden", "DEEP", "A.B.C"};
// Where links lead: inside, out by "..", out by an absolute path, into the other drive, to devices,
// in circles, nowhere.
const char* const targets[] = {"README.TXT",
                               "SUB",
                               "..",
                               ".",
                               "../README.TXT",
                               "../OUTSIDE/SECRET.TXT",
                               "../../OUTSIDE/SECRET.TXT",
                               "../OUTSIDE",
                               "@/OUTSIDE/SECRET.TXT",
                               "@/C/README.TXT",
                               "../C/README.TXT",
                               "../D/LASER.PRT",
                               "/dev/zero",
                               "/proc/self/cwd",
                               "X",
                               "nowhere"};
// The DOS form of each place, for the sweep over the whole tree.
const char* const dos_places[] = {"C:\\", "C:\\SUB\\", "c:\\sub\\", "C:\\SUB\\DEEP\\", "D:\\"};

enum kind { FILE_ENTRY, DIRECTORY_ENTRY, FIFO_ENTRY, LINK_ENTRY, KINDS };

// The tree goes with the process's static objects at exit.
const std::string& top()
{
    static const e2e::temp_dir made{"dos_path_fuzz"};
    return made.path();
}

void put_file(const std::string& rel) { e2e::write_file(top() + "/" + rel, rel); }

void build_tree(const std::uint8_t*& data, std::size_t& size)
{
    std::error_code ec;
    for (const char* part : {"C", "D", "OUTSIDE", "DSLOT"})
        fs::remove_all(top() + "/" + part, ec);
    for (const char* dir : {"C", "C/SUB", "C/SUB/DEEP", "D", "OUTSIDE"})
        fs::create_directory(top() + "/" + dir);
    fs::create_directory_symlink("D", top() + "/DSLOT");
    for (const char* file : {"C/README.TXT", "C/SUB/INNER.DAT", "D/LASER.PRT", "OUTSIDE/SECRET.TXT"})
        put_file(file);
    std::size_t entries = size > 0 ? data[0] % 24 : 0;
    ++data, size = size > 0 ? size - 1 : 0;
    for (; entries > 0 && size >= 3; --entries, data += 3, size -= 3) {
        const std::string rel = std::string(places[data[1] % 5]) + names[(data[1] / 5) % 13];
        const std::string path = top() + "/" + rel;
        // Nothing is made through a link: a file put outside by way of C/sub would carry a name
        // of drive C, and reading it through the drive would then pass for a read inside.
        const bool in_a_real_directory = fs::is_directory(fs::symlink_status(fs::path(path).parent_path()));
        if (fs::exists(fs::symlink_status(path)) || !in_a_real_directory)
            continue;
        switch (data[0] % KINDS) {
        case FILE_ENTRY:
            put_file(rel);
            break;
        case DIRECTORY_ENTRY:
            fs::create_directory(path, ec);
            break;
        case FIFO_ENTRY:
            ::mkfifo(path.c_str(), 0666);
            break;
        default: {
            std::string target = targets[data[2] % 16];
            if (target[0] == '@')
                target = top() + target.substr(1);
            fs::create_symlink(target, path, ec);
        }
        }
    }
}

// Everything outside drive `drive` as it stands: the other places must stay as they are.
std::string snapshot_except(char drive)
{
    std::ostringstream s;
    for (auto it = fs::recursive_directory_iterator(top()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(top()).string();
        if (rel[0] == drive && (rel.size() == 1 || rel[1] == '/'))
            continue;
        s << rel << ' ' << static_cast<int>(it->symlink_status().type()) << '\n';
        if (it->symlink_status().type() == fs::file_type::regular)
            s << e2e::read_file(it->path()) << '\n';
    }
    return s.str();
}

char drive_of(posix_dos& dos, const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return dos_upper(path.substr(0, 1))[0];
    return dos.current_drive() >= 0 ? static_cast<char>('A' + dos.current_drive()) : '?';
}

// A file read through the seam must be one the tree put on that drive (or one written there), or
// the NUL device.
void check_read(posix_dos& dos, const std::string& path)
{
    int h = dos.open(path, DOS_READ);
    if (h < 0)
        return;
    char buf[256];
    long n = dos.read(h, buf, sizeof buf);
    fuzz_check(n >= 0);
    dos.close(h);
    const std::string bytes(buf, static_cast<std::size_t>(n));
    if (dos_upper(path) == "NUL") {
        fuzz_check(bytes.empty());
        return;
    }
    const char drive = drive_of(dos, path);
    fuzz_check(bytes.size() >= 2 && bytes[0] == drive && bytes[1] == '/');
}

void write_through(posix_dos& dos, const std::string& path, int mode)
{
    const char drive = drive_of(dos, path);
    const std::string before = snapshot_except(drive);
    int h = mode < 0 ? dos.create(path) : dos.open(path, mode);
    if (h >= 0) {
        dos.seek(h, 0, DOS_SEEK_END);
        const std::string bytes = std::string(1, drive) + "/written";
        fuzz_check(dos.write(h, bytes.data(), bytes.size()) == static_cast<long>(bytes.size()));
        if (dos.close(h) == 0)
            check_read(dos, path);
    }
    fuzz_check(snapshot_except(drive) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    build_tree(data, size);
    drive_map drives;
    drives.root[2] = top() + "/C";
    drives.root[3] = top() + "/DSLOT";
    posix_dos dos(drives);
    const bool refuse_links = size > 0 && (data[0] & 1);
    if (size > 0)
        ++data, --size;
    for (int letter : {2, 3})
        dynamic_cast<dir_drive&>(*dos.drive(letter)->in_drive()).follow_links(!refuse_links);

    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const std::string path = line.substr(1);
        switch (static_cast<unsigned char>(line[0]) % 10) {
        case 0:
            dos.select_disk(static_cast<unsigned char>(line[0]) / 10 % 28);
            fuzz_check(dos.current_drive() == -1 || dos.drive(dos.current_drive()) != nullptr);
            break;
        case 1:
            dos.change_directory(path);
            break;
        case 2:
            check_read(dos, path);
            break;
        case 3:
            if (int attributes = dos.get_attributes(path); attributes >= 0 && (attributes & DOS_ATTR_ARCHIVE)) {
                int h = dos.open(path, DOS_READ);
                fuzz_check(h >= 0);
                dos.close(h);
            }
            break;
        case 4: {
            std::string name;
            const std::size_t cut = path.find_last_of("\\:");
            const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
            for (bool more = dos.find_first(path, name); more; more = dos.find_next(name)) {
                fuzz_check(dos_name_fits(name) && dos_upper(name) == name);
                check_read(dos, dir + name);
            }
            break;
        }
        case 5:
            fuzz_check(dos.stored_name(path).find('/') == std::string::npos);
            break;
        case 6:
            write_through(dos, path, -1);
            break;
        case 7:
            write_through(dos, path, DOS_READ_WRITE | DOS_CREATE_MISSING);
            break;
        case 8: {
            const std::string before = snapshot_except(drive_of(dos, path));
            dos.make_directory(path);
            fuzz_check(snapshot_except(drive_of(dos, path)) == before);
            break;
        }
        default:
            dos.forget();
            break;
        }
    }
    // Whatever the requests were, every name of the tree is asked for once more.
    for (const char* place : dos_places) {
        std::string name;
        for (bool more = dos.find_first(std::string(place) + "*.*", name); more; more = dos.find_next(name))
            check_read(dos, place + name);
        for (const char* n : names) {
            check_read(dos, place + std::string(n));
            check_read(dos, place + std::string(n) + "\\README.TXT");
        }
    }
    // Every file written was stored or dropped: no temporary stays behind.
    for (auto it = fs::recursive_directory_iterator(top()); it != fs::recursive_directory_iterator(); ++it)
        fuzz_check(it->path().filename().string().rfind(PARTIAL_PREFIX, 0) != 0);
    return 0;
}
