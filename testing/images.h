// Diskette and disk images for tests: FAT image files made from host directories and read back as
// trees with the mtools commands, and checked with fsck.fat (dosfstools).
//
//     e2e::make_image(dir + ".img", dir);                 // a 1.44 MB diskette holding what dir holds
//     EXPECT_EQ(e2e::tree_diff(e2e::upper_names(expected), e2e::upper_names(e2e::read_image(img))), "");
//     EXPECT_EQ(e2e::image_problems(img), "");            // fsck.fat finds it clean
//
// No user's mtools settings apply (~/.mtoolsrc, MTOOLSRC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/drives.h"

namespace e2e {

// Why images cannot be made or checked here (mtools, mkfs.fat or fsck.fat missing); empty when
// they can.
std::string image_tools_missing();

// Makes a new FAT image holding the files and directories of `dir`, each directory's entries in
// that directory's order: a 1.44 MB diskette, or with `megabytes` a hard disk of that size (FAT16
// from 16 MiB on). Names get plain 8.3 entries as DOS makes them; with `long_names`, a name that
// is not in upper case, or no 8.3 name, also gets a long name as Windows gives it. False when
// mtools fails, with its words in `why`.
bool make_image(const std::string& image, const std::string& dir, std::string& why, unsigned megabytes = 0,
                bool long_names = false);

// The same as a FAT32 hard disk of `megabytes` MiB (mkfs.fat, one 512-byte sector a cluster).
bool make_fat32_image(const std::string& image, const std::string& dir, unsigned megabytes, std::string& why);

// Writes `bytes` at `offset` of a file, in place.
bool patch_file(const std::string& path, std::uint64_t offset, const std::string& bytes);

// A long-name entry (32 bytes, of a name of up to 13 characters) that spells `name` instead: its
// checksum and sequence stay, so it still belongs to the short entry after it.
std::string long_name_spelled(std::string entry, const std::string& name);

// Everything an image holds, named as mtools shows the entries: by the long name where there is
// one, else by the short name in the letter case its entry gives.
file_tree read_image(const std::string& image);

// The free bytes an image reports (mdir's figure); 0 when it reports none.
std::uint64_t image_free_bytes(const std::string& image);

// The tree with every name in upper case, as DOS reports names.
file_tree upper_names(const file_tree& tree);

// What fsck.fat -n says of an image; empty when it finds the file system clean.
std::string image_problems(const std::string& image);

// Runs one mtools command, `argv` beginning with its name ({"mattrib", "-i", image, "+h", "::/X"}),
// with plain 8.3 names for what it makes.
command_result mtools_command(const std::vector<std::string>& argv);

}  // namespace e2e
