// The FAT layer, from the on-disk format: boot sectors checked against the file, chains walked
// within bounds, directories read entry by entry, the FAT through a page cache, and writes in the
// order that leaves every file old or new after a power cut (fat.h says the order).
#include "fat/fat.h"

#include "host/io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

fat_state_t fat_state;

// Puts every field back to its default, so an earlier message or host error does not show through.
void fat_reset() { fat_state = fat_state_t(); }

namespace {

constexpr std::size_t ENTRY_BYTES = 32;
// The most one read or write of the image moves.
constexpr std::size_t IO_MAX = 32768;
// The FAT is read and written in pages of this many bytes; at most PAGES_HELD of them are kept.
constexpr std::uint32_t PAGE_BYTES = 4096;
// 512 pages of 4096 bytes make 2 MiB at most; a FAT12 or FAT16 table fits whole, a large FAT32 one
// does not.
constexpr std::size_t PAGES_HELD = 512;
// A directory holds at most this many entries, as DOS has it: a longer chain loops.
constexpr std::uint64_t DIRECTORY_ENTRIES_MAX = 65536;
// Offset in the FSInfo sector of the free cluster count; the next-free hint follows it at 492, and
// both are read and written together as 8 bytes.
constexpr std::uint32_t FSINFO_FREE = 488;
// 2880 sectors of 512 bytes.
constexpr std::uint64_t DISKETTE_BYTES = 1474560;

// Compared with the part of a name before its dot, and only in capitals.
const char* const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                    "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const unsigned char* p)
{
    // Each byte is widened before its shift, so that the top one does not shift into the sign of
    // an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(unsigned char* p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Zero needs its own test, because 0 & (0 - 1) is 0 as well.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Text from an image or a path, fit for a message: printable ASCII only.
std::string printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (out.size() >= 200) {
            out += "...";
            break;
        }
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// A character DOS takes in a short name (the blank aside, which only lies inside one).
bool name_char_ok(unsigned char c)
{
    if (c >= 0x80)
        return true;  // the code page's own letters and signs
    // Small letters are refused because entries hold capitals; fat_pack_name raises them before it
    // asks.
    if (c <= 0x20 || c == 0x7F || (c >= 'a' && c <= 'z'))
        return false;
    // strchr would also find the text's closing NUL, but a zero byte was already refused above.
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// The DOS date and time of now, as directory entries hold them.
void dos_now(std::uint16_t& date, std::uint16_t& time)
{
    std::time_t t = std::time(nullptr);
    struct tm local;
    // The year field counts from 1980 and tm_year from 1900, so anything under 80 cannot be
    // stored.
    if (!::localtime_r(&t, &local) || local.tm_year < 80) {
        date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
        time = 0;
        return;
    }
    date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are kept in steps of two: 13:45:31 becomes 13 * 2048 + 45 * 32 + 15 = 28079, which
    // reads back as 13:45:30.
    time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// A directory entry as DOS makes it.
void make_entry(unsigned char e[32], const unsigned char name[11], std::uint8_t attributes, std::uint32_t cluster,
                std::uint32_t size, int fat_bits)
{
    // e is only a pointer here, so sizeof e would not give the entry's 32 bytes.
    std::memset(e, 0, ENTRY_BYTES);
    std::memcpy(e, name, 11);
    e[11] = attributes;
    std::uint16_t date;
    std::uint16_t time;
    dos_now(date, time);
    put16(e + 14, time);
    put16(e + 16, date);
    put16(e + 18, date);
    // A FAT32 cluster number is split: its high half goes here and its low half to offset 26. The
    // smaller FATs need only the low half.
    put16(e + 20, fat_bits == 32 ? cluster >> 16 : 0);
    put16(e + 22, time);
    put16(e + 24, date);
    put16(e + 26, cluster & 0xFFFF);
    put32(e + 28, size);
}

// Where a seek of a reader or a writer goes: -1 (EINVAL) before the start or past what a FAT file
// can hold.
long seek_target(std::uint64_t position, std::uint64_t size, long offset, int whence)
{
    // Any whence other than SEEK_CUR and SEEK_END counts from the start. With size 100, SEEK_END
    // and -10 give 90. A target past the size is allowed: a reader then reads 0 bytes, and a
    // writer fills the gap when it next writes.
    const long base = whence == SEEK_CUR   ? static_cast<long>(position)
                      : whence == SEEK_END ? static_cast<long>(size)
                                           : 0;
    const long to = base + offset;
    if (to < 0 || to > static_cast<long>(UINT32_MAX)) {
        errno = EINVAL;
        return -1;
    }
    return to;
}

}  // namespace

// ---- Layout ----

std::uint64_t fat_geometry::fat_offset(std::uint32_t copy) const
{
    // Widened to 64 bits before multiplying, as a large FAT32 layout passes 4 GiB. On a 1.44 MB
    // diskette copy 1 starts at (1 + 1 * 9) * 512 = 5120.
    return (static_cast<std::uint64_t>(reserved_sectors) + static_cast<std::uint64_t>(copy) * sectors_per_fat) *
           bytes_per_sector;
}

// Copies count from 0, so the copy numbered fat_count would start just where the last one ends.
// For the diskette that is 19 * 512 = 9728.
std::uint64_t fat_geometry::root_offset() const { return fat_offset(fat_count); }

std::uint64_t fat_geometry::data_offset() const
{
    // The root directory is rounded up to whole sectors. The diskette's 224 entries take 7168
    // bytes, exactly 14 sectors, so its data starts at 16896. On FAT32 root_entries is 0 and the
    // data follows the FATs directly.
    return root_offset() + (static_cast<std::uint64_t>(root_entries) * ENTRY_BYTES + bytes_per_sector - 1) /
                               bytes_per_sector * bytes_per_sector;
}

std::uint64_t fat_geometry::cluster_offset(std::uint32_t cluster) const
{
    // Clusters are numbered from 2. The caller must have checked the number, as 0 or 1 would wrap
    // round to a huge offset. Cluster 3 of the diskette lies at 16896 + 512 = 17408.
    return data_offset() + static_cast<std::uint64_t>(cluster - 2) * cluster_bytes();
}

int fat_parse_boot_sector(const unsigned char* s, std::size_t size, std::uint64_t file_size, fat_geometry& g,
                          std::string& why)
{
    // The FAT32 fields are set only in the last block, so the other types rely on the defaults
    // from here. On failure g is left partly filled and must not be used.
    g = fat_geometry();
    auto bad = [&](const char* reason) {
        why = reason;
        return FAT_BAD_IMAGE;
    };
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
    // A 16-bit total of 0 says that the count is in the 32-bit field, which larger disks need.
    g.total_sectors = le16(s + 19) != 0 ? le16(s + 19) : le32(s + 32);
    g.media = s[21];
    const std::uint32_t fat16_size = le16(s + 22);
    // fat16_size is kept apart because the check of the FAT type below needs to know which field
    // gave the size.
    g.sectors_per_fat = fat16_size != 0 ? fat16_size : le32(s + 36);
    // This check and the next also keep the divisions further down from dividing by zero.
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
    const std::uint64_t root_sectors =
        (static_cast<std::uint64_t>(g.root_entries) * ENTRY_BYTES + g.bytes_per_sector - 1) / g.bytes_per_sector;
    const std::uint64_t data_start =
        g.reserved_sectors + static_cast<std::uint64_t>(g.fat_count) * g.sectors_per_fat + root_sectors;
    // Once this has passed, the subtraction below cannot wrap.
    if (data_start >= g.total_sectors)
        return bad("the FATs and root directory fill the whole disk");
    // Sectors at the end that do not fill a cluster are dropped. The diskette has 1 + 2 * 9 + 14 =
    // 33 sectors before its data, which leaves 2847 clusters.
    const std::uint64_t clusters = (g.total_sectors - data_start) / g.sectors_per_cluster;
    if (clusters == 0)
        return bad("no data cluster");
    // The highest cluster number is the count plus 1, so this limit keeps it at 0x0FFFFFF5, below
    // the marks for bad clusters and chain ends.
    if (clusters > 0x0FFFFFF4)
        return bad("more clusters than a FAT can number");
    g.cluster_count = static_cast<std::uint32_t>(clusters);
    // The number of clusters alone decides the type; the type text in the boot sector is not
    // looked at. The diskette's 2847 make it FAT12.
    g.fat_bits = g.cluster_count < 4085 ? 12 : g.cluster_count < 65525 ? 16 : 32;
    // A FAT32 root is a cluster chain, so it has no fixed entries and no 16-bit FAT size. FAT12
    // and FAT16 need a fixed root area.
    if (g.fat_bits == 32 ? (g.root_entries != 0 || fat16_size != 0) : g.root_entries == 0)
        return bad("the root directory does not fit the FAT type");
    // The first two FAT entries belong to no cluster, hence the + 2. The diskette needs 2849 * 12
    // = 34188 bits and its 9 sectors hold 36864.
    const std::uint64_t fat_bits_needed = (static_cast<std::uint64_t>(g.cluster_count) + 2) * g.fat_bits;
    if (static_cast<std::uint64_t>(g.sectors_per_fat) * g.bytes_per_sector * 8 < fat_bits_needed)
        return bad("the FAT is too small for the clusters");
    // A file longer than its file system is accepted; the rest is not used.
    if (file_size < static_cast<std::uint64_t>(g.total_sectors) * g.bytes_per_sector)
        return bad("the image file is shorter than its file system (truncated)");
    if (g.fat_bits == 32) {
        g.root_cluster = le32(s + 44);
        if (g.root_cluster < 2 || g.root_cluster > g.cluster_count + 1)
            return bad("the root directory's cluster is out of range");
        // Bit 7 turns mirroring off, and the low four bits then name the one FAT copy that counts.
        const std::uint32_t flags = le16(s + 40);
        if (flags & 0x80) {
            g.active_fat = static_cast<int>(flags & 0x0F);
            if (static_cast<std::uint32_t>(g.active_fat) >= g.fat_count)
                return bad("the FAT in use is not there");
        }
        const std::uint32_t fsinfo = le16(s + 48);
        // A sector number outside the reserved area is taken as no FSInfo; open also checks the
        // sector's marks before it is used.
        g.fsinfo_sector = fsinfo > 0 && fsinfo < g.reserved_sectors ? fsinfo : 0;
    }
    return FAT_OK;
}

// ---- Names ----

bool fat_is_device_name(const std::string& name)
{
    // Without a dot, find gives npos and the whole name is compared. CON.TXT is a device just as
    // CON is. Callers pass capitals, as the comparison heeds case.
    const std::string base = name.substr(0, name.find('.'));
    for (const char* d : DEVICE_NAMES)
        if (base == d)
            return true;
    return false;
}

// Turns the 11 bytes of an entry into NAME.EXT, or into an empty text if they make no usable name.
// list keeps such an entry with its empty name, which no packed name can match.
std::string fat_short_name(const unsigned char raw[11])
{
    unsigned char n[11];
    std::memcpy(n, raw, 11);
    // A first byte of E5 would mark the entry as deleted, so a name that really starts with it is
    // stored with 05.
    if (n[0] == 0x05)
        n[0] = 0xE5;
    if (n[0] == ' ')
        return std::string();
    // Blanks pad each part at its end; one inside a part is a character like any other.
    std::size_t base_end = 8;
    // This needs no lower bound: the first byte is known not to be blank, so the loop stops there
    // at the latest.
    while (n[base_end - 1] == ' ')
        --base_end;
    std::size_t ext_end = 11;
    while (ext_end > 8 && n[ext_end - 1] == ' ')
        --ext_end;
    std::string name;
    for (std::size_t i = 0; i < ext_end; ++i) {
        // Skips the padding between base and extension. "AB      C  " has base_end 2 and ext_end
        // 9: bytes 0 and 1 give AB, 2 to 7 are passed over, and byte 8 adds .C.
        if (i >= base_end && i < 8)
            continue;
        if (n[i] != ' ' && !name_char_ok(n[i]))
            return std::string();
        // Reached only when the extension is not blank, so a bare name gets no dot at its end.
        if (i == 8)
            name += '.';
        name += static_cast<char>(n[i]);
    }
    return fat_is_device_name(name) ? std::string() : name;
}

// The reverse of fat_short_name for a name somebody gave. raw is overwritten even when the name is
// refused. A closing dot with nothing after it is accepted and packs like the name without it.
bool fat_pack_name(const std::string& given, unsigned char raw[11])
{
    std::memset(raw, ' ', 11);
    const std::size_t dot = given.find('.');
    const std::string base = given.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : given.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    std::string upper = given;
    // Only the ASCII letters are raised; bytes from 0x80 up stay as given, since their meaning
    // depends on the code page.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (fat_is_device_name(upper))
        return false;
    // i counts the characters without the dot. For "ab.txt" i = 2 is the first of the extension:
    // it reads upper[3], one on because of the dot, and stores it at raw[8 + 2 - 2] = raw[8].
    for (std::size_t i = 0; i < base.size() + ext.size(); ++i) {
        const bool in_base = i < base.size();
        const auto c = static_cast<unsigned char>(upper[in_base ? i : i + 1]);
        // A blank is refused here, although fat_short_name accepts one inside a name it reads.
        if (!name_char_ok(c))
            return false;
        raw[in_base ? i : 8 + i - base.size()] = c;
    }
    if (raw[0] == 0xE5)
        raw[0] = 0x05;  // a first byte E5 would mark the entry deleted
    return true;
}

// ---- The volume ----

fat_volume::~fat_volume()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Hands the result back so that a caller can record the message and return in one statement. It
// does not touch host_errno.
int fat_volume::fail(int result, const std::string& what)
{
    fat_state.message = label_ + ": " + what;
    return result;
}

int fat_volume::host_failed(const std::string& what)
{
    // Call this before anything else can change errno. The value is saved first and put back at
    // the end, as building the text may alter it.
    fat_state.host_errno = errno;
    fat_state.message = label_ + ": " + what + ": " + std::strerror(errno);
    errno = fat_state.host_errno;
    return FAT_HOST_ERROR;
}

int fat_volume::open(const std::string& path, bool for_writing, std::shared_ptr<fat_volume>& out)
{
    // out is filled only at the very end, so a failed open leaves it empty and the half-made
    // volume closes its descriptor by itself.
    out.reset();
    std::shared_ptr<fat_volume> v(new fat_volume());
    v->label_ = printable(path);
    if (path.empty()) {
        fat_state.message = "no image file named";
        return FAT_NO_IMAGE;
    }
    // Non-blocking, so that a FIFO in an image's place cannot hold the run; fstat then says what
    // was really opened.
    int fd = -1;
    bool refused = false;
    if (for_writing) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // Refused for a reason other than a missing file, the image is opened for reading instead
        // and counts as write-protected. A missing file keeps its errno for the message below.
        refused = fd < 0 && errno != ENOENT;
    }
    if (!for_writing || refused)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fat_state.message = v->label_ + ": " + std::strerror(errno);
        return FAT_NO_IMAGE;
    }
    v->fd_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return v->fail(FAT_BAD_IMAGE, "not a regular file");
    // A file that nobody may write is a diskette with its write-protect tab set, even for root.
    v->writable_ = for_writing && !refused && (st.st_mode & 0222) != 0;
    // 4096 is the largest sector the parser accepts. A shorter file gives fewer bytes, and below
    // 512 the parser turns it down.
    unsigned char sector[4096];
    ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    if (got < 0)
        return v->host_failed("cannot be read");
    std::string why;
    if (fat_parse_boot_sector(sector, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size), v->g_,
                              why) != FAT_OK)
        return v->fail(FAT_BAD_IMAGE, why);
    if (v->g_.fsinfo_sector != 0) {
        unsigned char info[512];
        const std::uint64_t at = static_cast<std::uint64_t>(v->g_.fsinfo_sector) * v->g_.bytes_per_sector;
        // All three FSInfo marks must be there; otherwise the sector holds something else and must
        // not be written to.
        if (!host_pread_all(fd, info, sizeof info, at) || le32(info) != 0x41615252 || le32(info + 484) != 0x61417272 ||
            le32(info + 508) != 0xAA550000)
            v->g_.fsinfo_sector = 0;  // no FSInfo to keep
    }
    // Rounded up: a FAT of 4608 bytes takes two pages, the second only 512 bytes long.
    const std::uint64_t page_count = (v->g_.fat_bytes() + PAGE_BYTES - 1) / PAGE_BYTES;
    v->pages_.resize(static_cast<std::size_t>(page_count));
    out = std::move(v);
    return FAT_OK;
}

// Drops the cached FAT with any changes not yet written, so the next use reads the image again.
// fsinfo_marked_ stays as it is, because it tells what the image's FSInfo holds and not what the
// cache does.
void fat_volume::forget_changes()
{
    for (auto& p : pages_)
        p.reset();
    pages_held_ = 0;
    free_ = -1;
    fat_written_ = false;
}

// Gives one page of the FAT, from the cache or the image, or null with errno set. The pointer
// holds only until the next call, since that may empty the whole cache.
fat_volume::fat_page* fat_volume::page(std::uint32_t index)
{
    if (index >= pages_.size()) {
        errno = EINVAL;
        return nullptr;
    }
    if (pages_[index])
        return pages_[index].get();
    // A full cache is emptied at once rather than page by page, which keeps a sweep over a large
    // FAT simple.
    if (pages_held_ >= PAGES_HELD) {
        // Changed pages are written out first: nothing links to a chain that is not yet whole.
        if (!flush_fat())
            return nullptr;
        for (auto& p : pages_)
            p.reset();
        pages_held_ = 0;
    }
    auto p = std::make_unique<fat_page>();
    const std::uint64_t start = static_cast<std::uint64_t>(index) * PAGE_BYTES;
    // The last page may be shorter, so that the bytes after the FAT are neither read nor written
    // back.
    p->bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(PAGE_BYTES, g_.fat_bytes() - start)));
    // Reading uses the active copy if the boot sector names one, otherwise the first; flush_fat
    // brings the others into line.
    const std::uint32_t copy = g_.active_fat >= 0 ? static_cast<std::uint32_t>(g_.active_fat) : 0;
    if (!host_pread_all(fd_, p->bytes.data(), p->bytes.size(), g_.fat_offset(copy) + start))
        return nullptr;
    pages_[index] = std::move(p);
    ++pages_held_;
    return pages_[index].get();
}

bool fat_volume::fat_get(std::uint32_t cluster, std::uint32_t& value)
{
    auto byte = [this](std::uint64_t at, unsigned& out) {
        fat_page* p = page(static_cast<std::uint32_t>(at / PAGE_BYTES));
        if (!p)
            return false;
        out = p->bytes[at % PAGE_BYTES];
        return true;
    };
    // Two 12-bit entries share three bytes, so an entry can lie across two pages: cluster 2730
    // starts at byte 2730 + 1365 = 4095 and ends at 4096. That is why each byte looks up its own
    // page.
    if (g_.fat_bits == 12) {
        const std::uint64_t at = cluster + cluster / 2;
        unsigned lo;
        unsigned hi;
        if (!byte(at, lo) || !byte(at + 1, hi))
            return false;
        const unsigned w = lo | (hi << 8);
        // With bytes 34 12 56 from offset 3, cluster 2 reads 0x1234 and keeps the low 0x234;
        // cluster 3 reads 0x5612 from offset 4 and keeps the high 0x561.
        value = (cluster & 1) ? w >> 4 : w & 0xFFF;
        return true;
    }
    // Entries of 2 or 4 bytes divide the page size evenly, so one page holds the whole entry.
    const std::uint64_t at = static_cast<std::uint64_t>(cluster) * (g_.fat_bits / 8);
    fat_page* p = page(static_cast<std::uint32_t>(at / PAGE_BYTES));
    if (!p)
        return false;
    const unsigned char* b = p->bytes.data() + at % PAGE_BYTES;
    // Only 28 bits of a FAT32 entry are the cluster number; the top four are reserved.
    value = g_.fat_bits == 16 ? le16(b) : le32(b) & 0x0FFFFFFF;
    return true;
}

// Changes the cached page only and marks it dirty; the image gets the change when flush_fat runs,
// either called directly or by page when the cache is full.
bool fat_volume::fat_set(std::uint32_t cluster, std::uint32_t value)
{
    auto byte = [this](std::uint64_t at, unsigned mask, unsigned bits) {
        fat_page* p = page(static_cast<std::uint32_t>(at / PAGE_BYTES));
        if (!p)
            return false;
        unsigned char& b = p->bytes[at % PAGE_BYTES];
        // The mask keeps the neighbour's half of a byte that two 12-bit entries share.
        b = static_cast<unsigned char>((b & ~mask) | (bits & mask));
        p->dirty = true;
        return true;
    };
    if (g_.fat_bits == 12) {
        const std::uint64_t at = cluster + cluster / 2;
        // The reverse of the split in fat_get: 0x561 for cluster 3 puts 1 into the high half of
        // byte 4 and 0x56 into byte 5.
        if (cluster & 1)
            return byte(at, 0xF0, (value & 0x0F) << 4) && byte(at + 1, 0xFF, (value >> 4) & 0xFF);
        return byte(at, 0xFF, value & 0xFF) && byte(at + 1, 0x0F, (value >> 8) & 0x0F);
    }
    const std::uint64_t at = static_cast<std::uint64_t>(cluster) * (g_.fat_bits / 8);
    fat_page* p = page(static_cast<std::uint32_t>(at / PAGE_BYTES));
    if (!p)
        return false;
    unsigned char* b = p->bytes.data() + at % PAGE_BYTES;
    if (g_.fat_bits == 16)
        put16(b, value);
    else
        put32(b, (le32(b) & 0xF0000000) | (value & 0x0FFFFFFF));  // the top four bits are not the FAT's
    p->dirty = true;
    return true;
}

bool fat_volume::pwrite_all(const void* bytes, std::size_t count, std::uint64_t at)
{
    return host_pwrite_all(fd_, bytes, count, at);
}

bool fat_volume::sync()
{
    // A signal may interrupt the call before it is done, so that case is tried again; any other
    // error is final.
    while (::fdatasync(fd_) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Writes the changed pages to the FAT copies in use. It does not sync: a caller that needs the FAT
// on the disk before its next write must call sync itself.
bool fat_volume::flush_fat()
{
    bool any = false;
    for (const auto& p : pages_)
        any = any || (p && p->dirty);
    // With nothing changed, FSInfo is left alone too.
    if (!any)
        return true;
    // The free count is marked unknown before the first changed page goes out, since it stops
    // being true from then on.
    if (!fsinfo_unknown())
        return false;
    // With one active copy only that one is written; otherwise all copies get the same pages.
    const std::uint32_t first = g_.active_fat >= 0 ? static_cast<std::uint32_t>(g_.active_fat) : 0;
    const std::uint32_t end = g_.active_fat >= 0 ? first + 1 : g_.fat_count;
    std::vector<unsigned char> run;
    for (std::uint32_t copy = first; copy < end; ++copy) {
        // Runs of changed pages, one write each, at most IO_MAX bytes.
        for (std::size_t i = 0; i < pages_.size();) {
            if (!pages_[i] || !pages_[i]->dirty) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            run.clear();
            // A run holds at most 8 pages, 32768 / 4096. The first page always fits, so i moves on
            // each time. Only the FAT's last page can be short, so the bytes of a run lie without
            // gaps.
            while (i < pages_.size() && pages_[i] && pages_[i]->dirty && run.size() + PAGE_BYTES <= IO_MAX) {
                run.insert(run.end(), pages_[i]->bytes.begin(), pages_[i]->bytes.end());
                ++i;
            }
            // Set before the write, because even a failed one may have stored a part.
            // fat_writer::abandon then knows that it must give clusters back on the image.
            fat_written_ = true;
            if (!pwrite_all(run.data(), run.size(),
                            g_.fat_offset(copy) + static_cast<std::uint64_t>(start) * PAGE_BYTES))
                return false;
        }
    }
    // Pages become clean only after every copy has been written; after a failure they stay dirty,
    // and another flush would write all of them again.
    for (const auto& p : pages_)
        if (p)
            p->dirty = false;
    return true;
}

bool fat_volume::fsinfo_unknown()
{
    // One mark lasts until fsinfo_right replaces it, so repeated flushes do not write it again.
    if (g_.fsinfo_sector == 0 || fsinfo_marked_)
        return true;
    // All ones in both fields means not known: whoever reads it must count for itself.
    unsigned char unknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint64_t at = static_cast<std::uint64_t>(g_.fsinfo_sector) * g_.bytes_per_sector + FSINFO_FREE;
    if (!pwrite_all(unknown, sizeof unknown, at))
        return false;
    fsinfo_marked_ = true;
    return true;
}

// Puts real numbers back after fsinfo_unknown. It does nothing unless the mark was set, and counts
// the FAT first if the free count is not known.
bool fat_volume::fsinfo_right()
{
    if (g_.fsinfo_sector == 0 || !fsinfo_marked_)
        return true;
    if (free_ < 0 && count_free() != FAT_OK)
        return false;
    unsigned char info[8];
    put32(info, static_cast<std::uint32_t>(free_));
    // After the last cluster was given out, hint_ is one past the end, cluster_count + 2; that is
    // no cluster, so not known is written instead.
    put32(info + 4, hint_ <= g_.cluster_count + 1 ? hint_ : 0xFFFFFFFF);
    const std::uint64_t at = static_cast<std::uint64_t>(g_.fsinfo_sector) * g_.bytes_per_sector + FSINFO_FREE;
    if (!pwrite_all(info, sizeof info, at))
        return false;
    fsinfo_marked_ = false;
    return true;
}

// Called before an update allocates anything. The free clusters are counted from the FAT itself
// rather than taken from FSInfo, and an FSInfo that disagrees is corrected.
int fat_volume::begin_update()
{
    int rc = count_free();
    if (rc != FAT_OK || g_.fsinfo_sector == 0)
        return rc;
    unsigned char info[8];
    const std::uint64_t at = static_cast<std::uint64_t>(g_.fsinfo_sector) * g_.bytes_per_sector + FSINFO_FREE;
    if (!host_pread_all(fd_, info, sizeof info, at))
        return host_failed("FSInfo cannot be read");
    // Others trust the count: one that claims more than there is would lose them files.
    if (le32(info) != 0xFFFFFFFF && le32(info) != static_cast<std::uint32_t>(free_)) {
        // Without the mark fsinfo_right would return at once and leave the wrong count in place.
        fsinfo_marked_ = true;
        if (!fsinfo_right())
            return host_failed("FSInfo cannot be written");
    }
    return FAT_OK;
}

// Finds the cluster after this one; next is 0 at the end of the chain. next is set only on success
// and cluster is a copy, so a caller may pass the same variable for both.
int fat_volume::link(std::uint32_t cluster, std::uint32_t& next)
{
    std::uint32_t v = 0;
    if (!fat_get(cluster, v))
        return host_failed("the FAT cannot be read");
    // Values above the bad mark end a chain: on FAT12 0xFF7 is bad, and 0xFF8 to 0xFFF all mean
    // the end.
    const std::uint32_t bad = g_.fat_bits == 12 ? 0xFF7 : g_.fat_bits == 16 ? 0xFFF7 : 0x0FFFFFF7;
    if (v > bad) {
        next = 0;
        return FAT_OK;
    }
    if (v == 0)
        return fail(FAT_BAD_IMAGE, "a cluster chain runs into a free cluster");
    if (v == bad)
        return fail(FAT_BAD_IMAGE, "a cluster chain runs into a bad cluster");
    // cluster_count + 1 is the highest number, as counting starts at 2. Catching the rest here
    // lets callers turn next into an offset without another check.
    if (v < 2 || v > g_.cluster_count + 1)
        return fail(FAT_BAD_IMAGE, "a cluster chain leads outside the disk");
    next = v;
    return FAT_OK;
}

// Follows a chain to its end and counts it. If clusters is not 0 the chain must have exactly that
// length; otherwise it may have up to limit.
int fat_volume::walk(std::uint32_t first, std::uint32_t clusters, std::uint32_t limit, std::uint32_t& count)
{
    count = 0;
    std::uint32_t c = first;
    const std::uint32_t most = clusters != 0 ? clusters : limit;
    while (c != 0) {
        if (c < 2 || c > g_.cluster_count + 1)
            return fail(FAT_BAD_IMAGE, "a cluster chain leads outside the disk");
        // This bound also ends a loop: a file of 3 clusters whose chain turns back fails at the
        // fourth step.
        if (++count > most)
            return fail(FAT_BAD_IMAGE, clusters != 0 ? "a file's clusters do not match its size (or loop)"
                                                     : "a directory's cluster chain loops");
        int rc = link(c, c);
        if (rc != FAT_OK)
            return rc;
    }
    if (clusters != 0 && count != clusters)
        return fail(FAT_BAD_IMAGE, "a file's clusters do not match its size");
    return FAT_OK;
}

int fat_volume::count_free()
{
    std::uint32_t n = 0;
    for (std::uint32_t c = 2; c <= g_.cluster_count + 1; ++c) {
        std::uint32_t v;
        if (!fat_get(c, v))
            return host_failed("the FAT cannot be read");
        n += v == 0;
    }
    // Stored only after the whole FAT was read, so a failed count does not leave a partial number
    // behind.
    free_ = n;
    return FAT_OK;
}

int fat_volume::free_clusters(std::uint32_t& out)
{
    if (free_ < 0) {
        int rc = count_free();
        if (rc != FAT_OK)
            return rc;
    }
    out = static_cast<std::uint32_t>(free_);
    return FAT_OK;
}

// Takes a free cluster, marks it as a chain's end and, if after is not 0, hangs it behind after.
// Only the cached FAT changes. On failure errno is ENOSPC for a full disk, or what the FAT access
// left.
bool fat_volume::allocate(std::uint32_t after, std::uint32_t& made)
{
    const std::uint32_t total = g_.cluster_count;
    if (hint_ < 2 || hint_ > total + 1)
        hint_ = 2;
    for (std::uint32_t tried = 0; tried < total; ++tried) {
        // Starts at the hint and wraps round once. With 10 clusters and a hint of 9 it tries 9,
        // 10, 11, then 2 to 8.
        const std::uint32_t c = 2 + (hint_ - 2 + tried) % total;
        std::uint32_t v;
        if (!fat_get(c, v))
            return false;
        if (v != 0)
            continue;
        const std::uint32_t end = g_.fat_bits == 12 ? 0xFFF : g_.fat_bits == 16 ? 0xFFFF : 0x0FFFFFFF;
        // The new cluster gets its end mark before the link to it, so the chain does not lead into
        // a free cluster at any point.
        if (!fat_set(c, end) || (after != 0 && !fat_set(after, c)))
            return false;
        // An unknown count of -1 must stay as it is.
        if (free_ > 0)
            --free_;
        // Looking on from here keeps the clusters of a growing file next to each other, and place
        // and fat_reader::read can then move them in one piece.
        hint_ = c + 1;
        made = c;
        return true;
    }
    // Callers tell a full disk from a failed read by this value.
    errno = ENOSPC;
    return false;
}

// Loads a whole directory. The two results run side by side: slot i is at bytes[i * 32] and lies
// at offsets[i] in the image. The offsets are needed because a directory's clusters can be
// scattered.
int fat_volume::slots(fat_dir dir, std::vector<unsigned char>& bytes, std::vector<std::uint64_t>& offsets)
{
    bytes.clear();
    offsets.clear();
    // The root of FAT12 and FAT16 is a fixed area before the data and no chain.
    if (dir == FAT_ROOT && g_.fat_bits != 32) {
        bytes.resize(static_cast<std::size_t>(g_.root_entries) * ENTRY_BYTES);
        if (!host_pread_all(fd_, bytes.data(), bytes.size(), g_.root_offset()))
            return host_failed("the root directory cannot be read");
        for (std::uint32_t i = 0; i < g_.root_entries; ++i)
            offsets.push_back(g_.root_offset() + static_cast<std::uint64_t>(i) * ENTRY_BYTES);
        return FAT_OK;
    }
    const std::uint32_t cb = g_.cluster_bytes();
    // 65536 entries of 32 bytes are 2 MiB, so with clusters of 512 bytes a chain may have 4096 of
    // them.
    const auto limit = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, DIRECTORY_ENTRIES_MAX * ENTRY_BYTES / cb));
    std::uint32_t c = dir == FAT_ROOT ? g_.root_cluster : dir;
    for (std::uint32_t n = 0; c != 0; ++n) {
        if (c < 2 || c > g_.cluster_count + 1)
            return fail(FAT_BAD_IMAGE, "a directory's cluster chain leads outside the disk");
        if (n >= limit)
            return fail(FAT_BAD_IMAGE, "a directory's cluster chain loops");
        const std::size_t at = bytes.size();
        bytes.resize(at + cb);
        if (!host_pread_all(fd_, bytes.data() + at, cb, g_.cluster_offset(c)))
            return host_failed("a directory cannot be read");
        for (std::uint32_t i = 0; i < cb / ENTRY_BYTES; ++i)
            offsets.push_back(g_.cluster_offset(c) + static_cast<std::uint64_t>(i) * ENTRY_BYTES);
        int rc = link(c, c);
        if (rc != FAT_OK)
            return rc;
    }
    return FAT_OK;
}

int fat_volume::list(fat_dir dir, std::vector<fat_entry>& out)
{
    out.clear();
    std::vector<unsigned char> bytes;
    std::vector<std::uint64_t> offsets;
    int rc = slots(dir, bytes, offsets);
    if (rc != FAT_OK)
        return rc;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const unsigned char* e = bytes.data() + i * ENTRY_BYTES;
        if (e[0] == 0x00)
            break;  // the end of the directory
        if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || (e[11] & FAT_ATTR_LABEL))
            continue;  // deleted, a piece of a long name, the volume label
        // The links to the directory itself and its parent are not listed; only an exact match
        // counts, so another name with a dot in front still appears.
        if (e[0] == '.' && (std::memcmp(e, ".          ", 11) == 0 || std::memcmp(e, "..         ", 11) == 0))
            continue;
        fat_entry f;
        f.name = fat_short_name(e);
        f.attributes = e[11];
        // The high half counts on FAT32 alone; on the smaller FATs those two bytes are no part of
        // the number and are ignored.
        f.first_cluster = le16(e + 26) | (g_.fat_bits == 32 ? static_cast<std::uint32_t>(le16(e + 20)) << 16 : 0);
        f.size = le32(e + 28);
        // Tells a writer later which slot to replace, and lets open_writer see whether the entry
        // is still the same.
        f.offset = offsets[i];
        out.push_back(std::move(f));
    }
    return FAT_OK;
}

int fat_volume::open_file(const fat_entry& file, std::unique_ptr<fat_reader>& out)
{
    out.reset();
    if (file.directory())
        return fail(FAT_BAD_IMAGE, "a directory is no file");
    const std::uint64_t cb = g_.cluster_bytes();
    // Rounded up: with clusters of 512 bytes, 512 bytes need 1 cluster, 513 need 2, and an empty
    // file needs none.
    const auto clusters = static_cast<std::uint32_t>((file.size + cb - 1) / cb);
    if (clusters == 0 && file.first_cluster != 0)
        return fail(FAT_BAD_IMAGE, "an empty file holds clusters");
    if (clusters != 0) {
        if (file.first_cluster == 0)
            return fail(FAT_BAD_IMAGE, "a file's clusters do not match its size");
        std::uint32_t count;
        // The whole chain is checked before the reader exists, so a damaged file fails on opening
        // and not halfway through.
        int rc = walk(file.first_cluster, clusters, 0, count);
        if (rc != FAT_OK)
            return rc;
    }
    // The reader shares ownership of the volume, so the image stays open as long as the reader
    // does.
    out.reset(new fat_reader(shared_from_this(), file.first_cluster, file.size));
    return FAT_OK;
}

// Finds a slot for one more entry, and lengthens the directory if there is none. The slot is only
// found, not filled: the caller writes the entry once everything it points to is on the disk.
int fat_volume::new_slot(fat_dir dir, std::uint64_t& at)
{
    std::vector<unsigned char> bytes;
    std::vector<std::uint64_t> offsets;
    int rc = slots(dir, bytes, offsets);
    if (rc != FAT_OK)
        return rc;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const unsigned char first = bytes[i * ENTRY_BYTES];
        if (first != 0x00 && first != 0xE5)
            continue;
        // The end mark moves one slot on: what lay behind it must read as the end too.
        if (first == 0x00 && i + 1 < offsets.size() && bytes[(i + 1) * ENTRY_BYTES] != 0x00) {
            const unsigned char end[ENTRY_BYTES] = {};
            // Clearing one slot is enough, since list stops at the first zero byte.
            if (!pwrite_all(end, sizeof end, offsets[i + 1]))
                return host_failed("a directory cannot be written");
        }
        at = offsets[i];
        return FAT_OK;
    }
    // The fixed root lies between the FATs and the data and cannot grow.
    if (dir == FAT_ROOT && g_.fat_bits != 32)
        return fail(FAT_DIRECTORY_FULL, "the root directory is full");
    if (offsets.size() >= DIRECTORY_ENTRIES_MAX)
        return fail(FAT_DIRECTORY_FULL, "the directory is full");
    // A new cluster, zeroed before the FAT links it to the directory.
    const std::uint64_t last_slot = offsets.back();
    // Undoes cluster_offset to find the directory's last cluster. On the diskette a last slot at
    // 17888 gives (17888 - 16896) / 512 + 2 = 3.
    const auto last = static_cast<std::uint32_t>((last_slot - g_.data_offset()) / g_.cluster_bytes() + 2);
    std::uint32_t made;
    if (!allocate(last, made))
        return errno == ENOSPC ? fail(FAT_FULL, "the disk is full") : host_failed("the FAT cannot be read");
    // Cluster sizes and IO_MAX are both powers of two, so whole pieces fill the cluster exactly.
    const std::vector<unsigned char> zeros(std::min<std::size_t>(g_.cluster_bytes(), IO_MAX), 0);
    for (std::uint64_t done = 0; done < g_.cluster_bytes(); done += zeros.size())
        if (!pwrite_all(zeros.data(), zeros.size(), g_.cluster_offset(made) + done))
            return host_failed("a directory cannot be written");
    at = g_.cluster_offset(made);
    return FAT_OK;
}

bool fat_volume::write_entry(std::uint64_t at, const unsigned char entry[32])
{
    return pwrite_all(entry, ENTRY_BYTES, at);
}

// The checks that new files and new directories share. found points into entries, so the caller
// must keep that list unchanged for as long as it uses found.
int fat_volume::start_entry(fat_dir dir, const std::string& name, const char* what, unsigned char raw[11],
                            std::vector<fat_entry>& entries, const fat_entry*& found)
{
    found = nullptr;
    if (!writable_)
        return fail(FAT_WRITE_PROTECTED, "the image is write-protected");
    if (!fat_pack_name(name, raw))
        return fail(FAT_BAD_NAME, printable(name) + " is no DOS " + what + " name");
    // What another program wrote before the caller took the image is read anew.
    forget_changes();
    const int rc = list(dir, entries);
    if (rc != FAT_OK)
        return rc;
    // Unpacking the packed name gives the same spelling that list produces, so "ab.txt" finds
    // AB.TXT.
    const std::string wanted = fat_short_name(raw);
    for (const fat_entry& e : entries)
        if (e.name == wanted) {
            found = &e;
            break;
        }
    return FAT_OK;
}

// old is the entry the caller saw earlier, or null if there was none. With keep the writer starts
// from the old content, without it from an empty file.
int fat_volume::open_writer(fat_dir dir, const std::string& name, const fat_entry* old, bool keep,
                            std::unique_ptr<fat_writer>& out)
{
    out.reset();
    unsigned char raw[11];
    std::vector<fat_entry> entries;
    const fat_entry* now = nullptr;
    int rc = start_entry(dir, name, "file", raw, entries, now);
    if (rc != FAT_OK)
        return rc;
    // The directory was just read again. The entry must still lie in the same slot with the same
    // first cluster, and a name that was free must still be free.
    if (old ? !now || now->offset != old->offset || now->first_cluster != old->first_cluster : now != nullptr)
        return fail(FAT_EXISTS, printable(name) + " was changed meanwhile");
    if (now && now->directory())
        return fail(FAT_EXISTS, printable(name) + " is a directory");
    std::unique_ptr<fat_reader> content;
    if (now && keep) {
        rc = open_file(*now, content);
        if (rc != FAT_OK)
            return rc;
    }
    // Comes after every check, so a refused request does not write to FSInfo.
    rc = begin_update();
    if (rc != FAT_OK)
        return rc;
    // now points into the local list; the writer copies the entry in its constructor, so it may
    // outlive this call.
    out.reset(new fat_writer(shared_from_this(), dir, raw, now, std::move(content)));
    return FAT_OK;
}

// The entry is written last, after the cluster and the FAT have been synced, so a cut before that
// leaves no name that leads to an unfinished directory.
int fat_volume::make_directory(fat_dir dir, const std::string& name, fat_dir& made)
{
    unsigned char raw[11];
    std::vector<fat_entry> entries;
    const fat_entry* now = nullptr;
    int rc = start_entry(dir, name, "directory", raw, entries, now);
    if (rc != FAT_OK)
        return rc;
    if (now)
        return fail(FAT_EXISTS, printable(name) + " already exists");
    if ((rc = begin_update()) != FAT_OK)
        return rc;
    std::uint32_t cluster;
    if (!allocate(0, cluster)) {
        rc = errno == ENOSPC ? fail(FAT_FULL, "the disk is full") : host_failed("the FAT cannot be read");
        forget_changes();
        return rc;
    }
    std::uint64_t at;
    // This may allocate a second cluster, for the parent directory, behind the one just taken.
    if ((rc = new_slot(dir, at)) != FAT_OK) {
        forget_changes();
        return rc;
    }
    // The new directory's cluster holds "." and ".." and nothing else before anything links to it.
    std::vector<unsigned char> bytes(std::min<std::size_t>(g_.cluster_bytes(), IO_MAX), 0);
    const unsigned char dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const unsigned char dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // A parent that is the root is written as cluster 0, on FAT32 too, where the root has a real
    // cluster number.
    const std::uint32_t parent = dir == FAT_ROOT || (g_.fat_bits == 32 && dir == g_.root_cluster) ? 0 : dir;
    make_entry(bytes.data(), dot, FAT_ATTR_DIRECTORY, cluster, 0, g_.fat_bits);
    make_entry(bytes.data() + ENTRY_BYTES, dotdot, FAT_ATTR_DIRECTORY, parent, 0, g_.fat_bits);
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < g_.cluster_bytes(); done += bytes.size()) {
        ok = pwrite_all(bytes.data(), bytes.size(), g_.cluster_offset(cluster) + done);
        // Only the first piece carries the two entries; the rest of a large cluster must be zero
        // to read as the directory's end.
        std::fill(bytes.begin(), bytes.end(), 0);
    }
    if (!ok || !flush_fat() || !sync()) {
        rc = host_failed("the directory cannot be made");
        forget_changes();
        return rc;
    }
    unsigned char entry[ENTRY_BYTES];
    make_entry(entry, raw, FAT_ATTR_DIRECTORY, cluster, 0, g_.fat_bits);
    if (!write_entry(at, entry)) {
        rc = host_failed("the directory cannot be made");
        forget_changes();
        return rc;
    }
    if (!fsinfo_right() || !sync())
        return host_failed("the image cannot be synced");
    made = cluster;
    return FAT_OK;
}

// ---- Reading ----

long fat_reader::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    fat_volume& v = *volume_;
    const std::uint32_t cb = v.g_.cluster_bytes();
    std::size_t done = 0;
    // Reading stops at the file's size and not at the end of its last cluster. At or past the size
    // the result is 0.
    while (done < count && position_ < size_) {
        const std::uint32_t index = position_ / cb;
        // A chain can be followed only forwards, so a step back starts again from the first
        // cluster. Reading on in order goes on from the cluster reached before.
        if (at_cluster_ == 0 || index < at_index_) {
            at_index_ = 0;
            at_cluster_ = first_;
        }
        while (at_index_ < index) {
            std::uint32_t next = 0;
            // The chain ended or broke before the file's size was reached.
            if (v.link(at_cluster_, next) != FAT_OK || next == 0) {
                errno = EIO;
                return -1;
            }
            at_cluster_ = next;
            ++at_index_;
        }
        // The bytes from here to the end of this run of consecutive clusters, or of the request.
        const std::uint64_t from = v.g_.cluster_offset(at_cluster_) + position_ % cb;
        std::uint64_t run = cb - position_ % cb;
        const std::uint64_t want = std::min<std::uint64_t>({count - done, size_ - position_, IO_MAX});
        // With clusters of 512 bytes, position 700 and 2000 bytes wanted, the first cluster gives
        // 512 - 188 = 324. Four more neighbours bring the run to 2372, and a single read fetches
        // the 2000.
        while (run < want) {
            std::uint32_t next;
            // At a jump the cursor stays on the last cluster of the run, and the next round
            // follows the link from there.
            if (v.link(at_cluster_, next) != FAT_OK || next != at_cluster_ + 1)
                break;
            at_cluster_ = next;
            ++at_index_;
            run += cb;
        }
        const auto n = static_cast<std::size_t>(std::min(run, want));
        if (!host_pread_all(v.fd_, out + done, n, from))
            return -1;
        done += n;
        position_ += static_cast<std::uint32_t>(n);
    }
    return static_cast<long>(done);
}

long fat_reader::seek(long offset, int whence)
{
    const long to = seek_target(position_, size_, offset, whence);
    // A refused seek leaves the position where it was.
    if (to >= 0)
        position_ = static_cast<std::uint32_t>(to);
    return to;
}

// ---- Writing ----

fat_writer::fat_writer(std::shared_ptr<fat_volume> volume, fat_dir dir, const unsigned char name[11],
                       const fat_entry* old, std::unique_ptr<fat_reader> old_content)
    : volume_(std::move(volume)), dir_(dir), replaces_(old != nullptr), old_(old ? *old : fat_entry()),
      old_content_(std::move(old_content))
{
    std::memcpy(name_, name, 11);
    // Only the size is taken over here; build_to copies the old bytes later, when a write or the
    // commit needs them.
    size_ = old_content_ ? old_content_->size() : 0;
}

// A writer that goes away without a commit drops its new chain; after a commit this does nothing.
fat_writer::~fat_writer() { abandon(); }

void fat_writer::abandon()
{
    if (done_)
        return;
    // Set first, so that later calls to read, write and commit are refused and a second abandon
    // returns at once.
    done_ = true;
    fat_volume& v = *volume_;
    if (!v.fat_written_) {
        v.forget_changes();  // nothing of the new chain reached the image
        return;
    }
    // Pieces of the chain reached the FAT already: they are given back.
    std::uint32_t c = first_;
    for (std::uint32_t n = 0; c != 0 && n < clusters_; ++n) {
        std::uint32_t next = 0;
        // The link is read before the entry is cleared, since clearing it loses the way to the
        // rest.
        if (v.link(c, next) != FAT_OK || !v.fat_set(c, 0))
            break;
        c = next;
    }
    if (!v.flush_fat() || !v.fsinfo_right())
        v.forget_changes();
}

// Lengthens the new chain until it holds this many bytes: with clusters of 512, 1000 bytes need
// two. If the disk fills up, the clusters taken so far stay in the chain for abandon to release.
bool fat_writer::reserve(std::uint64_t bytes)
{
    const std::uint64_t cb = volume_->g_.cluster_bytes();
    // An entry stores the size in 32 bits.
    if (bytes > UINT32_MAX) {
        errno = EFBIG;
        return false;
    }
    while (static_cast<std::uint64_t>(clusters_) * cb < bytes) {
        std::uint32_t made;
        if (!volume_->allocate(last_, made))
            return false;
        if (first_ == 0)
            first_ = made;
        last_ = made;
        ++clusters_;
    }
    return true;
}

// Turns a position in the new file into an image offset, and sets run to the bytes that follow it
// without a gap. With clusters of 512, position 1300 lies 276 bytes into the third one, which
// leaves 236. run may exceed want, so callers cut it. The chain must already reach the position.
std::uint64_t fat_writer::place(std::uint64_t at, std::uint64_t want, std::uint64_t& run)
{
    fat_volume& v = *volume_;
    const std::uint32_t cb = v.g_.cluster_bytes();
    const auto index = static_cast<std::uint32_t>(at / cb);
    // As in the reader, going back means following the chain from its start.
    if (cursor_cluster_ == 0 || index < cursor_index_) {
        cursor_index_ = 0;
        cursor_cluster_ = first_;
    }
    std::uint32_t next = 0;
    while (cursor_index_ < index && v.link(cursor_cluster_, next) == FAT_OK && next != 0) {
        cursor_cluster_ = next;
        ++cursor_index_;
    }
    const std::uint64_t from = v.g_.cluster_offset(cursor_cluster_) + at % cb;
    run = cb - at % cb;
    while (run < std::min<std::uint64_t>(want, IO_MAX) && v.link(cursor_cluster_, next) == FAT_OK &&
           next == cursor_cluster_ + 1) {
        cursor_cluster_ = next;
        ++cursor_index_;
        run += cb;
    }
    return from;
}

// Writes the data straight into the new chain. No directory entry leads there before commit, so
// the old file stays whole meanwhile.
long fat_writer::put(const unsigned char* bytes, std::size_t count, std::uint64_t at)
{
    if (!reserve(at + count))
        return -1;
    std::size_t done = 0;
    while (done < count) {
        std::uint64_t run;
        const std::uint64_t to = place(at + done, count - done, run);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({run, count - done, IO_MAX}));
        if (!volume_->pwrite_all(bytes + done, n, to))
            return -1;
        done += n;
    }
    return static_cast<long>(done);
}

// Makes the new chain complete up to until, with old content as far as it goes and zeros after it.
// With 100 old bytes, nothing built and until at 300, it copies 100 bytes and then writes 200
// zeros.
bool fat_writer::build_to(std::uint64_t until)
{
    if (buffer_.empty())
        buffer_.resize(IO_MAX);
    while (built_ < until) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(until - built_, IO_MAX));
        const std::uint64_t old_size = old_content_ ? old_content_->size() : 0;
        if (built_ < old_size) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, old_size - built_));
            // The reader's own position may be anywhere, as read uses it too, so it is set before
            // each piece.
            if (old_content_->seek(static_cast<long>(built_), SEEK_SET) < 0 ||
                old_content_->read(buffer_.data(), n) != static_cast<long>(n))
                return false;
        } else {
            std::fill(buffer_.begin(), buffer_.begin() + static_cast<long>(n), 0);
        }
        if (put(buffer_.data(), n, built_) < 0)
            return false;
        built_ += n;
    }
    return true;
}

long fat_writer::read(void* buffer, std::size_t count)
{
    if (done_) {
        errno = EBADF;
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count && position_ < size_) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, size_ - position_));
        // What is already built comes from the new chain, which holds any changes made; the old
        // content serves only for the part behind it.
        if (position_ < built_) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, built_ - position_));
            std::uint64_t run;
            const std::uint64_t from = place(position_, n, run);
            n = static_cast<std::size_t>(std::min<std::uint64_t>({n, run, IO_MAX}));
            if (!host_pread_all(volume_->fd_, out + done, n, from))
                return -1;
        } else if (old_content_ && position_ < old_content_->size()) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, old_content_->size() - position_));
            if (old_content_->seek(static_cast<long>(position_), SEEK_SET) < 0)
                return -1;
            long got = old_content_->read(out + done, n);
            if (got <= 0)
                return got < 0 ? -1 : static_cast<long>(done);
            n = static_cast<std::size_t>(got);
        } else {
            std::memset(out + done, 0, n);  // a gap a seek past the end left
        }
        done += n;
        position_ += n;
    }
    return static_cast<long>(done);
}

long fat_writer::write(const void* buffer, std::size_t count)
{
    if (done_) {
        errno = EBADF;
        return -1;
    }
    // Writing nothing does not lengthen the file, even after a seek past the end.
    if (count == 0)
        return 0;
    if (position_ + count > UINT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    // Everything before the write must be built first. Otherwise the gap would show whatever the
    // new clusters held before, and kept content would be missing.
    if (position_ > built_ && !build_to(position_))
        return -1;
    if (put(static_cast<const unsigned char*>(buffer), count, position_) < 0)
        return -1;
    position_ += count;
    // A write in the middle must not pull these marks back, hence the larger value.
    built_ = std::max(built_, position_);
    size_ = std::max(size_, position_);
    return static_cast<long>(count);
}

long fat_writer::seek(long offset, int whence)
{
    const long to = seek_target(position_, size_, offset, whence);
    // Only the position moves; the file grows when something is written there.
    if (to >= 0)
        position_ = static_cast<std::uint64_t>(to);
    return to;
}

// Puts the new file in place in a fixed order: data and FAT, sync, entry, sync, then the release
// of the old chain. Up to the entry a failure abandons the new chain; after it the result is
// FAT_OK.
int fat_writer::commit()
{
    if (done_) {
        errno = EBADF;
        return FAT_HOST_ERROR;
    }
    fat_volume& v = *volume_;
    auto failed = [&](int rc) {
        // abandon works on the image and may change errno, which the caller still needs.
        const int e = errno;
        abandon();
        errno = e;
        return rc;
    };
    // Copies the kept content that no write has reached yet. An empty file gets no chain, and its
    // entry says cluster 0.
    if (!build_to(size_))
        return failed(errno == ENOSPC ? v.fail(FAT_FULL, "the disk is full")
                                      : v.host_failed("the file cannot be written"));
    // A replaced file keeps its slot, so a single write of 32 bytes switches from the old chain to
    // the new one.
    std::uint64_t at = old_.offset;
    if (!replaces_) {
        int rc = v.new_slot(dir_, at);
        if (rc != FAT_OK)
            return failed(rc);
    }
    // The new chain into every FAT copy, then, once that is on the disk, the entry.
    if (!v.flush_fat() || !v.sync())
        return failed(v.host_failed("the file cannot be written"));
    unsigned char entry[ENTRY_BYTES];
    // The archive bit says that the file changed since its last backup; a replaced file keeps its
    // other attributes.
    const std::uint8_t attributes =
        replaces_ ? static_cast<std::uint8_t>(old_.attributes | FAT_ATTR_ARCHIVE) : FAT_ATTR_ARCHIVE;
    make_entry(entry, name_, attributes, first_, static_cast<std::uint32_t>(size_), v.g_.fat_bits);
    if (replaces_) {
        // The old entry's creation stamp stays.
        unsigned char before[ENTRY_BYTES];
        // If the old entry cannot be read, the new stamp remains and the commit goes on.
        if (host_pread_all(v.fd_, before, sizeof before, at))
            std::memcpy(entry + 13, before + 13, 5);
    }
    if (!v.write_entry(at, entry) || !v.sync())
        return failed(v.host_failed("the file's entry cannot be written"));
    // From here on the new chain belongs to the file, so the destructor must not release it.
    done_ = true;
    // Only now is the old chain free: a cut before this leaves it lost, never in use twice.
    if (replaces_ && old_.first_cluster != 0) {
        std::uint32_t c = old_.first_cluster;
        // The old chain was not checked if its content was not kept, so each number is tested and
        // the count bounds a loop.
        for (std::uint32_t n = 0; c >= 2 && c <= v.g_.cluster_count + 1 && n < v.g_.cluster_count; ++n) {
            std::uint32_t next = 0;
            // The link is taken before the cluster is cleared. If it is broken, this cluster is
            // still freed and the loop then ends.
            const bool more = v.link(c, next) == FAT_OK;
            if (!v.fat_set(c, 0))
                break;
            if (v.free_ >= 0)
                ++v.free_;
            if (!more)
                break;
            c = next;
        }
    }
    // The old reader's clusters are free now and may soon hold something else.
    old_content_.reset();
    if (!v.flush_fat() || !v.fsinfo_right() || !v.sync()) {
        // The new file is in place; what was not freed is lost clusters a disk check reclaims.
        v.host_failed("the old clusters cannot be freed");
        v.forget_changes();
    }
    return FAT_OK;
}

// ---- Formatting ----

std::uint32_t fat_new_serial()
{
    std::uint32_t serial = 0;
    // The call does not wait for the system's random source. If that is not ready, clock and
    // process number are mixed instead, which is enough to tell diskettes apart.
    if (::getrandom(&serial, sizeof serial, GRND_NONBLOCK) != sizeof serial) {
        timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        serial = static_cast<std::uint32_t>(ts.tv_nsec) ^ static_cast<std::uint32_t>(ts.tv_sec) ^
                 (static_cast<std::uint32_t>(::getpid()) << 16);
    }
    // The result is not 0 in any case.
    return serial != 0 ? serial : 1;
}

namespace {

// The first sector of a 1.44 MB diskette. Booted, it says it is no system diskette and restarts
// the boot after a key, as DOS's own formatted diskettes do.
void diskette_boot_sector(unsigned char s[512], std::uint32_t serial)
{
    std::memset(s, 0, 512);
    // The jump goes 0x3C bytes on from offset 2, to 62, where the code is copied below.
    const unsigned char jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(s, jump, 3);
    std::memcpy(s + 3, "ORVAN1.0", 8);
    put16(s + 11, 512);
    s[13] = 1;         // sectors per cluster
    put16(s + 14, 1);  // reserved sectors
    s[16] = 2;         // FATs
    put16(s + 17, 224);
    // This and the fields around it must agree with DISKETTE_BYTES and with the sectors
    // fat_format_diskette writes the two FATs to.
    put16(s + 19, 2880);
    s[21] = 0xF0;
    put16(s + 22, 9);
    put16(s + 24, 18);  // sectors per track
    put16(s + 26, 2);   // heads
    s[38] = 0x29;       // the fields below are there
    put32(s + 39, serial);
    std::memcpy(s + 43, "NO NAME    ", 11);
    std::memcpy(s + 54, "FAT12   ", 8);
    // clang-format off
    const unsigned char code[] = {
        0xFC,             // cld
        0x31, 0xC0,       // xor ax, ax
        0x8E, 0xD8,       // mov ds, ax
        0xBE, 0x00, 0x00, // mov si, message (filled in below)
        0xAC,             // next: lodsb
        0x08, 0xC0,       // or al, al
        0x74, 0x09,       // jz done
        0xB4, 0x0E,       // mov ah, 0Eh
        0xBB, 0x07, 0x00, // mov bx, 7
        0xCD, 0x10,       // int 10h
        0xEB, 0xF2,       // jmp next
        0x31, 0xC0,       // done: xor ax, ax
        0xCD, 0x16,       // int 16h
        0xCD, 0x19,       // int 19h
    };
    // clang-format on
    const char message[] = "\r\nNot a system diskette: insert a system diskette and strike a key\r\n";
    std::memcpy(s + 62, code, sizeof code);
    const std::uint32_t text = 62 + sizeof code;
    // Fills in the operand of mov si, bytes 6 and 7 of the code. The BIOS loads the sector at
    // 0x7C00; 28 bytes of code put the text at 62 + 28 = 90, so the address is 0x7C5A.
    put16(s + 62 + 6, 0x7C00 + text);
    // The closing NUL is copied too, since the code's loop stops at it.
    std::memcpy(s + text, message, sizeof message);
    s[510] = 0x55;
    s[511] = 0xAA;
}

}  // namespace

int fat_format_diskette(const std::string& path, std::uint32_t serial)
{
    const std::string label = printable(path);
    struct stat st;
    // lstat does not follow links, so even a link that leads nowhere counts as existing.
    if (::lstat(path.c_str(), &st) == 0) {
        fat_state.message = label + ": already exists";
        return FAT_EXISTS;
    }
    const std::size_t slash = path.rfind('/');
    // The nameless file must lie on the same file system as its later name. "a.img" gives ".",
    // "/a.img" gives "/".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A file without a name until it is whole: a cut leaves nothing at the path.
    bool nameless = true;
    host_fd_owner f(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (f.fd < 0) {
        // Not every file system offers nameless files. O_EXCL then makes sure that a file which
        // has appeared in the meantime is not overwritten.
        nameless = false;
        f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    }
    auto host_failed = [&](const char* what) {
        fat_state.host_errno = errno;
        fat_state.message = label + ": " + what + ": " + std::strerror(errno);
        // Removes only a file made here under its own name; if the open itself failed, whatever
        // lies at the path belongs to somebody else.
        if (!nameless && f.fd >= 0)
            ::unlink(path.c_str());
        errno = fat_state.host_errno;
        // Another program may have taken the name after the check at the top, and that is reported
        // like any existing file.
        return errno == EEXIST ? FAT_EXISTS : FAT_HOST_ERROR;
    };
    if (f.fd < 0)
        return host_failed("cannot be made");
    unsigned char boot[512];
    diskette_boot_sector(boot, serial);
    // The two reserved entries: FF0, which repeats the media byte, and FFF. It goes to sectors 1
    // and 10, where the two copies start. All else stays zero from ftruncate, which reads as free
    // clusters and an empty root.
    unsigned char fat_start[512] = {0xF0, 0xFF, 0xFF};
    // The boot sector last: until it is there the file is no diskette.
    if (::ftruncate(f.fd, static_cast<off_t>(DISKETTE_BYTES)) != 0 || !host_pwrite_all(f.fd, fat_start, 512, 512) ||
        !host_pwrite_all(f.fd, fat_start, 512, 512 * 10) || !host_pwrite_all(f.fd, boot, 512, 0) || ::fsync(f.fd) != 0)
        return host_failed("cannot be written");
    if (nameless) {
        const std::string proc = "/proc/self/fd/" + std::to_string(f.fd);
        // Gives the finished file its name through its entry in /proc, hence the flag to follow
        // the link. linkat fails if the path exists, so nothing is replaced.
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return host_failed("cannot be named");
        // The new name is kept by the directory, so that is synced as well. This is an extra: if
        // it fails, the image is still reported as made.
        host_fd_owner d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d.fd >= 0)
            ::fsync(d.fd);
    }
    return FAT_OK;
}
