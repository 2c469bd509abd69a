// FAT12, FAT16 and FAT32 file systems inside one host image file (a diskette, a hard disk), read
// and written here from the on-disk format alone.
//
// Reading trusts nothing of the image: every count of the boot sector is checked against the file's
// size before use, every cluster chain is walked within the cluster count and ends exactly where
// its file's size says, and a free, bad or out-of-range link makes that file or directory
// unreadable without touching the rest. Directories are read entry by entry: long-name entries,
// volume labels and deleted entries are skipped, and an entry whose short name DOS could not name
// is kept apart (its slot and its clusters stay taken) while the rest of its directory reads on.
//
// Writing keeps every file whole across a power cut after any single write: a new content goes
// into clusters that are free in the FAT, then its chain into every FAT copy, then (after a sync)
// the directory entry in one 32-byte write, then (after another sync) the old chain is freed. What
// a cut can leave is lost clusters, a stale free-cluster summary or FAT copies that differ, which
// a disk check mends; never an entry into free clusters, a cross-link or a wrong size. Bytes go
// out with pwrite in blocks of at most 32 KiB, and memory stays small whatever a file's size. Free
// space is counted from the FAT; FSInfo is marked unknown while an update runs and set right at
// its end.
//
// The layer takes no locks: a caller that updates an image holds it against other updaters (the
// volume's descriptor is there for that) from the writer's start to its commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Results. Every failure leaves a line for the user in fat_state.message.
constexpr int FAT_OK = 0;
constexpr int FAT_BAD_NAME = 1;         // a name DOS cannot create
constexpr int FAT_EXISTS = 2;           // the name is taken
constexpr int FAT_FULL = 3;             // no free cluster
constexpr int FAT_DIRECTORY_FULL = 4;   // no free slot in a fixed root directory
constexpr int FAT_WRITE_PROTECTED = 5;  // the image cannot be written
constexpr int FAT_NO_IMAGE = 6;         // the file is missing or cannot be opened
constexpr int FAT_BAD_IMAGE = 7;        // not a FAT file system, or a damaged part of one
constexpr int FAT_HOST_ERROR = 8;       // a read or write of the host file failed (errno kept)

struct fat_state_t {
    // What went wrong in the last failed call, printable ASCII.
    std::string message;
    // The host errno of the last FAT_HOST_ERROR.
    int host_errno = 0;
};
extern fat_state_t fat_state;
void fat_reset();

// The file system's layout as its boot sector gives it, checked.
struct fat_geometry {
    int fat_bits = 0;  // 12, 16 or 32, from the cluster count
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t root_entries = 0;  // FAT12/16: the fixed root's slots
    std::uint32_t total_sectors = 0;
    std::uint32_t sectors_per_fat = 0;
    std::uint32_t cluster_count = 0;  // data clusters, numbered 2 to cluster_count + 1
    std::uint8_t media = 0;
    std::uint32_t root_cluster = 0;   // FAT32: the root directory's first cluster
    std::uint32_t fsinfo_sector = 0;  // FAT32: 0 when there is none
    int active_fat = -1;              // FAT32 with mirroring off: the one FAT in use; else -1

    std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
    std::uint64_t fat_offset(std::uint32_t copy) const;
    std::uint64_t fat_bytes() const { return static_cast<std::uint64_t>(sectors_per_fat) * bytes_per_sector; }
    std::uint64_t root_offset() const;  // FAT12/16
    std::uint64_t data_offset() const;
    std::uint64_t cluster_offset(std::uint32_t cluster) const;
};

// Checks the first sector of a file (`size` bytes of it at `sector`): the 55 AA mark, a jump, a
// parameter block with sane values whose FATs and root fit before the data and whose FAT covers
// its clusters, and a file of `file_size` bytes that holds the whole file system. FAT_BAD_IMAGE
// with the reason in `why` otherwise.
int fat_parse_boot_sector(const unsigned char* sector, std::size_t size, std::uint64_t file_size, fat_geometry& out,
                          std::string& why);

// DOS device names: no file has one, and none is made.
bool fat_is_device_name(const std::string& name);
// The DOS name of an 11-byte short name ("README  TXT" is "README.TXT", "O RVAN  XYZ" is
// "O RVAN.XYZ"), a first byte 0x05 read as 0xE5; empty when DOS could not name it (a character DOS
// refuses, lower case, a blank first character, a device name).
std::string fat_short_name(const unsigned char raw[11]);
// The 11-byte form of a name DOS can create: a base of 1 to 8 and an extension of up to 3 of the
// characters DOS takes, no blanks, upper case (ASCII letters are raised here), no device name.
bool fat_pack_name(const std::string& name, unsigned char raw[11]);

// Attribute bits of a directory entry.
constexpr std::uint8_t FAT_ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t FAT_ATTR_HIDDEN = 0x02;
constexpr std::uint8_t FAT_ATTR_SYSTEM = 0x04;
constexpr std::uint8_t FAT_ATTR_LABEL = 0x08;
constexpr std::uint8_t FAT_ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t FAT_ATTR_ARCHIVE = 0x20;

// A directory: 0 for the root, else its first cluster.
using fat_dir = std::uint32_t;
constexpr fat_dir FAT_ROOT = 0;

// One live entry of a directory: a file or a subdirectory.
struct fat_entry {
    std::string name;  // as fat_short_name gives it; empty when DOS could not name it
    std::uint8_t attributes = 0;
    std::uint32_t first_cluster = 0;
    std::uint32_t size = 0;
    std::uint64_t offset = 0;  // of its 32 bytes in the image

    bool directory() const { return (attributes & FAT_ATTR_DIRECTORY) != 0; }
    bool read_only() const { return (attributes & FAT_ATTR_READ_ONLY) != 0; }
    bool hidden() const { return (attributes & FAT_ATTR_HIDDEN) != 0; }
    bool system() const { return (attributes & FAT_ATTR_SYSTEM) != 0; }
    // The directory it stands for, when it is one.
    fat_dir as_dir() const { return first_cluster; }
};

class fat_volume;

// An open file of the image, for reading. Its chain was walked whole when it was opened.
class fat_reader {
public:
    // Bytes read, 0 at the end, -1 when the image cannot be read (errno set).
    long read(void* buffer, std::size_t count);
    // The new position from SEEK_SET, SEEK_CUR or SEEK_END; -1 for a position before the start.
    long seek(long offset, int whence);
    std::uint32_t size() const { return size_; }

private:
    friend class fat_volume;
    friend class fat_writer;
    fat_reader(std::shared_ptr<fat_volume> volume, std::uint32_t first, std::uint32_t size)
        : volume_(std::move(volume)), first_(first), size_(size)
    {
    }
    std::shared_ptr<fat_volume> volume_;
    std::uint32_t first_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
    std::uint32_t at_index_ = 0;  // the cluster of the chain at_cluster_ is, counted from 0
    std::uint32_t at_cluster_ = 0;
};

// A new content for one file: a new file, or one that replaces an entry (starting empty or as a
// copy of the entry's bytes). Nothing of it is linked before commit; destroyed without a commit,
// it leaves the image as it was.
class fat_writer {
public:
    ~fat_writer();
    fat_writer(const fat_writer&) = delete;
    fat_writer& operator=(const fat_writer&) = delete;

    // As for a host file: bytes moved, -1 with errno set (ENOSPC when the image is full).
    long read(void* buffer, std::size_t count);
    long write(const void* buffer, std::size_t count);
    long seek(long offset, int whence);
    // Links the content in place of the old one and syncs the image. FAT_OK, or a failure that
    // leaves the old file (or no file) as it was.
    int commit();

private:
    friend class fat_volume;
    fat_writer(std::shared_ptr<fat_volume> volume, fat_dir dir, const unsigned char name[11], const fat_entry* old,
               std::unique_ptr<fat_reader> old_content);
    // Grows the new chain to hold `bytes` bytes; false (errno ENOSPC) when the image is full.
    bool reserve(std::uint64_t bytes);
    // The image offset of byte `at` of the new content, and how many bytes from there (of the
    // `want` asked for) lie in consecutive clusters.
    std::uint64_t place(std::uint64_t at, std::uint64_t want, std::uint64_t& run);
    long put(const unsigned char* bytes, std::size_t count, std::uint64_t at);
    // Copies the old content (or zeros past its end) into the new chain up to `until`.
    bool build_to(std::uint64_t until);
    void abandon();

    std::shared_ptr<fat_volume> volume_;
    fat_dir dir_;
    unsigned char name_[11];
    bool replaces_;
    fat_entry old_;
    std::unique_ptr<fat_reader> old_content_;
    std::uint64_t size_ = 0;      // of the new content
    std::uint64_t built_ = 0;     // bytes of it already in the new chain, from its start
    std::uint64_t position_ = 0;  // where the next read or write goes
    std::uint32_t first_ = 0;     // the new chain
    std::uint32_t last_ = 0;
    std::uint32_t clusters_ = 0;
    std::uint32_t cursor_index_ = 0;  // a place on the new chain, for the next lookup
    std::uint32_t cursor_cluster_ = 0;
    bool done_ = false;
    std::vector<unsigned char> buffer_;
};

class fat_volume : public std::enable_shared_from_this<fat_volume> {
public:
    // Opens and checks the image. With `for_writing` it is opened for writing where it can be; a
    // file without any write permission bit, or one that cannot be opened for writing, is
    // write-protected (writable() false), as a diskette with its tab set.
    static int open(const std::string& path, bool for_writing, std::shared_ptr<fat_volume>& out);
    ~fat_volume();
    fat_volume(const fat_volume&) = delete;
    fat_volume& operator=(const fat_volume&) = delete;

    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    const fat_geometry& geometry() const { return g_; }

    // The live entries of a directory in directory order: files and subdirectories, those DOS
    // could not name among them with an empty name; "." and ".." left out.
    int list(fat_dir dir, std::vector<fat_entry>& out);
    // Free clusters, counted from the FAT.
    int free_clusters(std::uint32_t& out);
    // Opens a file entry for reading: FAT_BAD_IMAGE when its chain is broken or does not match its size.
    int open_file(const fat_entry& file, std::unique_ptr<fat_reader>& out);
    // A new content for `name` in `dir`, replacing `old` when given (a copy of its bytes with
    // `keep`). FAT_WRITE_PROTECTED, FAT_BAD_NAME, or FAT_BAD_IMAGE when the old file is unreadable.
    int open_writer(fat_dir dir, const std::string& name, const fat_entry* old, bool keep,
                    std::unique_ptr<fat_writer>& out);
    // Makes the directory `name` in `dir`; `made` gets it.
    int make_directory(fat_dir dir, const std::string& name, fat_dir& made);

private:
    friend class fat_reader;
    friend class fat_writer;
    struct fat_page {
        std::vector<unsigned char> bytes;
        bool dirty = false;
    };

    fat_volume() = default;
    int fail(int result, const std::string& what);
    int host_failed(const std::string& what);

    // FAT entries through the page cache of the FAT in use.
    bool fat_get(std::uint32_t cluster, std::uint32_t& value);
    bool fat_set(std::uint32_t cluster, std::uint32_t value);
    fat_page* page(std::uint32_t index);
    // Writes the changed pages into every FAT copy, the first copy first.
    bool flush_fat();
    bool pwrite_all(const void* bytes, std::size_t count, std::uint64_t at);
    bool sync();
    // The next link of a chain: FAT_OK with `next` a cluster, or 0 at its end; FAT_BAD_IMAGE for a
    // free, bad, reserved or out-of-range link.
    int link(std::uint32_t cluster, std::uint32_t& next);
    // Walks a chain whole: exactly `clusters` long when `clusters` is given, else at most `limit`.
    int walk(std::uint32_t first, std::uint32_t clusters, std::uint32_t limit, std::uint32_t& count);
    // A free cluster, marked as the end of a chain and linked after `after` (0: none).
    bool allocate(std::uint32_t after, std::uint32_t& made);
    int count_free();
    // The raw 32-byte slots of a directory and where each lies.
    int slots(fat_dir dir, std::vector<unsigned char>& bytes, std::vector<std::uint64_t>& offsets);
    // Where a new entry goes in `dir`: a free slot, or a new cluster added to the directory.
    int new_slot(fat_dir dir, std::uint64_t& at);
    bool write_entry(std::uint64_t at, const unsigned char entry[32]);
    // FSInfo: marked unknown before the first FAT change of an update, set right at its end.
    bool fsinfo_unknown();
    bool fsinfo_right();
    // An update begins: the free clusters counted, and a stale FSInfo count set right.
    int begin_update();
    // The first steps of a new entry named `name` in `dir` (`what` names it in the failure): the
    // image writable, a name DOS can create (`raw`), the directory read anew, and in `found` the
    // entry that has that name now, null when none has.
    int start_entry(fat_dir dir, const std::string& name, const char* what, unsigned char raw[11],
                    std::vector<fat_entry>& entries, const fat_entry*& found);
    // Forgets what was read and changed of the FAT: another program may have changed the image
    // since, or a failed update leaves nothing of its own.
    void forget_changes();

    int fd_ = -1;
    bool writable_ = false;
    fat_geometry g_;
    std::string label_;
    std::vector<std::unique_ptr<fat_page>> pages_;  // by page index; null when not read
    std::size_t pages_held_ = 0;
    bool fat_written_ = false;  // changed FAT bytes reached the image in this update
    bool fsinfo_marked_ = false;
    long free_ = -1;          // free clusters, once counted in this update
    std::uint32_t hint_ = 2;  // where the search for a free cluster starts
};

// Makes a new 1.44 MB diskette image (FAT12) at `path` with the volume serial `serial`; an
// existing file is never overwritten (FAT_EXISTS). The file gets its name only once it is whole.
int fat_format_diskette(const std::string& path, std::uint32_t serial);
// A volume serial of its own for a new diskette, as DOS gives one.
std::uint32_t fat_new_serial();
