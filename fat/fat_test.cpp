// The FAT layer against images that mkfs.fat and mformat make and against what mtools and
// fsck.fat read back: the oracle for every geometry, every write and every damaged part.
#include "fat/fat.h"
#include "testing/command.h"
#include "testing/drives.h"
#include "testing/files.h"
#include "testing/images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// The standard fixes the output of mt19937 for a given seed, so a failing case comes back with the
// same bytes on the next run. A count of zero gives an empty string.
std::string random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Goes from the highest byte down: 20 4E 00 00 gives 0x00004E20, which is 20000. The caller must
// make sure that four bytes exist at `at`, since operator[] does not check.
std::uint32_t le32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites in place without changing the rest of the image. A failed ASSERT returns from this
// function only, so the calling test is marked as failed but carries on.
void patch(const std::string& image, std::uint64_t at, const std::string& bytes)
{
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A fresh image: `bytes` long, made by `tool` ("mformat" or "mkfs.fat") with its options.
bool made(const std::string& image, std::uint64_t bytes, const std::vector<std::string>& command, std::string& why)
{
    // Emptying the file and then extending it gives an image of zeros of the exact size, whatever
    // a previous case left under that name.
    if (!write_file(image, "") || ::truncate(image.c_str(), static_cast<off_t>(bytes)) != 0) {
        why = "cannot make " + image;
        return false;
    }
    command_result r;
    // The first word only chooses between the two branches: any word but "mformat" runs mkfs.fat
    // by its full path. The image's place differs too, as mtools takes it with -i and calls its
    // root "::", while mkfs.fat wants it last.
    if (command[0] == "mformat") {
        std::vector<std::string> argv = {"mformat", "-i", image};
        argv.insert(argv.end(), command.begin() + 1, command.end());
        argv.push_back("::");
        r = mtools_command(argv);
    } else {
        std::vector<std::string> argv = {"/usr/sbin/mkfs.fat"};
        argv.insert(argv.end(), command.begin() + 1, command.end());
        argv.push_back(image);
        r = run_command(argv);
    }
    // Filled on success too, so callers must go by the returned bool and not by whether `why` is
    // empty.
    why = r.out + r.err;
    return r.status == 0;
}

// A failed open is recorded but not fatal, because ASSERT cannot be used in a function that
// returns a value. The pointer may then be null, so a test that goes on to use it should check it
// first.
std::shared_ptr<fat_volume> open_volume(const std::string& image, bool writing = false)
{
    std::shared_ptr<fat_volume> v;
    EXPECT_EQ(fat_volume::open(image, writing, v), FAT_OK) << fat_state.message;
    return v;
}

// Changes ASCII letters only and leaves code page bytes such as 0xE5 alone, independent of the
// locale.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The entry of `name` in `dir`; none when there is none.
std::optional<fat_entry> entry(fat_volume& v, fat_dir dir, const std::string& name)
{
    std::vector<fat_entry> entries;
    if (v.list(dir, entries) != FAT_OK)
        return std::nullopt;
    // The comparison is exact, so callers pass the upper-case short name. Entries listed with an
    // empty name are never matched by a real one.
    for (const fat_entry& e : entries)
        if (e.name == name)
            return e;
    return std::nullopt;
}

// The directory a path of short names leads to.
fat_dir dir_of(fat_volume& v, const std::string& path)
{
    fat_dir d = FAT_ROOT;
    std::size_t start = 0;
    // With "ORVAN.DIR/SUB" the first round takes characters 0 to 8 and sets `start` to 10. The
    // second finds no slash, so min turns npos into the length 13, and `start` becomes 14 and ends
    // the loop. An empty path never enters it and gives the root.
    while (start < path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        auto e = entry(v, d, path.substr(start, slash - start));
        EXPECT_TRUE(e && e->directory()) << path;
        // A missing component has already failed the test above; going on from the root merely
        // avoids dereferencing an empty optional.
        d = e ? e->as_dir() : FAT_ROOT;
        start = slash + 1;
    }
    return d;
}

// A file's bytes read through the layer; nullopt when it does not open.
std::optional<std::string> read_through(fat_volume& v, const fat_entry& e)
{
    std::unique_ptr<fat_reader> r;
    if (v.open_file(e, r) != FAT_OK)
        return std::nullopt;
    std::string out;
    char buf[7000];  // no multiple of a cluster, so reads straddle them
    long n;
    while ((n = r->read(buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    // The loop stops at the end of the file and on an error alike. Only a last result of 0 means
    // that the whole file was read.
    EXPECT_EQ(n, 0);
    return out;
}

// Everything the image holds as the layer reads it, named as mtools' read_image names it.
void tree_through(fat_volume& v, fat_dir dir, const std::string& prefix, file_tree& out)
{
    std::vector<fat_entry> entries;
    // ASSERT leaves just this level of the recursion, so the callers above still add their other
    // entries to `out`.
    ASSERT_EQ(v.list(dir, entries), FAT_OK) << fat_state.message;
    for (const fat_entry& e : entries) {
        const std::string path = prefix + e.name;
        if (e.directory()) {
            out[path] = std::nullopt;
            // The recursion ends only because list does not return "." and "..": an entry leading
            // back to its own directory would be followed without end.
            tree_through(v, e.as_dir(), path + "/", out);
        } else {
            // The placeholder keeps a file that does not open in the tree, so that it shows up as
            // a difference in content instead of stopping the walk.
            out[path] = read_through(v, e).value_or("(unreadable)");
        }
    }
}

file_tree tree_through(const std::string& image)
{
    file_tree t;
    auto v = open_volume(image);
    if (v)
        tree_through(*v, FAT_ROOT, "", t);
    return t;
}

// Opens the image anew, so the count comes from what is stored in the file and not from a volume
// that made the changes. The count is widened before the multiplication so that large disks do not
// overflow 32 bits.
std::uint64_t free_bytes_through(const std::string& image)
{
    auto v = open_volume(image);
    std::uint32_t n = 0;
    EXPECT_EQ(v->free_clusters(n), FAT_OK);
    return static_cast<std::uint64_t>(n) * v->geometry().cluster_bytes();
}

// Writes a whole file through the layer: a new one, or one replacing (or with `keep` appending to)
// the entry of that name.
int write_through(const std::string& image, const std::string& dir, const std::string& name, const std::string& bytes,
                  bool keep = false)
{
    // Each call opens its own volume and lets it go on return, so successive writes in a test
    // depend on what the previous one left in the image. The writer is declared later and
    // therefore destroyed before this pointer to the volume.
    auto v = open_volume(image, true);
    const fat_dir d = dir_of(*v, dir);
    // The lookup needs the upper-case name, while open_writer gets the name as the caller spelled
    // it. That way the tests also cover names given in lower case.
    const std::optional<fat_entry> old = entry(*v, d, upper(name));
    std::unique_ptr<fat_writer> w;
    int rc = v->open_writer(d, name, old ? &*old : nullptr, keep, w);
    if (rc != FAT_OK)
        return rc;
    // Keeping the old bytes does not by itself place the writer after them: without the seek the
    // new bytes would go over the start of the file.
    if (keep)
        w->seek(0, SEEK_END);
    // 100000 bytes go out as three blocks of 32767 and one of 1699. With no bytes the loop does
    // not run, and commit alone makes the empty file.
    for (std::size_t at = 0; at < bytes.size(); at += 32767)
        if (w->write(bytes.data() + at, std::min<std::size_t>(32767, bytes.size() - at)) < 0)
            return errno == ENOSPC ? FAT_FULL : FAT_HOST_ERROR;
    return w->commit();
}

int mkdir_through(const std::string& image, const std::string& dir, const std::string& name)
{
    auto v = open_volume(image, true);
    fat_dir made;
    return v->make_directory(dir_of(*v, dir), name, made);
}

// The layer keeps state for the whole process, such as the last message, so it is reset before and
// after each test to keep one from seeing what another left.
class FatImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = image_tools_missing();
        // Skipping here returns before `dir` is filled, and the test body does not run, so path
        // may dereference it unchecked.
        if (!missing.empty())
            GTEST_SKIP() << missing;
        fat_reset();
        dir.emplace("orvan-fat-test");
    }
    void TearDown() override { fat_reset(); }

    std::string path(const std::string& name) const { return dir->file(name); }

    // A 1.44 MB diskette made by mformat, holding `tree`.
    std::string diskette(const std::string& name, const file_tree& tree = {})
    {
        write_tree(path(name + ".d"), tree);
        std::string why;
        EXPECT_TRUE(make_image(path(name), path(name + ".d"), why)) << why;
        return path(name);
    }

    // Held as optional because the directory is to be made in SetUp, after the check for tools,
    // and not when the fixture is constructed.
    std::optional<temp_dir> dir;
};

// ---- Boot sectors and names ----

// A boot sector as mformat writes it for a 1.44 MB diskette.
std::string diskette_boot_sector()
{
    std::string s(512, '\0');
    // Boot sector fields are little-endian: 2880 is 0x0B40 and is stored as 40 0B.
    auto put16 = [&](std::size_t at, unsigned v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    s[0] = '\xEB';
    s[1] = 0x3C;
    s[2] = '\x90';
    put16(11, 512);
    s[13] = 1;
    put16(14, 1);
    s[16] = 2;
    // 224 entries of 32 bytes take 14 sectors. With one reserved sector and two FATs of nine, the
    // data starts at sector 33, and 2880 - 33 leaves 2847 clusters of one sector.
    put16(17, 224);
    put16(19, 2880);
    s[21] = '\xF0';
    put16(22, 9);
    s[510] = 0x55;
    s[511] = '\xAA';
    return s;
}

// Starts each case from a good sector and changes a single field, so a refusal can only come from
// that field or from the file size given with it.
TEST(FatBootSector, EveryCountIsCheckedAgainstTheImage)
{
    struct sector_case {
        const char* what;
        std::size_t offset;  // the bytes changed
        std::string bytes;
        std::uint64_t file_size;
        bool ok;
    };
    const std::uint64_t full = 1474560;
    // Strings holding a zero byte are given with their length, since a plain literal would end at
    // the zero and change fewer bytes. "FAT too small" leaves 512 bytes, room for 341 entries of
    // 12 bits where 2849 are needed. "FATs fill the disk" sets 0x05A0, so two FATs of 1440 sectors
    // take up all 2880.
    const sector_case cases[] = {
        {"as made", 0, "\xEB", full, true},
        {"a larger file", 0, "\xEB", full + 1, true},
        {"a near jump", 0, "\xE9", full, true},
        {"a truncated file", 0, "\xEB", full - 1, false},
        {"no mark", 510, std::string("\x55\x00", 2), full, false},
        {"no jump", 0, std::string("\x00", 1), full, false},
        {"300 bytes per sector", 11, std::string("\x2C\x01", 2), full, false},
        {"256 bytes per sector", 11, std::string("\x00\x01", 2), full, false},
        {"3 sectors per cluster", 13, "\x03", full, false},
        {"no sector per cluster", 13, std::string("\x00", 1), full, false},
        {"no reserved sector", 14, std::string("\x00\x00", 2), full, false},
        {"no FAT", 16, std::string("\x00", 1), full, false},
        {"three FATs", 16, "\x03", full, false},
        {"media byte 0x12", 21, "\x12", full, false},
        {"no sectors", 19, std::string("\x00\x00", 2), full, false},
        {"FAT too small", 22, std::string("\x01\x00", 2), full, false},
        {"FATs fill the disk", 22, std::string("\xA0\x05", 2), full, false},
        {"no root directory", 17, std::string("\x00\x00", 2), full, false},
    };
    for (const sector_case& c : cases) {
        std::string s = diskette_boot_sector();
        s.replace(c.offset, c.bytes.size(), c.bytes);
        fat_geometry g;
        std::string why;
        const int rc =
            fat_parse_boot_sector(reinterpret_cast<const unsigned char*>(s.data()), s.size(), c.file_size, g, why);
        EXPECT_EQ(rc == FAT_OK, c.ok) << c.what << ": " << why;
        // The accepted cases differ only in the jump byte and the file size, so they share one
        // expected geometry. A longer file in particular must not add clusters.
        if (c.ok) {
            EXPECT_EQ(g.fat_bits, 12);
            EXPECT_EQ(g.cluster_count, 2847u);
            EXPECT_EQ(g.data_offset(), 33u * 512);
        } else {
            // A refusal has to come with a reason that can be shown to the user.
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
    std::string s = diskette_boot_sector();
    fat_geometry g;
    std::string why;
    // The sector is good but its length is given as 511, one byte short, so the length has to be
    // checked apart from the content.
    EXPECT_EQ(fat_parse_boot_sector(reinterpret_cast<const unsigned char*>(s.data()), 511, 1474560, g, why),
              FAT_BAD_IMAGE);
}

// Reading accepts more than packing does: a stored name with a blank inside is listed, but "A
// B.TXT" is refused for a new file. Packing in turn accepts lower case and stores it in upper
// case.
TEST(FatNames, ShortNamesAsDosNamesThem)
{
    struct read_case {
        const char* raw;  // 11 bytes
        const char* name;
    };
    // A first byte of 0xE5 marks a deleted entry on disk, so a name that really starts with it is
    // stored with 0x05 and turned back on reading. That literal is split because "\x05BC" would be
    // taken as one long hex escape. An empty expected name means that DOS could not use the entry.
    const read_case reads[] = {
        {"README  TXT", "README.TXT"},
        {"NOEXT      ", "NOEXT"},
        {"O RVAN  XYZ", "O RVAN.XYZ"},  // a blank inside is a character of the name
        {"AB    C X Y", "AB    C.X Y"},
        {"\x05"
         "BC     TXT",
         "\xE5"
         "BC.TXT"},
        {"\x82T\xE9     TXT", "\x82T\xE9.TXT"},  // code page letters
        {"$X{}~!  @#%", "$X{}~!.@#%"},
        {"A/B     TXT", ""},
        {"A*      TXT", ""},
        {"A.B     TXT", ""},
        {"abc     TXT", ""},  // lower case DOS never stored
        {"A\x1b[31m  TXT", ""},
        {" ABC    TXT", ""},
        {"CON        ", ""},
        {"PRN     TXT", ""},
        {".          ", ""},
    };
    for (const read_case& c : reads)
        EXPECT_EQ(fat_short_name(reinterpret_cast<const unsigned char*>(c.raw)), c.name) << c.raw;

    struct pack_case {
        const char* name;
        const char* raw;  // nullptr: refused
    };
    // Device names are refused in either case and with an extension too, as "nul" and "COM1.DAT"
    // show. The 0xE5 case is the reverse of the one among the reads.
    const pack_case packs[] = {
        {"readme.txt", "README  TXT"},
        {"NOEXT", "NOEXT      "},
        {"-V", "-V         "},
        {"\xE5"
         "X",
         "\x05X         "},
        {"A~1.TXT", "A~1     TXT"},
        {"", nullptr},
        {"A B.TXT", nullptr},
        {"NINECHARS", nullptr},
        {"A.TEXT", nullptr},
        {"A.B.C", nullptr},
        {".", nullptr},
        {"A*.TXT", nullptr},
        {"A/B", nullptr},
        {"nul", nullptr},
        {"COM1.DAT", nullptr},
        {"A\x7F", nullptr},
    };
    for (const pack_case& c : packs) {
        unsigned char raw[11];
        const bool ok = fat_pack_name(c.name, raw);
        EXPECT_EQ(ok, c.raw != nullptr) << c.name;
        // Both conditions are needed: if a name is accepted by mistake there is no expected string
        // to compare with, and if it is refused `raw` may hold nothing.
        if (ok && c.raw) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 11), std::string(c.raw, 11)) << c.name;
        }
    }
}

// ---- Reading what others made ----

TEST_F(FatImage, EveryGeometryReadsAsMtoolsReadsIt)
{
    struct geometry_case {
        const char* what;
        std::uint64_t bytes;
        std::vector<std::string> command;
        int fat_bits;
    };
    const std::uint64_t k = 1024;
    // The sizes must fit the commands, for instance 65536 sectors of 512 bytes are 32 MB. FAT32
    // needs at least 65525 clusters, which 48 MB gives only with small clusters: it has 98304
    // sectors, taken one per cluster. The last case shows that nothing may assume sectors of 512
    // bytes.
    const geometry_case cases[] = {
        {"160 KB", 160 * k, {"mformat", "-f", "160"}, 12},
        {"180 KB", 180 * k, {"mformat", "-f", "180"}, 12},
        {"320 KB", 320 * k, {"mformat", "-f", "320"}, 12},
        {"360 KB", 360 * k, {"mformat", "-f", "360"}, 12},
        {"720 KB", 720 * k, {"mformat", "-f", "720"}, 12},
        {"1.2 MB", 1200 * k, {"mformat", "-f", "1200"}, 12},
        {"1.44 MB", 1440 * k, {"mformat", "-f", "1440"}, 12},
        {"2.88 MB", 2880 * k, {"mformat", "-f", "2880"}, 12},
        {"1.44 MB by mkfs.fat", 1440 * k, {"mkfs.fat", "-F", "12"}, 12},
        {"720 KB by mkfs.fat", 720 * k, {"mkfs.fat", "-F", "12", "-f", "1"}, 12},
        {"32 MB hard disk", 32 * k * k, {"mformat", "-T", "65536"}, 16},
        {"16 MB FAT16 by mkfs.fat", 16 * k * k, {"mkfs.fat", "-F", "16"}, 16},
        {"64 MB, 2 KB clusters", 64 * k * k, {"mkfs.fat", "-F", "16", "-s", "4"}, 16},
        {"48 MB FAT32", 48 * k * k, {"mkfs.fat", "-F", "32", "-s", "1"}, 32},
        {"64 MB FAT16, 2048-byte sectors", 64 * k * k, {"mkfs.fat", "-F", "16", "-S", "2048", "-s", "1"}, 16},
    };
    // The sizes sit on edges: an empty file has no cluster at all, 512 bytes fill one sector
    // exactly, and 2049 is one byte more than a 2 KB cluster. Together they are about 112 KB, so
    // that the 160 KB disk still holds them.
    const file_tree tree = made_up_tree({{"README.TXT", 5},
                                         {"EMPTY.DAT", 0},
                                         {"ORVAN.DIR/ORVAN.EXE", 40000},
                                         {"ORVAN.DIR/ONE.BIN", 512},
                                         {"ORVAN.DIR/SUB/DEEP.TXT", 2049},
                                         {"LEX.MLX", 70001}});
    write_tree(path("tree"), tree);
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = path("geometry.img");
        std::string why;
        ASSERT_TRUE(made(image, c.bytes, c.command, why)) << why;
        std::vector<std::string> copy = {"mcopy", "-s", "-i", image};
        for (const char* top : {"README.TXT", "EMPTY.DAT", "ORVAN.DIR", "LEX.MLX"})
            copy.push_back(path("tree") + "/" + top);
        copy.push_back("::/");
        const command_result r = mtools_command(copy);
        ASSERT_EQ(r.status, 0) << r.err;
        auto v = open_volume(image);
        // Checked here because the next line dereferences it.
        ASSERT_TRUE(v);
        EXPECT_EQ(v->geometry().fat_bits, c.fat_bits);
        EXPECT_EQ(tree_diff(upper_names(read_image(image)), tree_through(image)), "");
        EXPECT_EQ(tree_diff(upper_names(tree), tree_through(image)), "");
        // The free space comes from the layer's own count on one side and from the image tools on
        // the other.
        EXPECT_EQ(free_bytes_through(image), image_free_bytes(image));
        ASSERT_TRUE(fs::remove(image));
    }
}

TEST_F(FatImage, EntriesDosCannotNameAreLeftOutAloneAndLongNamesFindNothing)
{
    // mtools with long names, as Windows makes them: "Long Name.txt" gets a short name of its own.
    const std::string image = path("names.img");
    std::string why;
    write_tree(path("names"), made_up_tree({{"AAAAAAAA.TXT", 10},
                                            {"BBBBBBBB.TXT", 20},
                                            {"CCCCCCCC.TXT", 30},
                                            {"DDDDDDDD.TXT", 40},
                                            {"ORVAN.BAT", 50}}));
    ASSERT_TRUE(make_image(image, path("names"), why)) << why;
    const command_result r = run_command({"env", "HOME=/dev/null", "MTOOLSRC=/dev/null", "mcopy", "-i", image,
                                          path("names") + "/ORVAN.BAT", "::/Long Name.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The directory order is that of the host directory; find each entry by its name.
    const std::string before = read_file(image);
    // Offsets are looked up in the copy taken before the first patch, so they stay right while
    // names are overwritten. The search starts at sector 19, where the root directory follows the
    // boot sector and the two FATs.
    auto slot = [&](const std::string& raw) {
        const std::size_t at = before.find(raw, 19 * 512);
        EXPECT_NE(at, std::string::npos) << raw;
        return at;
    };
    // Each replacement is again 11 bytes, the length of the name field, so attributes, cluster and
    // size in the same entry stay as they were.
    patch(image, slot("AAAAAAAATXT"), "O RVAN  XYZ");
    patch(image, slot("BBBBBBBBTXT"), std::string("\x05") + "BBBBBBBTXT");
    patch(image, slot("CCCCCCCCTXT"), "A/B     TXT");
    patch(image, slot("DDDDDDDDTXT"), "abc     TXT");
    // The long name of LONGNA~1.TXT spelled as the real ORVAN.BAT: one long-name entry before it.
    std::string lfn = before.substr(slot("LONGNA~1TXT") - 32, 32);
    // An attribute byte of 0x0F marks a long-name entry. The check makes sure that the 32 bytes
    // before the short entry are what the next step is going to rewrite.
    ASSERT_EQ(lfn[11], '\x0F');
    lfn = long_name_spelled(lfn, "ORVAN.BAT");
    patch(image, slot("LONGNA~1TXT") - 32, lfn);
    auto v = open_volume(image);
    std::vector<fat_entry> entries;
    ASSERT_EQ(v->list(FAT_ROOT, entries), FAT_OK) << fat_state.message;
    std::map<std::string, std::uint32_t> named;
    int unnamed = 0;
    for (const fat_entry& e : entries) {
        if (e.name.empty())
            ++unnamed;
        else
            named[e.name] = e.size;
    }
    // LONGNA~1.TXT appears under its short name although its long name now reads ORVAN.BAT. Its
    // size is 50 as well because it was copied from ORVAN.BAT.
    const std::map<std::string, std::uint32_t> expected = {{"O RVAN.XYZ", 10},
                                                           {"\xE5"
                                                            "BBBBBBB.TXT",
                                                            20},
                                                           {"ORVAN.BAT", 50},
                                                           {"LONGNA~1.TXT", 50}};
    EXPECT_EQ(named, expected);
    // These are the entries patched to "A/B" and "abc": they stay in the list with an empty name
    // and do not make the whole directory fail.
    EXPECT_EQ(unnamed, 2);
    // The content is still that made for AAAAAAAA.TXT, since only the name field of the entry was
    // changed.
    EXPECT_EQ(read_through(*v, *entry(*v, FAT_ROOT, "O RVAN.XYZ")), made_up("AAAAAAAA.TXT", 10));
    EXPECT_EQ(read_through(*v, *entry(*v, FAT_ROOT, "ORVAN.BAT")), made_up("ORVAN.BAT", 50));
}

TEST_F(FatImage, ABrokenChainMakesOnlyItsFileUnreadable)
{
    const file_tree tree = made_up_tree({{"A.BIN", 3000}, {"B.BIN", 3000}, {"SUB/C.TXT", 10}});
    const std::string good = diskette("good.img", tree);
    const std::string bytes = read_file(good);
    // The entry holds its first cluster at offset 26, low byte first. On these FAT12 images that
    // is the whole number.
    auto first_cluster = [&](const char* raw) {
        const std::size_t at = bytes.find(raw, 19 * 512);
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 26]) |
                                     (static_cast<unsigned char>(bytes[at + 27]) << 8));
    };
    const unsigned a = first_cluster("A       BIN");
    // Sets FAT12 entry `cluster` in both FATs.
    auto set_fat = [&](const std::string& image, unsigned cluster, unsigned value) {
        for (std::uint64_t copy = 0; copy < 2; ++copy) {
            // Two entries share three bytes, so entry n starts at byte n * 3 / 2. Entry 3 starts
            // at byte 4 and takes the upper 12 bits of the two bytes there, entry 4 starts at byte
            // 6 and takes the lower 12. The other four bits belong to a neighbour and are kept.
            const std::uint64_t at = 512 + copy * 9 * 512 + cluster * 3 / 2;
            const std::string now = read_file(image).substr(at, 2);
            unsigned w = static_cast<unsigned char>(now[0]) | (static_cast<unsigned char>(now[1]) << 8);
            w = (cluster & 1) ? ((w & 0x000F) | (value << 4)) : ((w & 0xF000) | value);
            patch(image, at, std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)});
        }
    };
    struct broken {
        const char* what;
        unsigned cluster;  // of A.BIN's chain, counted from its first
        unsigned value;    // its link instead
    };
    // A free cluster far from both files.
    const unsigned spare = 2000;
    // A.BIN's 3000 bytes take six clusters, a to a + 5, as the cases count on its chain being in
    // one piece. An end at a + 3 leaves four clusters, and a link from a + 5 to the spare one
    // makes seven. The last cluster of the disk is 2848, as numbering starts at 2, so 2849 is the
    // first number outside.
    const broken cases[] = {
        {"a loop back to the start", 2, a},    {"a loop onto itself", 0, a},         {"a free cluster", 1, 0},
        {"a bad cluster", 1, 0xFF7},           {"beyond the last cluster", 1, 2849}, {"a reserved link", 1, 1},
        {"ends two clusters short", 3, 0xFFF}, {"one cluster too long", 5, spare},
    };
    for (const broken& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = path("broken.img");
        ASSERT_TRUE(write_file(image, bytes));
        set_fat(image, a + c.cluster, c.value);
        // The spare cluster needs an end mark of its own. Without it the chain would run into a
        // free cluster, which is another case, and the length would not be tested.
        if (c.value == spare)
            set_fat(image, spare, 0xFFF);
        auto v = open_volume(image);
        auto e = entry(*v, FAT_ROOT, "A.BIN");
        ASSERT_TRUE(e);
        std::unique_ptr<fat_reader> r;
        // The damage is found on opening, before any bytes are handed out, so a caller does not
        // get half a file.
        EXPECT_EQ(v->open_file(*e, r), FAT_BAD_IMAGE);
        EXPECT_FALSE(fat_state.message.empty());
        EXPECT_EQ(read_through(*v, *entry(*v, FAT_ROOT, "B.BIN")), tree.at("B.BIN"));
        EXPECT_EQ(read_through(*v, *entry(*v, dir_of(*v, "SUB"), "C.TXT")), tree.at("SUB/C.TXT"));
    }
    // A loop in a directory's chain makes that directory unreadable.
    const std::string image = path("looped.img");
    ASSERT_TRUE(write_file(image, bytes));
    const unsigned sub = first_cluster("SUB        ");
    // The directory's first cluster now links to itself, and a walk that did not watch for loops
    // would not end.
    set_fat(image, sub, sub);
    auto v = open_volume(image);
    std::vector<fat_entry> entries;
    EXPECT_EQ(v->list(sub, entries), FAT_BAD_IMAGE);
    // The root still lists, although one of its entries leads to the damaged directory.
    EXPECT_EQ(v->list(FAT_ROOT, entries), FAT_OK);
}

// ---- Writing, checked by fsck.fat and mtools ----

struct fs_case {
    const char* what;
    std::uint64_t bytes;
    // The words that `made` takes: the tool first, then its options without the image.
    std::vector<std::string> command;
    int fat_bits;
};

// One file system for each width of FAT entry, as 12, 16 and 32 bits are stored differently and
// only FAT32 has an FSInfo sector.
const fs_case FILE_SYSTEMS[] = {
    {"FAT12 diskette", 1474560, {"mformat", "-f", "1440"}, 12},
    {"FAT16 hard disk", 32u << 20, {"mformat", "-T", "65536"}, 16},
    {"FAT32 hard disk", 48u << 20, {"mkfs.fat", "-F", "32", "-s", "1"}, 32},
};

TEST_F(FatImage, WritesReadBackByteForByteAndLeaveTheFileSystemClean)
{
    for (const fs_case& f : FILE_SYSTEMS) {
        SCOPED_TRACE(f.what);
        const std::string image = path("written.img");
        std::string why;
        ASSERT_TRUE(made(image, f.bytes, f.command, why)) << why;
        // Kept for the last free-space check, which shows that the counts really moved and do not
        // agree just because neither changed.
        const std::uint64_t empty = free_bytes_through(image);
        file_tree expected;
        // Made in lower case and found below as ORVAN.DIR, so the name must have been stored in
        // upper case. The third call then has to collide with it.
        ASSERT_EQ(mkdir_through(image, "", "orvan.dir"), FAT_OK) << fat_state.message;
        ASSERT_EQ(mkdir_through(image, "ORVAN.DIR", "SUB"), FAT_OK) << fat_state.message;
        EXPECT_EQ(mkdir_through(image, "", "ORVAN.DIR"), FAT_EXISTS);
        expected["ORVAN.DIR"] = std::nullopt;
        expected["ORVAN.DIR/SUB"] = std::nullopt;
        // The sizes lie around a 512-byte sector and around the 32767-byte block that
        // write_through uses. Each size is also the seed, so no two of the larger files share
        // their content.
        for (std::size_t n : {0, 1, 511, 512, 513, 32767, 32768, 100000}) {
            const std::string name = "F" + std::to_string(n) + ".BIN";
            const std::string bytes = random_bytes(n, static_cast<unsigned>(n));
            ASSERT_EQ(write_through(image, "ORVAN.DIR", name, bytes), FAT_OK) << name << ": " << fat_state.message;
            expected["ORVAN.DIR/" + name] = bytes;
        }
        // Replaced by a bigger and by a smaller file, appended to, and more entries than one
        // cluster of the directory holds.
        expected["ORVAN.DIR/F513.BIN"] = random_bytes(70000, 9);
        // The lower-case name must find and replace F513.BIN; a second entry instead would show up
        // in the tree comparison.
        ASSERT_EQ(write_through(image, "ORVAN.DIR", "f513.bin", *expected["ORVAN.DIR/F513.BIN"]), FAT_OK);
        expected["ORVAN.DIR/F100000.BIN"] = "short";
        ASSERT_EQ(write_through(image, "ORVAN.DIR", "F100000.BIN", "short"), FAT_OK);
        *expected["ORVAN.DIR/F511.BIN"] += "appended";
        ASSERT_EQ(write_through(image, "ORVAN.DIR", "F511.BIN", "appended", true), FAT_OK);
        // A cluster of 512 bytes holds 16 entries of 32 bytes. Forty files with "." and ".." make
        // 42 entries, or 1344 bytes, so the directory grows to three such clusters.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "MANY" + std::to_string(i) + ".TXT";
            ASSERT_EQ(write_through(image, "ORVAN.DIR/SUB", name, name), FAT_OK) << fat_state.message;
            expected["ORVAN.DIR/SUB/" + name] = name;
        }
        EXPECT_EQ(image_problems(image), "");
        EXPECT_EQ(tree_diff(expected, upper_names(read_image(image))), "");
        EXPECT_EQ(tree_diff(expected, tree_through(image)), "");
        EXPECT_EQ(free_bytes_through(image), image_free_bytes(image));
        EXPECT_LT(free_bytes_through(image), empty);
        // New entries are plain upper-case 8.3 entries: mtools shows no long name.
        const command_result listing = mtools_command({"mdir", "-i", image, "::/ORVAN.DIR"});
        EXPECT_NE(listing.out.find("F32767   BIN     32767"), std::string::npos) << listing.out;
        if (f.fat_bits == 32) {
            // FSInfo holds the free count the FAT gives.
            const std::string bytes = read_file(image);
            auto v = open_volume(image);
            std::uint32_t n;
            ASSERT_EQ(v->free_clusters(n), FAT_OK);
            // FSInfo is in sector 1 here and has its free count at offset 488. The image is read
            // before the volume is opened again, so the value is what the earlier writes stored.
            EXPECT_EQ(le32_at(bytes, 512 + 488), n);
        }
        ASSERT_TRUE(fs::remove(image));
    }
}

// FSInfo is only a hint, and a wrong one must neither let a write through that does not fit nor
// survive the next successful one.
TEST_F(FatImage, AStaleFsinfoChangesNothingAndIsSetRight)
{
    const std::string image = path("fat32.img");
    std::string why;
    ASSERT_TRUE(made(image, 48u << 20, {"mkfs.fat", "-F", "32", "-s", "1"}, why)) << why;
    const std::uint64_t free = free_bytes_through(image);
    // Filled to 20 free clusters, with FSInfo claiming 20000.
    ASSERT_EQ(write_through(image, "", "FILL.BIN", std::string(free - 20 * 512, 'f')), FAT_OK) << fat_state.message;
    // Takes one of the 20 free clusters, leaving the 19 that the count must show below.
    ASSERT_EQ(write_through(image, "", "KEEP.TXT", "old"), FAT_OK);
    // These four bytes are 0x00004E20, or 20000, in little-endian order.
    patch(image, 512 + 488, std::string("\x20\x4E\x00\x00", 4));
    EXPECT_EQ(free_bytes_through(image), 19u * 512);
    // Twenty clusters are asked for and 19 are free. Trusting the patched count would let this
    // write start.
    EXPECT_EQ(write_through(image, "", "BIG.BIN", std::string(20 * 512, 'b')), FAT_FULL);
    // The replacement fails as well, since KEEP.TXT's single old cluster does not count as free
    // while the new bytes are being written.
    EXPECT_EQ(write_through(image, "", "KEEP.TXT", std::string(20 * 512, 'n')), FAT_FULL);
    EXPECT_EQ(tree_through(image).at("KEEP.TXT"), "old");
    EXPECT_EQ(tree_through(image).count("BIG.BIN"), 0u);
    ASSERT_EQ(write_through(image, "", "SMALL.BIN", std::string(512, 's')), FAT_OK);
    // One cluster fewer than the real 19, not than the claimed 20000: the count was worked out
    // from the FAT and then stored.
    EXPECT_EQ(le32_at(read_file(image), 512 + 488), 18u);
    EXPECT_EQ(image_problems(image), "");
}

TEST_F(FatImage, WhatDoesNotFitIsNotLinkedAndTheOldFileStays)
{
    // Clusters on this diskette are 512 bytes, which the sizes below rely on: leaving 1024 bytes
    // means two free clusters, and 1025 bytes need three.
    const std::string image = diskette("full.img", {{"KEEP.TXT", "keep"}});
    const std::uint64_t free = free_bytes_through(image);
    ASSERT_EQ(write_through(image, "", "FILL.BIN", std::string(free - 1024, 'x')), FAT_OK) << fat_state.message;
    const file_tree before = read_image(image);
    // Two free clusters: a new file of three does not fit, nor a replacement of three clusters
    // (the old one's are not reused: its bytes stay until the new ones are whole).
    EXPECT_EQ(write_through(image, "", "BIG.BIN", std::string(1025, 'b')), FAT_FULL);
    EXPECT_EQ(write_through(image, "", "KEEP.TXT", std::string(1025, 'n')), FAT_FULL);
    EXPECT_EQ(read_image(image), before);
    EXPECT_EQ(free_bytes_through(image), 1024u);
    EXPECT_EQ(image_problems(image), "");
    // Fits exactly: both free clusters take the new bytes, and KEEP.TXT's old one is given back
    // afterwards.
    ASSERT_EQ(write_through(image, "", "KEEP.TXT", std::string(1024, 'r')), FAT_OK);
    EXPECT_EQ(tree_through(image).at("KEEP.TXT"), std::string(1024, 'r'));
    EXPECT_EQ(free_bytes_through(image), 512u);  // the old cluster is free again
    // A directory needs a cluster for its own entries, so the first one takes the last free
    // cluster and the second finds none.
    EXPECT_EQ(mkdir_through(image, "", "NEWDIR"), FAT_OK);
    EXPECT_EQ(mkdir_through(image, "", "NEWDIR2"), FAT_FULL);
    EXPECT_EQ(image_problems(image), "");

    // The root of a 1.44 MB diskette holds 224 entries.
    const std::string root = diskette("root.img");
    for (int i = 0; i < 224; ++i)
        ASSERT_EQ(write_through(root, "", "F" + std::to_string(i) + ".TXT", "x"), FAT_OK) << i;
    // There is plenty of free space here, 224 files having taken one cluster each of 2847. The
    // refusal comes from the root's fixed size, since on FAT12 it cannot grow like a directory
    // with a chain.
    EXPECT_EQ(write_through(root, "", "ONE.MOR", "x"), FAT_DIRECTORY_FULL);
    EXPECT_EQ(mkdir_through(root, "", "ONE.DIR"), FAT_DIRECTORY_FULL);
    EXPECT_EQ(image_problems(root), "");
    EXPECT_EQ(free_bytes_through(root), image_free_bytes(root));
}

TEST_F(FatImage, AnAbandonedWriterLeavesTheImageAsItWas)
{
    const std::string image = diskette("abandoned.img", {{"OLD.TXT", "old"}});
    const std::string before = read_file(image);
    {
        // The inner scope is what abandons the write: the writer is destroyed without commit
        // before the image is read again.
        auto v = open_volume(image, true);
        const auto old = entry(*v, FAT_ROOT, "OLD.TXT");
        std::unique_ptr<fat_writer> w;
        ASSERT_EQ(v->open_writer(FAT_ROOT, "OLD.TXT", &*old, true, w), FAT_OK);
        char buf[3];
        // The writer starts at the beginning with the old bytes kept. Reading them moves the
        // position to 3, so the write below continues after them.
        EXPECT_EQ(w->read(buf, 3), 3);
        EXPECT_EQ(std::string(buf, 3), "old");
        const std::string more = random_bytes(50000, 3);
        EXPECT_EQ(w->write(more.data(), more.size()), static_cast<long>(more.size()));
    }
    // Data went into clusters that stay free; the FAT and the directories are as they were.
    const std::string after = read_file(image);
    // The first 33 sectors are the boot sector, both FATs and the root directory. Only the data
    // area behind them may differ.
    EXPECT_EQ(after.substr(0, 33 * 512), before.substr(0, 33 * 512));
    EXPECT_EQ(tree_through(image).at("OLD.TXT"), "old");
    EXPECT_EQ(image_problems(image), "");
}

TEST_F(FatImage, AWriteProtectedImageIsReadAndNeverWritten)
{
    const std::string image = diskette("protected.img", {{"KEEP.TXT", "keep"}});
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const std::string before = read_file(image);
    // Asking for write access to a read-only file still gives a volume, one that can only be read,
    // so writable has to be asked after opening.
    auto v = open_volume(image, true);
    EXPECT_FALSE(v->writable());
    std::unique_ptr<fat_writer> w;
    EXPECT_EQ(v->open_writer(FAT_ROOT, "NEW.TXT", nullptr, false, w), FAT_WRITE_PROTECTED);
    fat_dir made;
    EXPECT_EQ(v->make_directory(FAT_ROOT, "NEW", made), FAT_WRITE_PROTECTED);
    EXPECT_EQ(read_through(*v, *entry(*v, FAT_ROOT, "KEEP.TXT")), "keep");
    // Comparing the whole file also rules out changes made by merely opening or reading, and not
    // just by the two refused calls.
    EXPECT_EQ(read_file(image), before);
}

TEST_F(FatImage, AFormattedDisketteIsCleanAndHasASerialOfItsOwn)
{
    const std::string a = path("a.img");
    const std::string b = path("b.img");
    ASSERT_EQ(fat_format_diskette(a, fat_new_serial()), FAT_OK) << fat_state.message;
    ASSERT_EQ(fat_format_diskette(b, fat_new_serial()), FAT_OK) << fat_state.message;
    EXPECT_EQ(fs::file_size(a), 1474560u);
    EXPECT_EQ(image_problems(a), "");
    // The volume serial is at offset 39 in a FAT12 boot sector. Two diskettes made one right after
    // the other must still differ in it.
    EXPECT_NE(le32_at(read_file(a), 39), le32_at(read_file(b), 39));
    auto v = open_volume(a);
    EXPECT_EQ(v->geometry().fat_bits, 12);
    EXPECT_EQ(v->geometry().cluster_count, 2847u);
    EXPECT_EQ(free_bytes_through(a), image_free_bytes(a));
    // mtools takes it as a diskette like its own.
    ASSERT_TRUE(write_file(path("x.txt"), "x"));
    // A foreign tool writing to the image is a stronger test than our own reader, which could
    // share a mistake with the formatting code.
    ASSERT_EQ(mtools_command({"mcopy", "-i", a, path("x.txt"), "::/X.TXT"}).status, 0);
    EXPECT_EQ(tree_through(a), (file_tree{{"X.TXT", "x"}}));
    // An existing file is never formatted over, nor a place that cannot be.
    const std::string before = read_file(b);
    // The fixed serial does not matter, as the call must fail without changing a byte of the
    // existing image.
    EXPECT_EQ(fat_format_diskette(b, 1), FAT_EXISTS);
    EXPECT_EQ(read_file(b), before);
    EXPECT_NE(fat_format_diskette(path("none/c.img"), 1), FAT_OK);
    // The failed format must not have made the missing parent directory either.
    EXPECT_FALSE(fs::exists(path("none")));
}

}  // namespace
