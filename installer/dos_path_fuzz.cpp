// Any DOS path, however malformed, stays on its drive: what it resolves to, opens or lists lies
// inside the drive's root directory (or is the NUL device), and nothing crashes. The drives are a
// small fixed tree in a temporary directory, with a directory beside them that no path may reach.
//
// The input is lines; a line's first byte chooses the service, the rest is the path.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/dos_posix.h"
#include "installer/wildcard.h"
#include "testing/drives.h"

namespace {

const char* const tree_dirs[] = {"C/SUB/DEEP", "C/sub", "D", "OUTSIDE"};
const char* const tree_files[] = {"C/README.TXT", "C/readme.txt",     "C/Mixed.Prt",
                                  "C/.hidden",    "C/long name.text", "C/SUB/INNER.DAT",
                                  "C/SUB/DEEP/X", "D/LASER.PRT",      "OUTSIDE/SECRET.TXT"};

struct tree {
    e2e::temp_dir top{"dos_path_fuzz"};
    drive_map drives;

    tree()
    {
        e2e::file_tree files;
        for (const char* dir : tree_dirs)
            files[dir] = std::nullopt;
        for (const char* file : tree_files)
            files[file] = "x";
        e2e::write_tree(top.path(), files);
        drives.root[2] = top.file("C");
        drives.root[3] = top.file("D");
    }
};

// The services only read, so the tree stays as it was made; it goes with the process's static
// objects at exit.
const tree& fixed_tree()
{
    static const tree t;
    return t;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A host path may only name the NUL device or something under a drive's root, one plain
// component at a time.
bool inside_a_drive(const tree& t, const std::string& host)
{
    if (host == "/dev/null")
        return true;
    for (const std::string& root : t.drives.root) {
        if (root.empty() || host.compare(0, root.size(), root) != 0)
            continue;
        std::string rest = host.substr(root.size());
        if (!rest.empty() && rest[0] != '/')
            continue;
        bool plain = true;
        std::size_t start = 1;
        while (start <= rest.size() && !rest.empty()) {
            std::size_t end = rest.find('/', start);
            if (end == std::string::npos)
                end = rest.size();
            std::string part = rest.substr(start, end - start);
            if (part.empty() || part == "." || part == "..")
                plain = false;
            start = end + 1;
        }
        if (plain)
            return true;
    }
    return false;
}

// What the file system itself says the path is, where it exists.
bool really_inside(const tree& t, const std::string& resolved)
{
    return resolved == "/dev/null" || resolved.compare(0, t.top.path().size() + 2, t.top.file("C")) == 0 ||
           resolved.compare(0, t.top.path().size() + 2, t.top.file("D")) == 0;
}

void check_host(const tree& t, posix_dos& dos, const std::string& path)
{
    std::string host;
    if (!dos.host_path(path, host))
        return;
    check(inside_a_drive(t, host));
    char real[PATH_MAX];
    if (::realpath(host.c_str(), real) != nullptr)
        check(really_inside(t, real));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const tree& t = fixed_tree();
    posix_dos dos(t.drives);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string previous;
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
        switch (static_cast<unsigned char>(line[0]) % 8) {
        case 0:
            dos.select_disk(static_cast<unsigned char>(line[0]) / 8 % 28);
            check(dos.current_drive() == -1 || !t.drives.root[dos.current_drive()].empty());
            break;
        case 1:
            dos.change_directory(path);
            break;
        case 2: {
            int fd = dos.open(path, DOS_READ);
            if (fd >= 0) {
                char real[PATH_MAX];
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                ssize_t n = ::readlink(link.c_str(), real, sizeof real - 1);
                check(n > 0);
                check(really_inside(t, std::string(real, static_cast<std::size_t>(n))));
                dos.close(fd);
            }
            break;
        }
        case 3:
            if (dos.get_attributes(path) >= 0) {
                std::string host;
                struct stat st;
                check(dos.host_path(path, host) && ::stat(host.c_str(), &st) == 0);
            }
            break;
        case 4: {
            std::string name;
            for (bool more = dos.find_first(path, name); more; more = dos.find_next(name))
                check(dos_name_fits(name) && dos_upper(name) == name);
            break;
        }
        case 5: {
            const std::string stored = dos.stored_name(path);
            check(stored.find('/') == std::string::npos);
            break;
        }
        case 6:
            dos.same_file(path, previous);
            break;
        default:
            break;
        }
        check_host(t, dos, path);
        previous = path;
    }
    return 0;
}
