// Fake drives for the installer's tests: directories that stand for diskettes and a hard disk,
// filled from trees of made-up files and read back as trees to compare.
//
//     e2e::fake_drives drives;                      // <base>/<disk name>, <base>/drive-a
//     const std::string hd = drives.disk("hd");
//     drives.fill(drives.disk("startup"), e2e::made_up_tree({{"orvan.dir/orvan.exe", 5000}}));
//     drives.insert(drives.disk("startup"));         // drive A now holds the Startup Diskette
//     EXPECT_EQ(e2e::tree_diff(expected, e2e::read_tree(hd)), "");
//
// The layout is the one scripts/make-demo-diskettes.sh makes for a user.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/files.h"

namespace e2e {

// A directory tree as relative paths ("orvan.dir/orvan.exe") and their contents; a directory
// maps to nullopt, a symlink to "symlink -> " and its target, a FIFO or device to SPECIAL_FILE.
using file_tree = std::map<std::string, std::optional<std::string>>;
inline const std::string SPECIAL_FILE = "(neither a file nor a directory)";

file_tree read_tree(const std::string& root);
// Makes the directories and files of `tree` under root (which is made too).
void write_tree(const std::string& root, const file_tree& tree);
// Every difference between two trees, one line each; empty when they are equal.
std::string tree_diff(const file_tree& expected, const file_tree& actual);

// Made-up file contents of a given size, different per name, holding the bytes a text-mode copy
// would damage (NUL, CR, LF, Ctrl-Z).
std::string made_up(const std::string& name, std::size_t size);
// A tree of made-up files (made up from their names) of the given sizes, with the directories
// above them.
file_tree made_up_tree(const std::vector<std::pair<std::string, std::size_t>>& files);

// Points the symlink `link` at a diskette directory in one step, as a user swaps diskettes.
void insert_diskette(const std::string& link, const std::string& diskette_dir);

// Disks as directories under a temporary directory of their own, and drive A as a symlink that
// is switched to the diskette in the drive.
class fake_drives {
public:
    fake_drives();

    const std::string& base() const { return dir_.path(); }
    // The directory of the disk `name`, made when missing.
    std::string disk(const std::string& name) const;
    std::string drive_a() const { return dir_.file("drive-a"); }
    void insert(const std::string& diskette_dir) const { insert_diskette(drive_a(), diskette_dir); }
    // Empties a disk's directory, keeping the directory itself (it may be a mount point), and
    // writes `tree` into it.
    static void fill(const std::string& disk_dir, const file_tree& tree);

private:
    temp_dir dir_;
};

}  // namespace e2e
