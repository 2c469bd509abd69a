// Diskette and hard-disk images: a FAT file system inside one host file, read and written through
// the mtools commands. Every operation takes the image's host path and a path inside the image, and
// opens, checks and closes the image itself, so that swapping the file between two calls is a
// diskette change.
//
// Paths inside an image are 8.3 components separated by "\" or "/" ("ORVAN.DIR\PLAIN.PRT"; "" or
// "\" is the root), matched without regard to case. A component that is not a plain 8.3 name of
// printable ASCII, or that holds a wildcard character, names nothing: such names never reach
// mtools, and entries of the image that carry them are left out of every listing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results. Every failure leaves a line for the user in mtools_state.message.
constexpr int MTOOLS_OK = 0;
constexpr int MTOOLS_NOT_FOUND = 1;        // no such file or directory in the image
constexpr int MTOOLS_BAD_NAME = 2;         // a name that cannot be created: not 8.3, or a DOS device
constexpr int MTOOLS_EXISTS = 3;           // the name is taken (making a directory)
constexpr int MTOOLS_IS_DIRECTORY = 4;     // a file was asked for and a directory found
constexpr int MTOOLS_NOT_DIRECTORY = 5;    // a directory was asked for and a file found
constexpr int MTOOLS_READ_ONLY = 6;        // a read-only file: DOS neither replaces nor deletes it
constexpr int MTOOLS_WRITE_PROTECTED = 7;  // the image file cannot be written
constexpr int MTOOLS_FULL = 8;             // no free cluster, or no free slot in the root directory
constexpr int MTOOLS_NO_IMAGE = 9;         // the image file is missing or cannot be opened
constexpr int MTOOLS_BAD_IMAGE = 10;       // not a FAT file system, truncated or corrupt
constexpr int MTOOLS_NO_TOOLS = 11;        // mtools is not installed
constexpr int MTOOLS_TIMEOUT = 12;         // a command did not finish within the time limit
constexpr int MTOOLS_FAILED = 13;          // anything else: a command's own error, a host error

// The commands the module runs, in the order of mtools_state.tool.
enum mtools_tool : int {
    MTOOL_MDIR,
    MTOOL_MCOPY,
    MTOOL_MMD,
    MTOOL_MDEL,
    MTOOL_MATTRIB,
    MTOOL_MSHOWFAT,
    MTOOL_MFORMAT,
    MTOOL_COUNT
};

struct mtools_state_t {
    // Absolute path of each command, found by mtools_find_tools; empty when missing.
    std::array<std::string, MTOOL_COUNT> tool;
    // How long one command may run before it is killed.
    int time_limit_ms = 30000;
    // What went wrong in the last failed call.
    std::string message;
};
extern mtools_state_t mtools_state;
void mtools_reset();

// Looks the commands up in the directories of `path` (a PATH value; relative entries are skipped,
// so a diskette in the current directory cannot supply them). MTOOLS_NO_TOOLS when any is missing,
// with the message naming them.
int mtools_find_tools(const char* path);

// The file system's layout as its boot sector gives it.
struct mtools_geometry {
    int fat_bits = 0;  // 12, 16 or 32
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t root_entries = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t sectors_per_fat = 0;
    std::uint32_t cluster_count = 0;
    std::uint8_t media = 0;
};

// Checks the first sector of a file (at most `size` bytes of it at `sector`) for a plausible FAT boot
// sector: the 55 AA mark, a jump, a parameter block with sane values whose FAT fits its clusters,
// and a file of `file_size` bytes long enough to hold the whole file system. MTOOLS_BAD_IMAGE with
// the reason in `why` otherwise.
int mtools_parse_boot_sector(const unsigned char* sector, std::size_t size, std::uint64_t file_size,
                             mtools_geometry& out, std::string& why);
// The same for an image file, read here without mtools.
int mtools_probe(const std::string& image, mtools_geometry& out);
// The check every writing operation makes first: MTOOLS_WRITE_PROTECTED when the image file
// cannot be written (no write permission bit, a read-only file system), as a write-protected
// diskette.
int mtools_probe_writable(const std::string& image);

struct mtools_entry {
    std::string name;       // 8.3 short name, upper case: "PLAIN.PRT", "README"
    std::string long_name;  // the long (VFAT) name in UTF-8, control characters as "?"; empty when none
    bool directory = false;
    bool hidden = false;
    bool system = false;
    bool read_only = false;
    std::uint64_t size = 0;
};

// One directory of the image in directory order, "." and ".." left out.
int mtools_list(const std::string& image, const std::string& dir, std::vector<mtools_entry>& out);
// The entry a path names; the root is a directory with an empty name.
int mtools_stat(const std::string& image, const std::string& path, mtools_entry& out);
// The short names of the normal files (neither directory, hidden nor system) of a directory that
// match a DOS wildcard pattern ("*.PRT", "??XLAT.EXE"), in directory order.
int mtools_find_files(const std::string& image, const std::string& dir, const std::string& pattern,
                      std::vector<std::string>& names);

// Writes the bytes of a file at the descriptor's position in `out_fd`; `size` gets their count.
// The file's cluster chain is checked first: a chain that loops or does not match the file's size
// is MTOOLS_BAD_IMAGE, and so is a copy that delivers another number of bytes than the size.
int mtools_read(const std::string& image, const std::string& path, int out_fd, std::uint64_t& size);
// Stores the whole of the regular file open on `in_fd` under `path`, replacing a file of that name.
// With too little room the file is not there afterwards (nor the file it was to replace).
int mtools_write(const std::string& image, const std::string& path, int in_fd);
int mtools_make_directory(const std::string& image, const std::string& path);
int mtools_remove(const std::string& image, const std::string& path);

// Free space as DOS reports it. Free bytes = available clusters x sectors per cluster x bytes per
// sector.
struct mtools_free {
    std::uint64_t available_clusters = 0;
    std::uint64_t sectors_per_cluster = 0;
    std::uint64_t bytes_per_sector = 0;
    std::uint64_t total_clusters = 0;
};
int mtools_disk_free(const std::string& image, mtools_free& out);

// New images; an existing file is never overwritten (MTOOLS_EXISTS). A 1.44 MB diskette (FAT12),
// and a hard disk of `megabytes` MiB (FAT12 or FAT16 as mformat chooses for the size; 32 MB gives
// FAT16) with `sectors_per_cluster` (0: mformat's choice).
int mtools_format_diskette(const std::string& image);
int mtools_format_hard_disk(const std::string& image, unsigned megabytes, unsigned sectors_per_cluster);

// A component mtools may be given: a plain 8.3 name of printable ASCII without wildcards.
bool mtools_name_ok(const std::string& name);

// The parsers of mtools' output, for the operations above and for tests and fuzzing. Each takes a
// command's whole standard output.
struct mtools_listed {
    std::string shown;    // the name as mtools shows it: the long name, else the short one in its case
    bool usable = false;  // a short name that mtools_name_ok takes (never "." or "..")
    mtools_entry entry;
};
// `mdir -a -f` of `dir_arg` ("::/", "::/ORVAN.DIR"): the entries in order, "." and ".." included.
// MTOOLS_NOT_DIRECTORY when mdir listed a file instead, MTOOLS_BAD_IMAGE when the text is not a
// listing whose lines match its own count.
int mtools_parse_listing(const std::string& text, const std::string& dir_arg, std::vector<mtools_listed>& out,
                         std::string& why);
// `mattrib` of every entry of the same directory: sets the flags of each listed entry, in order.
int mtools_parse_attributes(const std::string& text, std::vector<mtools_listed>& listed, std::string& why);
// The "bytes free" figure at the end of an `mdir` listing.
bool mtools_parse_free_bytes(const std::string& text, std::uint64_t& bytes);
// The clusters `mshowfat` gives for one file; false when they overlap or cannot be read.
bool mtools_parse_chain(const std::string& text, std::uint64_t& clusters);
