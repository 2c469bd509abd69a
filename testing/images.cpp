// FAT images made with mformat or mkfs.fat, filled from directories and read back with mtools (none
// of the user's settings applying), and checked with fsck.fat.
#include "testing/images.h"

#include "testing/command.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Builds FAT images by running mformat or mkfs.fat and then mcopy, and reads them back with mdir
// and mcopy as a file_tree. make_image and make_fat32_image size an empty file, format it and
// leave the filling to copy_tree. mtools() wraps the mtools commands in a fixed environment,
// sbin_path finds the dosfstools programs, and run_command runs them all. The size here is 1440 *
// 1024, which has to match the `-f 1440` given to mformat.
constexpr std::uintmax_t DISKETTE_BYTES = 1474560;

// An mtools command with no user's settings; new names plain 8.3 entries unless `long_names`.
std::vector<std::string> mtools(const std::vector<std::string>& command, bool long_names = false)
{
    // env sets the variables for this one command, so the test's own environment stays as it is.
    std::vector<std::string> argv = {"env", "HOME=/dev/null", "MTOOLSRC=/dev/null", "MTOOLS_SKIP_CHECK=0"};
    if (!long_names)
        argv.push_back("MTOOLS_NO_VFAT=1");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// dosfstools' programs live in sbin, which a test's PATH may lack.
std::string sbin_path(const std::string& program)
{
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Added last, so a program found in PATH itself wins.
    dirs += ":/usr/sbin:/sbin";
    std::stringstream s(dirs);
    std::string dir;
    while (std::getline(s, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    return std::string();
}

// The names of a directory in its own order.
std::vector<std::string> directory_order(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Left unsorted on purpose: copy_tree passes the names on in this order.
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// Copies the tree of `dir` into a formatted image, entry by entry in directory order.
bool copy_tree(const std::string& image, const std::string& dir, bool long_names, std::string& why)
{
    std::vector<std::string> copy = {"mcopy", "-s", "-i", image};
    for (const std::string& name : directory_order(dir))
        copy.push_back(dir + "/" + name);
    // Four words are the command and its options alone: an empty directory leaves nothing to copy,
    // and mcopy needs a source.
    if (copy.size() == 4)
        return true;
    copy.push_back("::/");
    const command_result r = run_command(mtools(copy, long_names));
    why = r.err;
    return r.status == 0;
}

}  // namespace

std::string image_tools_missing()
{
    // When mformat can't be found, env itself ends with a nonzero status.
    if (run_command(mtools({"mformat", "--version"})).status != 0)
        return "mtools is not installed";
    if (sbin_path("fsck.fat").empty() || sbin_path("mkfs.fat").empty())
        return "fsck.fat and mkfs.fat (dosfstools) are not installed";
    return std::string();
}

bool make_image(const std::string& image, const std::string& dir, std::string& why, unsigned megabytes, bool long_names)
{
    std::error_code ec;
    // Widened before the shift: 4096 megabytes are 2^32 bytes, which would wrap to 0 in 32 bits.
    const std::uintmax_t bytes = megabytes == 0 ? DISKETTE_BYTES : std::uintmax_t{megabytes} << 20;
    // Emptied first, so that the resized file is all zeros with nothing left of an earlier image.
    if (!write_file(image, "") || (fs::resize_file(image, bytes, ec), ec)) {
        why = "cannot make " + image;
        return false;
    }
    std::vector<std::string> format = {"mformat", "-i", image};
    // A hard disk is given as its count of 512-byte sectors: 20 megabytes are 20971520 bytes, so
    // 40960 sectors.
    if (megabytes == 0)
        format.insert(format.end(), {"-f", "1440"});
    else
        format.insert(format.end(), {"-T", std::to_string(bytes / 512)});
    format.push_back("::");
    command_result r = run_command(mtools(format));
    if (r.status != 0) {
        why = r.err;
        return false;
    }
    // One copy of the whole tree, entry by entry in directory order, as a user's copy would go.
    return copy_tree(image, dir, long_names, why);
}

bool make_fat32_image(const std::string& image, const std::string& dir, unsigned megabytes, std::string& why)
{
    std::error_code ec;
    if (!write_file(image, "") || (fs::resize_file(image, std::uintmax_t{megabytes} << 20, ec), ec)) {
        why = "cannot make " + image;
        return false;
    }
    // FAT type goes by the number of clusters, and FAT32 needs at least 65525. With one sector a
    // cluster a small disk can reach that: 34 MiB is 69632 sectors, before the FATs are taken off.
    const command_result r = run_command({sbin_path("mkfs.fat"), "-F", "32", "-s", "1", image});
    if (r.status != 0) {
        why = r.out + r.err;
        return false;
    }
    return copy_tree(image, dir, false, why);
}

bool patch_file(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    // Opened for reading as well, which keeps the rest of the file; a missing file isn't created,
    // and the result is false.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f.flush());
}

std::string long_name_spelled(std::string entry, const std::string& name)
{
    // Where the 13 UTF-16 characters of one long-name entry lie.
    const std::size_t char_at[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // For "ab", offsets 1 and 3 get the letters, 5 gets the 0, and the slots from 7 on get FF FF.
    // A name of 13 characters fills every slot and has no 0. Bytes 0, 11 to 13, 26 and 27 aren't
    // touched. `entry` must hold all 32 bytes, as the last slot ends at 31.
    for (std::size_t i = 0; i < 13; ++i) {
        // After the name one 0, then 0xFFFF padding.
        const unsigned ch = i < name.size() ? static_cast<unsigned char>(name[i]) : i == name.size() ? 0 : 0xFFFF;
        entry[char_at[i]] = static_cast<char>(ch & 0xFF);
        entry[char_at[i] + 1] = static_cast<char>(ch >> 8);
    }
    return entry;
}

file_tree read_image(const std::string& image)
{
    temp_dir out("orvan-image-read");
    command_result listed = run_command(mtools({"mdir", "-a", "-b", "-i", image, "::/"}));
    // In an empty image the pattern would match nothing, so the copy is left out and the tree is
    // empty.
    if (listed.status == 0 && !listed.out.empty())
        run_command(mtools({"mcopy", "-s", "-n", "-i", image, "::/*", out.path() + "/"}));
    // The tree is read into memory before `out` goes and takes the copied files with it.
    return read_tree(out.path());
}

std::uint64_t image_free_bytes(const std::string& image)
{
    // The listing ends "   1 456 640 bytes free".
    const command_result r = run_command(mtools({"mdir", "-a", "-i", image, "::/"}));
    const std::size_t end = r.out.rfind(" bytes free");
    if (r.status != 0 || end == std::string::npos)
        return 0;
    // Without a line end before the figure, rfind gives npos, and adding 1 wraps it to 0, the
    // start of the text.
    const std::size_t start = r.out.rfind('\n', end) + 1;
    std::uint64_t bytes = 0;
    // Only digits count, so the spaces that group them drop out: "1 456 640" gives 1456640.
    for (std::size_t i = start; i < end; ++i)
        if (r.out[i] >= '0' && r.out[i] <= '9')
            bytes = bytes * 10 + static_cast<std::uint64_t>(r.out[i] - '0');
    return bytes;
}

file_tree upper_names(const file_tree& tree)
{
    file_tree upper;
    for (const auto& [rel, content] : tree) {
        std::string name = rel;
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        // Names that differ only in case fall on one key, which keeps the contents of the one
        // later in the map's order.
        upper[name] = content;
    }
    return upper;
}

command_result mtools_command(const std::vector<std::string>& argv) { return run_command(mtools(argv)); }

std::string image_problems(const std::string& image)
{
    const std::string fsck = sbin_path("fsck.fat");
    if (fsck.empty())
        return "fsck.fat (dosfstools) is not installed";
    // With -n fsck.fat only reports and leaves the image unchanged.
    const command_result r = run_command({fsck, "-n", image});
    return r.status == 0 ? std::string() : r.out + r.err;
}

}  // namespace e2e
