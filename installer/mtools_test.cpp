/*
 * Runs the mtools module against real disk images in a temporary directory, and its parsers
 * against fixed text. The image tests mostly prepare an image with the mtools commands themselves
 * or by patching its bytes, then call the module and compare its result code, its data and often
 * the image with what was prepared. The module keeps the tools it found, its time limit and its
 * last message in the global mtools_state, so the fixture resets it before and after each test and
 * looks the tools up again. Without mtools installed the image tests are skipped; the parser tests
 * still run.
 */
#include "installer/mtools.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

namespace fs = std::filesystem;

namespace {

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and
// a failing test can be repeated. Only the low eight bits of each 32-bit number are kept.
std::string random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Runs a command from PATH with the test's own environment, in a UTF-8 locale and with `extra`
// (NAME=value) in place of the variables of those names; its output goes to `out`. The exit
// status, or -1 when it could not run.
int run(const std::vector<std::string>& args, std::string* out = nullptr, const std::vector<std::string>& extra = {})
{
    // env takes the leading NAME=value words as settings, later ones overriding earlier ones, and
    // the first word without an equals sign as the command. So extra has to come before args, and
    // an LC_ALL in extra would replace the one here.
    std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), args.begin(), args.end());
    const e2e::command_result r = e2e::run_command(argv);
    if (out)
        *out = r.out;
    // 127 is the status env gives when it does not find the command. Turning it into -1 keeps a
    // missing tool apart from one that ran and failed.
    return r.status == 127 ? -1 : r.status;
}

// A file system a test can take apart: where the FAT and the root directory lie.
struct layout {
    // fat and root are byte offsets from the start of the image, not sector numbers. On a 1.44 MB
    // diskette fat is 512, after one reserved sector, and root is 512 + 2 * 9 * 512 = 9728.
    std::uint64_t fat = 0;
    std::uint64_t root = 0;
    std::uint32_t bps = 0;
};

// The helpers come in two kinds. put, mkdir_raw and attrib run the mtools commands directly, so
// they can make long names and flags that the module itself does not make; write, read, names and
// free_bytes go through the module under test. set_fat12, first_cluster and patch work on the raw
// bytes of the image.
class MtoolsImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        mtools_reset();
        // A skip leaves SetUp here and the test body does not run, but TearDown still does, with
        // dir still empty. That is why TearDown asks whether there is a directory.
        if (mtools_find_tools(std::getenv("PATH")) != MTOOLS_OK)
            GTEST_SKIP() << "mtools is not installed: " << mtools_state.message;
        dir.emplace("orvan-mtools-test");
        base = dir->path();
        image = (base / "a.img").string();
    }

    void TearDown() override
    {
        mtools_reset();
        if (dir) {
            // A test may take the directory's own permissions away.
            std::error_code ec;
            // The error_code form keeps a failure from throwing out of TearDown. The permissions
            // have to be back before dir.reset, which removes the tree.
            fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
            dir.reset();
        }
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on
    // with the next line. The same holds for put, mkdir_raw and attrib.
    void diskette(const std::string& path)
    {
        ASSERT_EQ(mtools_format_diskette(path), MTOOLS_OK) << mtools_state.message;
    }

    // The counter gives every call a file of its own, host0, host1 and so on, so a path returned
    // earlier still holds its bytes after later calls.
    fs::path host(const std::string& bytes)
    {
        fs::path p = base / ("host" + std::to_string(host_count++));
        e2e::write_file(p, bytes);
        return p;
    }

    // Puts a file into the image with mcopy itself, long names allowed as Windows would make them.
    void put(const std::string& img, const std::string& name, const std::string& bytes)
    {
        // "-D o" settles a name clash by overwriting, so mcopy has nothing to ask. The "::/" in
        // front makes the name a path from the root of the image, which keeps "-v" from being
        // taken as an option and allows "ORVAN.DIR/PLAIN.PRT".
        ASSERT_EQ(run({"mcopy", "-D", "o", "-i", img, host(bytes).string(), "::/" + name}), 0) << name;
    }

    // Goes round the module, so it can make a directory with a long name such as "Program Files",
    // for which the file system then holds a generated short name.
    void mkdir_raw(const std::string& img, const std::string& name)
    {
        ASSERT_EQ(run({"mmd", "-i", img, "::/" + name}), 0) << name;
    }

    void attrib(const std::string& img, const std::string& flag, const std::string& name)
    {
        ASSERT_EQ(run({"mattrib", "-i", img, flag, "::/" + name}), 0) << name;
    }

    // Returns the module's result instead of asserting on it, because many tests expect the write
    // to be refused. The bytes go through a host file, as mtools_write copies from a descriptor.
    int write(const std::string& img, const std::string& path, const std::string& bytes)
    {
        int fd = ::open(host(bytes).c_str(), O_RDONLY | O_CLOEXEC);
        int rc = mtools_write(img, path, fd);
        ::close(fd);
        return rc;
    }

    // The bytes of a file read through the module; `rc` gets the result.
    std::string read(const std::string& img, const std::string& path, int& rc)
    {
        // One output file serves all reads, and O_TRUNC empties it each time, so bytes of an
        // earlier read cannot pass for those of this one. Whatever arrived is returned even when
        // the read failed; the reported size is compared only after a success.
        fs::path out = base / "read-back";
        int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::uint64_t size = 0;
        rc = mtools_read(img, path, fd, size);
        ::close(fd);
        std::string bytes = e2e::read_file(out);
        if (rc == MTOOLS_OK) {
            EXPECT_EQ(size, bytes.size());
        }
        return bytes;
    }

    // Keeps the order in which the module lists the entries, so comparisons with a fixed vector
    // also check directory order. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    std::vector<std::string> names(const std::string& img, const std::string& dir)
    {
        std::vector<mtools_entry> entries;
        EXPECT_EQ(mtools_list(img, dir, entries), MTOOLS_OK) << mtools_state.message;
        std::vector<std::string> out;
        for (const mtools_entry& e : entries)
            out.push_back(e.name);
        return out;
    }

    // Free space counts in whole clusters: an empty 1.44 MB diskette has 2847 clusters of one
    // 512-byte sector, which gives 1,457,664 bytes.
    std::uint64_t free_bytes(const std::string& img)
    {
        mtools_free f;
        EXPECT_EQ(mtools_disk_free(img, f), MTOOLS_OK) << mtools_state.message;
        return f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector;
    }

    // An empty string stands for no problems, so a failure prints the problems that were found.
    void expect_clean(const std::string& img) { EXPECT_EQ(e2e::image_problems(img), ""); }

    // The FATs follow the reserved sectors and the root directory follows the last FAT. That holds
    // for FAT12 and FAT16; FAT32 keeps its root in a cluster chain, so these offsets would not
    // find it. The casts make the products 64 bits wide.
    layout where(const std::string& img)
    {
        mtools_geometry g;
        EXPECT_EQ(mtools_probe(img, g), MTOOLS_OK);
        layout l;
        l.bps = g.bytes_per_sector;
        l.fat = static_cast<std::uint64_t>(g.reserved_sectors) * g.bytes_per_sector;
        l.root = l.fat + static_cast<std::uint64_t>(g.fat_count) * g.sectors_per_fat * g.bytes_per_sector;
        return l;
    }

    // Opening for both input and output keeps the rest of the image; output alone would empty the
    // file first. The size stays the same as long as offset and length lie inside the image.
    static void patch(const std::string& img, std::uint64_t offset, const std::string& bytes)
    {
        std::fstream f(img, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Sets FAT12 entry `cluster` to `value` in both FATs of a 1.44 MB diskette.
    void set_fat12(const std::string& img, unsigned cluster, unsigned value)
    {
        layout l = where(img);
        for (std::uint64_t copy = 0; copy < 2; ++copy) {
            // A FAT12 entry is 12 bits, so two share three bytes and entry n starts in byte n * 3
            // / 2. For cluster 3 that is byte 4 of the FAT. A copy is 9 sectors of 512 bytes,
            // which ties this helper to the 1.44 MB format.
            std::uint64_t at = l.fat + copy * 9 * 512 + cluster * 3 / 2;
            std::string two = e2e::read_file(img).substr(at, 2);
            unsigned w = static_cast<unsigned char>(two[0]) | (static_cast<unsigned char>(two[1]) << 8);
            // In the little-endian word an odd cluster owns the upper 12 bits and an even one the
            // lower 12. The other four bits belong to the neighbouring entry and must stay:
            // writing 0xC00 for cluster 3 over 0x4003 gives 0xC003.
            w = (cluster & 1) ? ((w & 0x000F) | (value << 4)) : ((w & 0xF000) | value);
            patch(img, at, std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)});
        }
    }

    // The first cluster of root directory entry `index`.
    unsigned first_cluster(const std::string& img, int index)
    {
        // A directory entry is 32 bytes with its first cluster in bytes 26 and 27, low byte first.
        // The index counts raw slots from 0, and a long name takes extra slots in front of its
        // short one, so the callers use it on images whose names need one slot each.
        layout l = where(img);
        std::string e = e2e::read_file(img).substr(l.root + 32 * static_cast<std::uint64_t>(index), 32);
        return static_cast<unsigned char>(e[26]) | (static_cast<unsigned char>(e[27]) << 8);
    }

    // Stays empty until SetUp has found the tools, so a skipped test makes no directory.
    std::optional<e2e::temp_dir> dir;
    fs::path base;
    std::string image;
    int host_count = 0;
};

// The image is filled by mcopy and mmd, then the same entries are checked through listing,
// reading, wildcard search and stat. The names cover what a foreign disk may bring: lower and
// mixed case, blanks, letters beyond ASCII and names that look like options.
TEST_F(MtoolsImage, ListsShortAndLongNamesFlagsAndSizesInDirectoryOrder)
{
    diskette(image);
    put(image, "README.TXT", "12345");
    put(image, "noext", "1");
    put(image, "My Long File.txt", "22");
    put(image, "lower.txt", "333");
    put(image, "Mixed.Txt", "4444");
    mkdir_raw(image, "SUB");
    mkdir_raw(image, "Program Files");
    put(image, "-v", "-v");
    put(image, "-i", "-i");
    put(image, "hidden.sys", "h");
    attrib(image, "+h", "hidden.sys");
    put(image, "system.dat", "s");
    attrib(image, "+s", "system.dat");
    put(image, "locked.txt", "r");
    attrib(image, "+r", "locked.txt");
    put(image, "Grüße.txt", "u");  // a short name beyond ASCII: left out
    put(image, "日本.txt", "jp");  // a long name beyond ASCII over an ASCII short name: kept

    struct row {
        const char* name;
        const char* long_name;
        bool directory, hidden, system, read_only;
        std::uint64_t size;
    };
    // Fourteen entries were made and thirteen are expected, in the order they were made, since the
    // one whose short name is not ASCII drops out. A name in one case throughout, like lower.txt,
    // has no long name, while Mixed.Txt does. Directories have size 0.
    const row expected[] = {
        {"README.TXT", "", false, false, false, false, 5},
        {"NOEXT", "", false, false, false, false, 1},
        {"MYLONG~1.TXT", "My Long File.txt", false, false, false, false, 2},
        {"LOWER.TXT", "", false, false, false, false, 3},
        {"MIXED.TXT", "Mixed.Txt", false, false, false, false, 4},
        {"SUB", "", true, false, false, false, 0},
        {"PROGRA~1", "Program Files", true, false, false, false, 0},
        {"-V", "", false, false, false, false, 2},
        {"-I", "", false, false, false, false, 2},
        {"HIDDEN.SYS", "", false, true, false, false, 1},
        {"SYSTEM.DAT", "", false, false, true, false, 1},
        {"LOCKED.TXT", "", false, false, false, true, 1},
        {"__.TXT", "日本.txt", false, false, false, false, 2},
    };
    std::vector<mtools_entry> entries;
    ASSERT_EQ(mtools_list(image, "", entries), MTOOLS_OK) << mtools_state.message;
    // ASSERT rather than EXPECT: with more entries than rows the loop would run past the end of
    // expected.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const row& r = expected[i];
        const mtools_entry& e = entries[i];
        EXPECT_EQ(e.name, r.name) << i;
        EXPECT_EQ(e.long_name, r.long_name) << r.name;
        EXPECT_EQ(e.directory, r.directory) << r.name;
        EXPECT_EQ(e.hidden, r.hidden) << r.name;
        EXPECT_EQ(e.system, r.system) << r.name;
        EXPECT_EQ(e.read_only, r.read_only) << r.name;
        EXPECT_EQ(e.size, r.size) << r.name;
    }

    // The names that look like options read back as files.
    int rc;
    EXPECT_EQ(read(image, "-V", rc), "-v");
    EXPECT_EQ(rc, MTOOLS_OK) << mtools_state.message;
    // A leading backslash means the root and makes no difference, and lower case finds the
    // upper-case entry.
    EXPECT_EQ(read(image, "\\-i", rc), "-i");
    EXPECT_EQ(rc, MTOOLS_OK) << mtools_state.message;
    // A name with an empty extension is the name without one.
    EXPECT_EQ(read(image, "noext.", rc), "1");
    EXPECT_EQ(rc, MTOOLS_OK) << mtools_state.message;

    // Wildcards on the short names, normal files only, in directory order.
    struct find_case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // "*.*" gives nine of the thirteen entries, without the two directories, the hidden file and
    // the system file. "*" alone matches only names without an extension. A question mark may also
    // stand for no character at the end, so five of them match __ as well as LOWER, but not the
    // six letters of README. No match is an empty list and still MTOOLS_OK.
    const find_case finds[] = {
        {"*.*", {"README.TXT", "NOEXT", "MYLONG~1.TXT", "LOWER.TXT", "MIXED.TXT", "-V", "-I", "LOCKED.TXT", "__.TXT"}},
        {"*", {"NOEXT", "-V", "-I"}},
        {"*.TXT", {"README.TXT", "MYLONG~1.TXT", "LOWER.TXT", "MIXED.TXT", "LOCKED.TXT", "__.TXT"}},
        {"?????.TXT", {"LOWER.TXT", "MIXED.TXT", "__.TXT"}},
        {"my*.txt", {"MYLONG~1.TXT"}},
        {"*.SYS", {}},
    };
    for (const find_case& f : finds) {
        std::vector<std::string> found;
        EXPECT_EQ(mtools_find_files(image, "\\", f.pattern, found), MTOOLS_OK) << f.pattern;
        EXPECT_EQ(found, f.names) << f.pattern;
    }

    mtools_entry e;
    ASSERT_EQ(mtools_stat(image, "progra~1", e), MTOOLS_OK) << mtools_state.message;
    EXPECT_TRUE(e.directory);
    // The empty path is the root, which has no directory entry of its own but must still count as
    // a directory.
    EXPECT_EQ(mtools_stat(image, "", e), MTOOLS_OK);
    EXPECT_TRUE(e.directory);
    // A long name is no DOS name.
    EXPECT_EQ(mtools_stat(image, "Program Files", e), MTOOLS_NOT_FOUND);
}

// Covers the forms a directory path may take: lower case, a slash at either end, and an empty
// directory. The expected order, PLAIN before EPSON, is the order of creation, so a sorted list
// would fail.
TEST_F(MtoolsImage, SubdirectoriesListWithoutDotEntriesAndFilesAreNotDirectories)
{
    diskette(image);
    mkdir_raw(image, "ORVAN.DIR");
    put(image, "ORVAN.DIR/PLAIN.PRT", "p");
    put(image, "ORVAN.DIR/EPSON.PRT", "e");
    mkdir_raw(image, "EMPTY");
    EXPECT_EQ(names(image, "orvan.dir"), (std::vector<std::string>{"PLAIN.PRT", "EPSON.PRT"}));
    EXPECT_EQ(names(image, "/ORVAN.DIR/"), (std::vector<std::string>{"PLAIN.PRT", "EPSON.PRT"}));
    EXPECT_TRUE(names(image, "EMPTY").empty());

    std::vector<mtools_entry> entries;
    // The result depends on where the path goes wrong. A file as the last part is
    // MTOOLS_NOT_DIRECTORY, while a file in the middle, with X sought below it, is
    // MTOOLS_NOT_FOUND like a missing name.
    EXPECT_EQ(mtools_list(image, "ORVAN.DIR\\PLAIN.PRT", entries), MTOOLS_NOT_DIRECTORY);
    EXPECT_EQ(mtools_list(image, "MISSING", entries), MTOOLS_NOT_FOUND);
    EXPECT_EQ(mtools_list(image, "ORVAN.DIR\\PLAIN.PRT\\X", entries), MTOOLS_NOT_FOUND);

    // An empty root.
    std::string other = (base / "b.img").string();
    diskette(other);
    EXPECT_TRUE(names(other, "").empty());
}

TEST_F(MtoolsImage, BytesWrittenReadBackExactlyAsPlainShortNameEntries)
{
    diskette(image);
    ASSERT_EQ(mtools_make_directory(image, "orvan.dir"), MTOOLS_OK) << mtools_state.message;
    // The sizes lie on both sides of a cluster boundary, 512 bytes on this diskette, and of 32768,
    // the first value a signed 16-bit number cannot hold. Size 0 is the case of a file without any
    // cluster. Together they are 167,072 bytes, which fits.
    const std::size_t sizes[] = {0, 1, 511, 512, 513, 32767, 32768, 100000};
    for (std::size_t n : sizes) {
        std::string path = "orvan.dir\\f" + std::to_string(n) + ".bin";
        std::string bytes = random_bytes(n, static_cast<unsigned>(n));
        ASSERT_EQ(write(image, path, bytes), MTOOLS_OK) << path << ": " << mtools_state.message;
        // The same lower-case path is used for the write, the read and the stat, while mtype below
        // gets the upper-case name that should be in the directory.
        int rc;
        EXPECT_EQ(read(image, path, rc), bytes) << path;
        EXPECT_EQ(rc, MTOOLS_OK) << mtools_state.message;
        mtools_entry e;
        ASSERT_EQ(mtools_stat(image, path, e), MTOOLS_OK);
        EXPECT_EQ(e.size, n);
        // mtools itself reads the same bytes.
        std::string out;
        EXPECT_EQ(run({"mtype", "-i", image, "::/ORVAN.DIR/F" + std::to_string(n) + ".BIN"}, &out), 0);
        EXPECT_EQ(out, bytes) << path;
    }
    // Names given in lower case are stored as DOS stores them: upper case, no long name, no case bits.
    std::string listing;
    ASSERT_EQ(run({"mdir", "-i", image, "::/ORVAN.DIR"}, &listing, {"MTOOLS_LOWER_CASE=0"}), 0);
    // mdir pads the name to eight columns and shows the extension after a blank. With
    // MTOOLS_LOWER_CASE=0 it does not turn upper-case names into lower case, so lower case in this
    // listing would come from the entry itself.
    EXPECT_NE(listing.find("F32767   BIN     32767"), std::string::npos) << listing;
    std::vector<mtools_entry> entries;
    ASSERT_EQ(mtools_list(image, "ORVAN.DIR", entries), MTOOLS_OK);
    for (const mtools_entry& e : entries)
        EXPECT_EQ(e.long_name, "") << e.name;
    expect_clean(image);
}

// Damages the FAT under two files and expects an error instead of wrong bytes. The size in the
// directory entry stays right in both cases, so the fault shows only when the clusters are
// followed or counted.
TEST_F(MtoolsImage, ReadingChecksTheFileAndItsClusterChain)
{
    diskette(image);
    mkdir_raw(image, "SUB");
    // 3000 bytes take six clusters of 512. SUB, A.BIN and B.BIN are made in this order and take
    // one root slot each, so their indexes for first_cluster are 0, 1 and 2.
    put(image, "A.BIN", random_bytes(3000, 1));
    put(image, "B.BIN", random_bytes(3000, 2));
    int rc;
    read(image, "SUB", rc);
    EXPECT_EQ(rc, MTOOLS_IS_DIRECTORY);
    read(image, "MISSING.TXT", rc);
    EXPECT_EQ(rc, MTOOLS_NOT_FOUND);
    read(image, "A.BIN\\X", rc);
    EXPECT_EQ(rc, MTOOLS_NOT_FOUND);

    // A.BIN: clusters c..c+5. A loop back to its start after three clusters; mcopy alone would
    // deliver 3000 bytes of the first three clusters repeated.
    unsigned a = first_cluster(image, 1);
    // The third entry now leads back to the first cluster, so the chain runs a, a + 1, a + 2, a
    // and has no end.
    set_fat12(image, a + 2, a);
    read(image, "A.BIN", rc);
    EXPECT_EQ(rc, MTOOLS_BAD_IMAGE);
    EXPECT_NE(mtools_state.message.find("A.BIN"), std::string::npos) << mtools_state.message;
    // B.BIN: its chain ends after two clusters, short of its size.
    unsigned b = first_cluster(image, 2);
    // 0xFFF is an end mark in FAT12. The chain now holds 2 * 512 = 1024 bytes for a file of 3000.
    set_fat12(image, b + 1, 0xFFF);
    read(image, "B.BIN", rc);
    EXPECT_EQ(rc, MTOOLS_BAD_IMAGE);
}

// Replacing must give back the old clusters and keep one entry under the name, and a refused write
// must leave the target as it was.
TEST_F(MtoolsImage, AWriteReplacesAFileButNeverADirectoryOrAReadOnlyFile)
{
    diskette(image);
    const std::uint64_t empty = free_bytes(image);
    ASSERT_EQ(write(image, "X.TXT", random_bytes(20000, 3)), MTOOLS_OK) << mtools_state.message;
    ASSERT_EQ(write(image, "x.txt", "short"), MTOOLS_OK) << mtools_state.message;
    int rc;
    EXPECT_EQ(read(image, "X.TXT", rc), "short");
    EXPECT_EQ(names(image, ""), std::vector<std::string>{"X.TXT"});
    // The first version took 40 clusters for its 20000 bytes. After the overwrite only the single
    // cluster of the five new bytes is in use, so the other 39 have been freed.
    EXPECT_EQ(free_bytes(image), empty - 512);

    ASSERT_EQ(mtools_make_directory(image, "D"), MTOOLS_OK);
    EXPECT_EQ(write(image, "D", "x"), MTOOLS_IS_DIRECTORY);
    EXPECT_TRUE(names(image, "D").empty());  // mcopy would have put the file inside
    put(image, "RO.TXT", "keep");
    attrib(image, "+r", "RO.TXT");
    EXPECT_EQ(write(image, "RO.TXT", "lost"), MTOOLS_READ_ONLY);
    EXPECT_EQ(read(image, "RO.TXT", rc), "keep");
    // The parent has to be an existing directory: a missing NODIR and the file X.TXT in its place
    // give the same result.
    EXPECT_EQ(write(image, "NODIR\\X.TXT", "x"), MTOOLS_NOT_FOUND);
    EXPECT_EQ(write(image, "X.TXT\\Y.TXT", "x"), MTOOLS_NOT_FOUND);
    // Not a regular file to copy from.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(mtools_write(image, "N.TXT", fd), MTOOLS_FAILED);
    ::close(fd);
    expect_clean(image);
}

// Follows directories and files through making and removing, with the results for names that are
// taken, missing or of the wrong kind.
TEST_F(MtoolsImage, DirectoriesAreMadeOnceAndFilesRemoved)
{
    diskette(image);
    EXPECT_EQ(mtools_make_directory(image, "ORVAN.DIR"), MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(mtools_make_directory(image, "orvan.dir\\sub"), MTOOLS_OK) << mtools_state.message;
    // The name is what counts, not the kind of entry: a directory and, two lines below, a file
    // both give MTOOLS_EXISTS.
    EXPECT_EQ(mtools_make_directory(image, "ORVAN.DIR"), MTOOLS_EXISTS);
    ASSERT_EQ(write(image, "ORVAN.SPL", "a file"), MTOOLS_OK);
    EXPECT_EQ(mtools_make_directory(image, "ORVAN.SPL"), MTOOLS_EXISTS);
    EXPECT_EQ(mtools_make_directory(image, "NONE\\SUB"), MTOOLS_NOT_FOUND);
    mkdir_raw(image, "Long Directory");
    // mmd stored "Long Directory" under the short name LONGDI~1, and a new directory may not take
    // that one either.
    EXPECT_EQ(mtools_make_directory(image, "LONGDI~1"), MTOOLS_EXISTS);
    mtools_entry e;
    ASSERT_EQ(mtools_stat(image, "ORVAN.DIR\\SUB", e), MTOOLS_OK);
    EXPECT_TRUE(e.directory);
    EXPECT_EQ(e.name, "SUB");

    ASSERT_EQ(write(image, "ORVAN.DIR\\SUB\\F.TXT", "f"), MTOOLS_OK);
    put(image, "HID.TXT", "h");
    attrib(image, "+h", "HID.TXT");
    put(image, "RO.TXT", "r");
    attrib(image, "+r", "RO.TXT");
    EXPECT_EQ(mtools_remove(image, "ORVAN.DIR\\SUB\\F.TXT"), MTOOLS_OK) << mtools_state.message;
    EXPECT_TRUE(names(image, "ORVAN.DIR\\SUB").empty());
    // The hidden flag does not protect a file from removal; the read-only flag does.
    EXPECT_EQ(mtools_remove(image, "HID.TXT"), MTOOLS_OK);
    EXPECT_EQ(mtools_remove(image, "RO.TXT"), MTOOLS_READ_ONLY);
    EXPECT_EQ(mtools_remove(image, "ORVAN.DIR"), MTOOLS_IS_DIRECTORY);
    EXPECT_EQ(mtools_remove(image, "GONE.TXT"), MTOOLS_NOT_FOUND);
    // The empty path is the root. Removing it gives MTOOLS_NOT_FOUND, not MTOOLS_IS_DIRECTORY as
    // for ORVAN.DIR above.
    EXPECT_EQ(mtools_remove(image, ""), MTOOLS_NOT_FOUND);
    EXPECT_EQ(names(image, ""), (std::vector<std::string>{"ORVAN.DIR", "ORVAN.SPL", "LONGDI~1", "RO.TXT"}));
    expect_clean(image);
}

// Checks the module's figures against two other sources: minfo for the sector and cluster sizes,
// and the free bytes at the end of an mdir listing.
TEST_F(MtoolsImage, FreeSpaceIsClustersSectorsAndBytesAsMinfoAndMdirGiveThem)
{
    struct format_case {
        const char* name;
        unsigned megabytes;  // 0: a 1.44 MB diskette
        unsigned sectors_per_cluster;
        int fat_bits;
    };
    // Zero sectors per cluster leaves the choice to the format, so the loop compares the cluster
    // size only where one was asked for. Eight sectors of 512 bytes make 4 KB clusters; 32 MB then
    // has somewhat fewer than 8192 of them, still too many for FAT12, hence 16 bits.
    const format_case formats[] = {
        {"diskette.img", 0, 0, 12},
        {"hd32.img", 32, 0, 16},
        {"hd4k.img", 32, 8, 16},
    };
    for (const format_case& f : formats) {
        std::string img = (base / f.name).string();
        int rc = f.megabytes == 0 ? mtools_format_diskette(img)
                                  : mtools_format_hard_disk(img, f.megabytes, f.sectors_per_cluster);
        ASSERT_EQ(rc, MTOOLS_OK) << mtools_state.message;
        // With some clusters in use the free count differs from the total, so a mix-up of the two
        // would show below.
        put(img, "SOME.BIN", random_bytes(70000, 4));
        mtools_geometry g;
        ASSERT_EQ(mtools_probe(img, g), MTOOLS_OK) << mtools_state.message;
        EXPECT_EQ(g.fat_bits, f.fat_bits) << f.name;
        mtools_free free;
        ASSERT_EQ(mtools_disk_free(img, free), MTOOLS_OK) << mtools_state.message;

        std::string info;
        ASSERT_EQ(run({"minfo", "-i", img, "::"}, &info), 0);
        EXPECT_NE(info.find("sector size: " + std::to_string(free.bytes_per_sector) + " bytes"), std::string::npos)
            << info;
        EXPECT_NE(info.find("cluster size: " + std::to_string(free.sectors_per_cluster) + " sectors"),
                  std::string::npos)
            << info;
        if (f.sectors_per_cluster != 0) {
            EXPECT_EQ(free.sectors_per_cluster, f.sectors_per_cluster);
        }
        std::string listing;
        ASSERT_EQ(run({"mdir", "-i", img, "::/"}, &listing), 0);
        std::uint64_t bytes = 0;
        ASSERT_TRUE(mtools_parse_free_bytes(listing, bytes)) << listing;
        EXPECT_EQ(free.available_clusters * free.sectors_per_cluster * free.bytes_per_sector, bytes) << f.name;
        // The total is the number of data clusters from the boot sector, used or not, while the
        // line above counts only the free ones.
        EXPECT_EQ(free.total_clusters, g.cluster_count);
    }
}

TEST_F(MtoolsImage, FreeSpaceAtTheInstallationBoundary)
{
    // 2 sectors of 512 bytes a cluster: 1172 free clusters are 1,200,128 bytes, 1171 are 1,199,104.
    ASSERT_EQ(mtools_format_hard_disk(image, 2, 2), MTOOLS_OK) << mtools_state.message;
    mtools_free f;
    ASSERT_EQ(mtools_disk_free(image, f), MTOOLS_OK);
    // Guards the subtraction below, which is unsigned: with fewer than 1172 free clusters it would
    // wrap round to a huge length.
    ASSERT_GT(f.available_clusters, 1172u);
    // A cluster is 1024 bytes, so this length fills whole clusters and leaves exactly 1172. The
    // root directory has its own space, so the entry for FILL.BIN costs no cluster.
    ASSERT_EQ(write(image, "FILL.BIN", std::string((f.available_clusters - 1172) * 1024, 'f')), MTOOLS_OK)
        << mtools_state.message;
    ASSERT_EQ(mtools_disk_free(image, f), MTOOLS_OK);
    EXPECT_EQ(f.available_clusters, 1172u);
    EXPECT_EQ(f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector, 1200128u);
    // One byte takes a whole cluster, so the free space drops by 1024, from 1,200,128 to 1,199,104
    // bytes.
    ASSERT_EQ(write(image, "ONE.BIN", "1"), MTOOLS_OK);
    ASSERT_EQ(mtools_disk_free(image, f), MTOOLS_OK);
    EXPECT_EQ(f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector, 1199104u);
}

// Two ways to run full are checked: no free cluster, and no free slot in the root directory. In
// both the refused write must leave a sound file system.
TEST_F(MtoolsImage, AFullDiskRefusesTheWriteAndKeepsWhatWasThere)
{
    diskette(image);
    const std::uint64_t empty = free_bytes(image);
    // Leaves one cluster of 512 bytes free, so the next writes can test the limit to the byte.
    ASSERT_EQ(write(image, "FILL.BIN", std::string(empty - 512, 'x')), MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(free_bytes(image), 512u);
    // 513 bytes need two clusters and one is left. The list of names below shows that no partial
    // BIG.BIN stays behind, and the 512 bytes of LAST.BIN then still fit.
    EXPECT_EQ(write(image, "BIG.BIN", std::string(513, 'b')), MTOOLS_FULL);
    EXPECT_NE(mtools_state.message.find("full"), std::string::npos) << mtools_state.message;
    EXPECT_EQ(names(image, ""), std::vector<std::string>{"FILL.BIN"});
    EXPECT_EQ(write(image, "LAST.BIN", std::string(512, 'l')), MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(free_bytes(image), 0u);
    // An empty file needs a root slot but no cluster, so it can be made on a full disk. A
    // directory needs a cluster for its own entries, so the next line gives MTOOLS_FULL.
    EXPECT_EQ(write(image, "EMPTY.BIN", ""), MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(mtools_make_directory(image, "NEWDIR"), MTOOLS_FULL);
    int rc;
    EXPECT_EQ(read(image, "FILL.BIN", rc).size(), empty - 512);
    expect_clean(image);

    // The root directory of a 1.44 MB diskette holds 224 entries.
    std::string other = (base / "root.img").string();
    diskette(other);
    // One mcopy command takes all the files instead of one command for each. The names are
    // upper-case short names, so each takes a single slot and 224 of them fill the root exactly.
    std::vector<std::string> args = {"mcopy", "-i", other};
    for (int i = 0; i < 224; ++i) {
        fs::path p = base / ("F" + std::to_string(i) + ".TXT");
        e2e::write_file(p, "x");
        args.push_back(p.string());
    }
    args.push_back("::/");
    ASSERT_EQ(run(args), 0);
    // Most clusters of this diskette are still free. The result is the same as for a full disk, so
    // only the message tells the two apart.
    EXPECT_EQ(write(other, "ONE.MOR", "x"), MTOOLS_FULL);
    EXPECT_NE(mtools_state.message.find("directory is full"), std::string::npos) << mtools_state.message;
    expect_clean(other);
}

// Builds the state step by step: a small file in an early cluster, a filler up to the last free
// cluster, then the small file grown into that one. Listing, reading and writing must all still
// give the right result.
TEST_F(MtoolsImage, ADiskFilledToItsLastClusterStaysReadable)
{
    // Growing a file on a full disk, mcopy leads a chain from an early cluster to the last one;
    // mtools' own check of the FAT then takes that cluster for one past the end of the disk.
    diskette(image);
    ASSERT_EQ(mtools_make_directory(image, "ORVAN.DIR"), MTOOLS_OK) << mtools_state.message;
    ASSERT_EQ(write(image, "ORVAN.DIR\\ORVAN.CFG", std::string(100, 'c')), MTOOLS_OK) << mtools_state.message;
    // free_bytes is taken after the directory and the small file exist, so the filler leaves one
    // cluster, whatever those two used.
    ASSERT_EQ(write(image, "FILL.BIN", std::string(free_bytes(image) - 512, 'f')), MTOOLS_OK) << mtools_state.message;
    const std::string grown(700, 'g');
    // 700 bytes need two clusters: the one the old 100 bytes occupied and the last free one. After
    // that nothing is free.
    ASSERT_EQ(write(image, "ORVAN.DIR\\ORVAN.CFG", grown), MTOOLS_OK) << mtools_state.message;
    expect_clean(image);
    EXPECT_EQ(free_bytes(image), 0u);
    int rc;
    EXPECT_EQ(read(image, "ORVAN.DIR\\ORVAN.CFG", rc), grown);
    EXPECT_EQ(rc, MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(names(image, "ORVAN.DIR"), std::vector<std::string>{"ORVAN.CFG"});
    EXPECT_EQ(write(image, "MORE.TXT", "x"), MTOOLS_FULL) << mtools_state.message;

    // A FAT whose early entries lead past the last cluster is still refused.
    set_fat12(image, 3, 0xC00);  // cluster 3072 of 2848
    std::vector<mtools_entry> entries;
    // 0xC00 is 3072, but clusters are numbered from 2 and the last of the 2847 is 2848. The list
    // of the root is refused although the FAT12 root directory itself uses no cluster chain.
    EXPECT_EQ(mtools_list(image, "", entries), MTOOLS_BAD_IMAGE) << mtools_state.message;
}

// Every way of changing the image is tried on a file without write permission: a new file, an
// overwrite, a directory and a removal. Reading, listing and free space must still work.
TEST_F(MtoolsImage, AWriteProtectedImageIsReadButNeverChanged)
{
    diskette(image);
    put(image, "KEEP.TXT", "keep");
    mkdir_raw(image, "DIR");
    // The comparison with this copy at the end covers the whole image, so even a change the
    // listing does not show, such as a date or a FAT entry, would be found.
    const std::string before = e2e::read_file(image);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    EXPECT_EQ(write(image, "NEW.TXT", "new"), MTOOLS_WRITE_PROTECTED);
    EXPECT_EQ(write(image, "KEEP.TXT", "new"), MTOOLS_WRITE_PROTECTED);
    EXPECT_EQ(mtools_make_directory(image, "NEWDIR"), MTOOLS_WRITE_PROTECTED);
    EXPECT_EQ(mtools_remove(image, "KEEP.TXT"), MTOOLS_WRITE_PROTECTED);
    EXPECT_NE(mtools_state.message.find("write-protected"), std::string::npos) << mtools_state.message;
    int rc;
    EXPECT_EQ(read(image, "KEEP.TXT", rc), "keep");
    EXPECT_EQ(rc, MTOOLS_OK);
    EXPECT_EQ(names(image, ""), (std::vector<std::string>{"KEEP.TXT", "DIR"}));
    EXPECT_GT(free_bytes(image), 0u);
    EXPECT_EQ(e2e::read_file(image), before);
}

TEST_F(MtoolsImage, ImageFilesAreTakenByContentWhateverTheirNames)
{
    // Names mtools would read as an option or as an image offset.
    ASSERT_EQ(::chdir(base.c_str()), 0);
    // The names are used relative to the current directory, because an absolute path would begin
    // with a slash and hide the leading dash. "@@512" is how mtools writes an offset of 512 bytes
    // into an image file.
    const char* const odd[] = {"-i", "--help", "a.img@@512", "spaced name.img", "diskette"};
    for (const char* name : odd) {
        ASSERT_EQ(mtools_format_diskette(name), MTOOLS_OK) << name << ": " << mtools_state.message;
        // The content of HELLO.TXT is the name of its own image, so a command that reached the
        // wrong image would read back the wrong text.
        EXPECT_EQ(write(name, "HELLO.TXT", name), MTOOLS_OK) << name << ": " << mtools_state.message;
        int rc;
        EXPECT_EQ(read(name, "HELLO.TXT", rc), name);
        // 2880 sectors of 512 bytes. The size is asked from the file under its literal name, which
        // shows that no other name, such as one cut off at "@@", was used.
        EXPECT_EQ(fs::file_size(base / name), 1474560u) << name;
    }
    EXPECT_EQ(mtools_format_diskette("-i"), MTOOLS_EXISTS);
    int rc;
    EXPECT_EQ(read("-i", "HELLO.TXT", rc), "-i");
    // Leaves the temporary directory before TearDown removes it, so later tests do not run in a
    // directory that is gone.
    ASSERT_EQ(::chdir("/"), 0);
}

// Each case makes one kind of damage, then calls list, free space and write on it. Apart from the
// result code, the message has to be fit to print.
TEST_F(MtoolsImage, BrokenImagesGiveAClearResult)
{
    // make gets the path and puts the broken image there; for the missing file it does nothing.
    // result is what mtools_list has to return.
    struct broken {
        const char* what;
        std::function<void(const std::string&)> make;
        int result;
    };
    const std::string formatted = (base / "formatted.img").string();
    diskette(formatted);
    put(formatted, "A.TXT", "a");
    mkdir_raw(formatted, "SUB");
    const std::string good = e2e::read_file(formatted);
    const layout l = where(formatted);

    const broken cases[] = {
        {"missing file", [](const std::string&) {}, MTOOLS_NO_IMAGE},
        {"empty file", [](const std::string& p) { e2e::write_file(p, ""); }, MTOOLS_BAD_IMAGE},
        {"text file", [](const std::string& p) { e2e::write_file(p, std::string(4096, 't')); }, MTOOLS_BAD_IMAGE},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, MTOOLS_BAD_IMAGE},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, MTOOLS_BAD_IMAGE},
        {"truncated", [&](const std::string& p) { e2e::write_file(p, good.substr(0, good.size() - 1)); },
         MTOOLS_BAD_IMAGE},
        {"no 55 AA", [&](const std::string& p) { e2e::write_file(p, good.substr(0, 510) + "xx" + good.substr(512)); },
         MTOOLS_BAD_IMAGE},
        // A plausible boot sector over garbage.
        {"garbage FAT and root",
         [&](const std::string& p) {
             // Keeps the boot sector and replaces everything up to the end of the root directory.
             // With the root at 9728 and 224 * 32 = 7168 bytes long, that is 16896 - 512 = 16384
             // random bytes; the data area and the file size stay as they were.
             e2e::write_file(p, good.substr(0, 512) + random_bytes(l.root + 224 * 32 - 512, 5) +
                                    good.substr(l.root + 224 * 32));
         },
         MTOOLS_BAD_IMAGE},
        // The root holds one entry whose name carries a line feed and another with a terminal escape.
        {"control characters in names",
         [&](const std::string& p) {
             // The first 11 bytes of an entry are its name and extension. Both replacements are
             // exactly 11 bytes long, so the remaining fields and all later offsets stay in place.
             std::string b = good;
             b.replace(l.root, 11, "A\nB     TXT");
             b.replace(l.root + 32, 11, "\x1b[31m   TXT");
             e2e::write_file(p, b);
         },
         MTOOLS_BAD_IMAGE},
    };
    for (const broken& c : cases) {
        // The distance from the start of the array is the number of the case, so each gets a path
        // of its own: broken-0, broken-1 and so on.
        std::string img = (base / (std::string("broken-") + std::to_string(&c - cases))).string();
        c.make(img);
        std::vector<mtools_entry> entries;
        EXPECT_EQ(mtools_list(img, "", entries), c.result) << c.what << ": " << mtools_state.message;
        EXPECT_FALSE(mtools_state.message.empty()) << c.what;
        // A message may quote names from the image. Line feeds and escape sequences in them must
        // not reach a terminal, so only printable ASCII is accepted.
        for (char ch : mtools_state.message)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.what << ": " << mtools_state.message;
        mtools_free f;
        int free_rc = mtools_disk_free(img, f);
        // Control characters in names leave the FAT intact, so free space may still be found there
        // and no result is required.
        if (c.result != MTOOLS_OK && std::string(c.what) != "control characters in names") {
            EXPECT_EQ(free_rc, c.result) << c.what;
        }
        EXPECT_NE(write(img, "NEW.TXT", "n"), MTOOLS_OK) << c.what;
    }

    // A loop in a directory's chain: mtools says so and goes on; here it is an error.
    std::string looped = (base / "looped.img").string();
    e2e::write_file(looped, good);
    unsigned sub = first_cluster(looped, 1);
    // The only cluster of SUB now follows itself. SUB is the second entry of the root, after
    // A.TXT, hence index 1 above.
    set_fat12(looped, sub, sub);
    std::vector<mtools_entry> entries;
    EXPECT_EQ(mtools_list(looped, "SUB", entries), MTOOLS_BAD_IMAGE) << mtools_state.message;
    EXPECT_EQ(mtools_make_directory(looped, "SUB\\NEW"), MTOOLS_BAD_IMAGE) << mtools_state.message;
}

TEST_F(MtoolsImage, NamesThatAreNoPlainShortNamesNeverReachMtools)
{
    diskette(image);
    put(image, "A.TXT", "a");
    put(image, "AB.TXT", "ab");
    mkdir_raw(image, "SUB");
    // A short name with a wildcard in it, as only a broken or crafted disk holds it.
    layout l = where(image);
    // The second root slot, AB.TXT, gets the name "A*" padded to eight bytes and the extension
    // TXT. The listing below leaves this entry out.
    patch(image, l.root + 32, "A*      TXT");
    // Taken after the patch, so the comparison at the end shows that none of the refused calls
    // changed a byte.
    const std::string before = e2e::read_file(image);
    EXPECT_EQ(names(image, ""), (std::vector<std::string>{"A.TXT", "SUB"}));

    // The last ones are DOS devices: no file has such a name, and none is made.
    const char* const refused[] = {"A*.TXT", "A?.TXT",  "*.*", "[A].TXT",        "A B.TXT",   "LONGNAME1.TXT", "A.TEXT",
                                   "A.B.C",  ".",       "..",  "SUB\\..\\A.TXT", "A\x01.TXT", "\xc3\x84.TXT",  "A:B",
                                   "CON",    "PRN.TXT", "nul", "COM1.DAT",       "LPT1"};
    for (const char* name : refused) {
        int rc;
        read(image, name, rc);
        EXPECT_EQ(rc, MTOOLS_NOT_FOUND) << name;
        // Looking for a name that cannot exist gives MTOOLS_NOT_FOUND, while making one gives
        // MTOOLS_BAD_NAME. Several of these names would reach an existing file if passed on:
        // A*.TXT and A?.TXT as patterns, and SUB\..\A.TXT by way of the parent directory.
        EXPECT_EQ(write(image, name, "x"), MTOOLS_BAD_NAME) << name;
        EXPECT_EQ(mtools_make_directory(image, name), MTOOLS_BAD_NAME) << name;
        EXPECT_EQ(mtools_remove(image, name), MTOOLS_NOT_FOUND) << name;
        mtools_entry e;
        EXPECT_EQ(mtools_stat(image, name, e), MTOOLS_NOT_FOUND) << name;
        std::vector<mtools_entry> entries;
        // The same names below a directory that exists, so the result comes from the last part and
        // not from a missing parent.
        EXPECT_EQ(mtools_list(image, std::string("SUB\\") + name, entries), MTOOLS_NOT_FOUND) << name;
    }
    EXPECT_EQ(e2e::read_file(image), before);
}

// Goes through the ways the tools can let the module down: missing, hanging, flooding, failing, or
// lying in the wrong place. Scripts named like the seven mtools commands take their place.
TEST_F(MtoolsImage, MissingOrStuckToolsGiveAResultAndNeverHang)
{
    diskette(image);
    // Without mtools on PATH: one message naming what is missing. Relative PATH entries never count.
    mtools_reset();
    EXPECT_EQ(mtools_find_tools("/nonexistent:/proc"), MTOOLS_NO_TOOLS);
    EXPECT_EQ(mtools_state.message,
              "mtools is not installed (not on PATH: mdir, mcopy, mmd, mdel, mattrib, mshowfat, mformat)");
    std::vector<mtools_entry> entries;
    // The failed lookup is remembered, so later calls give the same result. The format also has to
    // refuse before it creates the new file.
    EXPECT_EQ(mtools_list(image, "", entries), MTOOLS_NO_TOOLS);
    EXPECT_EQ(mtools_format_diskette((base / "new.img").string()), MTOOLS_NO_TOOLS);
    EXPECT_FALSE(fs::exists(base / "new.img"));

    // Stand-ins for mtools, each behaving badly in one way.
    struct bad_tool {
        const char* what;
        const char* script;
        int time_limit_ms;
        int result;
    };
    // The short limits of 300 ms belong to the scripts that hang. The others get 60 seconds, so
    // their results have to come from the output or the exit status and not from the clock. The
    // second script closes its output first: the end of the output is not yet the end of the
    // command. The last one differs from "fails" only by its message, which makes the image the
    // culprit.
    const bad_tool tools[] = {
        {"hangs", "sleep 30 & echo $! >\"$0.pid\"; wait", 300, MTOOLS_TIMEOUT},
        {"closes its output and hangs", "exec >&- 2>&-; sleep 30", 300, MTOOLS_TIMEOUT},
        {"endless output", "yes 'ORVAN    TXT     1 2024-01-01  10:00 '", 60000, MTOOLS_BAD_IMAGE},
        {"fails", "echo 'something broke' >&2; exit 1", 60000, MTOOLS_FAILED},
        {"cannot initialize", "echo \"Cannot initialize '::'\" >&2; exit 1", 60000, MTOOLS_BAD_IMAGE},
    };
    fs::path fake = base / "fake";
    for (const bad_tool& t : tools) {
        fs::remove_all(fake);
        fs::create_directories(fake);
        // All seven names are needed, since the lookup fails when one is missing.
        for (const char* name : {"mdir", "mcopy", "mmd", "mdel", "mattrib", "mshowfat", "mformat"}) {
            e2e::write_file(fake / name, std::string("#!/bin/sh\n") + t.script + "\n");
            fs::permissions(fake / name, fs::perms::owner_all);
        }
        mtools_reset();
        // Set between the reset and the first command, because the limit is part of the state that
        // the module keeps.
        mtools_state.time_limit_ms = t.time_limit_ms;
        // The relative entry in front is passed over and the absolute one behind it is used.
        ASSERT_EQ(mtools_find_tools(("relative:" + fake.string()).c_str()), MTOOLS_OK);
        EXPECT_EQ(mtools_list(image, "", entries), t.result) << t.what << ": " << mtools_state.message;
        // Only the first script writes this file: $0 is its full path, so the process number of
        // its background sleep lands in mdir.pid beside it.
        if (fs::exists(fake / "mdir.pid")) {
            // What the stuck command started was stopped with it.
            pid_t child = std::stoi(e2e::read_file(fake / "mdir.pid"));
            bool gone = false;
            // Waits up to 500 * 10 ms = 5 seconds, as a killed process does not vanish at once. It
            // counts as gone when its stat file yields nothing or shows state Z, a process that
            // has ended but has not been collected yet.
            for (int i = 0; i < 500 && !gone; ++i) {
                std::string stat = e2e::read_file("/proc/" + std::to_string(child) + "/stat");
                gone = stat.empty() || stat.find(") Z") != std::string::npos;
                if (!gone)
                    ::usleep(10000);
            }
            EXPECT_TRUE(gone) << t.what;
        }
    }

    // A tool in the current directory is not taken for one on PATH.
    mtools_reset();
    ASSERT_EQ(::chdir(fake.c_str()), 0);
    // The scripts of the last case are still in this directory, so the lookup would succeed if "."
    // counted. The colon leaves an empty entry behind it, which in a PATH also means the current
    // directory.
    EXPECT_EQ(mtools_find_tools(".:"), MTOOLS_NO_TOOLS);
    ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(MtoolsImage, CommandsRunWithEverySignalAtItsDefault)
{
    // The installer ignores SIGPIPE and may block signals while it works; a command that
    // inherited either would write on into a closed pipe, or never stop for a signal.
    diskette(image);
    fs::path fake = base / "fake";
    fs::create_directories(fake);
    for (const char* name : {"mdir", "mcopy", "mmd", "mdel", "mattrib", "mshowfat", "mformat"}) {
        // The script writes down the signal state and then fails, so no listing is needed.
        // /proc/self is here the grep process, which inherits its ignored and blocked signals from
        // the shell and so from the module.
        e2e::write_file(fake / name, "#!/bin/sh\ngrep -E '^Sig(Ign|Blk):' /proc/self/status >\"$0.signals\"\nexit 1\n");
        fs::permissions(fake / name, fs::perms::owner_all);
    }
    mtools_reset();
    ASSERT_EQ(mtools_find_tools(fake.c_str()), MTOOLS_OK);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before;
    // The old action is saved here and the old mask below. Both are put back right after the one
    // call, before the results are checked.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    sigset_t term;
    sigset_t mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &mask), 0);
    std::vector<mtools_entry> entries;
    // The result does not matter, since the script always fails; what counts is the file it leaves
    // behind.
    mtools_list(image, "", entries);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    // The masks as the kernel shows them, bit n - 1 for signal n; glibc's posix_spawn itself leaves
    // its two internal real-time signals (32, 33) ignored.
    const std::string shown = e2e::read_file(fake / "mdir.signals");
    std::uint64_t blocked = 0;
    std::uint64_t ignored = 0;
    // The kernel lists SigBlk before SigIgn and grep keeps that order, so one pattern reads both.
    // A result other than 2 means that the file is missing or has another form.
    ASSERT_EQ(std::sscanf(shown.c_str(), "SigBlk:\t%lx\nSigIgn:\t%lx\n", &blocked, &ignored), 2) << shown;
    EXPECT_EQ(blocked, 0u) << shown;
    // The mask covers signals 1 to 31, bits 0 to 30, and so leaves out the two real-time signals.
    // SIGPIPE is signal 13, bit 12, which the next line checks by name.
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << shown;
    EXPECT_EQ(ignored & (1u << (SIGPIPE - 1)), 0u) << shown;
}

TEST_F(MtoolsImage, CommandsRunWithFewDescriptorsLeft)
{
    // Under a low open-file limit (as the installer's CONFIG.SYS step may find it) the image and
    // the bytes to write still reach each command.
    diskette(image);
    put(image, "A.TXT", "a");
    const fs::path bytes = host("new bytes");
    // The closed descriptors and the low limit would hinder the rest of the test program, so they
    // are confined to a child process.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit: a return would run the rest of the test and then the
    // fixture's clean-up, which removes the directory the parent still uses. The outcome goes back
    // as the exit status alone.
    if (child == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        // A limit of 11 allows descriptors 0 to 10. With 3 and up closed before, eight are left
        // for the image, the input and the pipes to a command.
        struct rlimit few = {11, 11};
        ::setrlimit(RLIMIT_NOFILE, &few);
        std::vector<mtools_entry> entries;
        const int listed = mtools_list(image, "", entries);
        const int in = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC);
        const int written = mtools_write(image, "B.TXT", in);
        ::_exit(listed == MTOOLS_OK && entries.size() == 1 && written == MTOOLS_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The parent looks at the image with its usual limit, so the check does not depend on the
    // child's own view.
    EXPECT_EQ(names(image, ""), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Sets a hostile configuration in the environment, runs list, write and stat under it, and expects
// the same results as with none.
TEST_F(MtoolsImage, AUsersMtoolsSettingsChangeNothing)
{
    diskette(image);
    put(image, "README.TXT", "read me");
    put(image, "Mixed.Txt", "m");
    // A ~/.mtoolsrc that mtools cannot parse stops every command that reads it; MTOOLSRC and the
    // environment would change how names and dates are shown and whether long names are made.
    fs::create_directories(base / "home");
    e2e::write_file(base / "home" / ".mtoolsrc", "drive : file=\"" + (base / "other.img").string() + "\"\n");
    e2e::write_file(base / "rc", "MTOOLS_LOWER_CASE=1\nMTOOLS_DATE_STRING=\"dd.mm\"\n");
    // had tells a variable that was not set from one that was empty, so the first can be removed
    // again and the second restored.
    struct saved {
        const char* name;
        const char* value;
        std::string before;
        bool had;
    };
    // The array below keeps only pointers into these two strings, so they have to live as long as
    // it does.
    const std::string home = (base / "home").string();
    const std::string rc_file = (base / "rc").string();
    saved vars[] = {{"HOME", home.c_str(), "", false},
                    {"MTOOLSRC", rc_file.c_str(), "", false},
                    {"MTOOLS_LOWER_CASE", "1", "", false},
                    {"MTOOLS_NO_VFAT", "0", "", false},
                    {"MTOOLS_TWENTY_FOUR_HOUR_CLOCK", "0", "", false},
                    {"LC_ALL", "C", "", false}};
    for (saved& v : vars) {
        const char* old = std::getenv(v.name);
        v.had = old != nullptr;
        v.before = old ? old : "";
        ::setenv(v.name, v.value, 1);
    }
    std::vector<mtools_entry> entries;
    // The results are kept in variables and compared after the environment is restored, so
    // expect_clean at the end runs with the usual settings again.
    int list_rc = mtools_list(image, "", entries);
    int write_rc = write(image, "lower.txt", "l");
    std::vector<std::string> listed = names(image, "");
    mtools_entry e;
    int stat_rc = mtools_stat(image, "LOWER.TXT", e);
    for (const saved& v : vars) {
        if (v.had)
            ::setenv(v.name, v.before.c_str(), 1);
        else
            ::unsetenv(v.name);
    }
    EXPECT_EQ(list_rc, MTOOLS_OK) << mtools_state.message;
    EXPECT_EQ(write_rc, MTOOLS_OK) << mtools_state.message;
    // LOWER.TXT has its plain short name although MTOOLS_NO_VFAT is set to 0 and MTOOLS_LOWER_CASE
    // to 1; the check below also rules out a long name for it.
    EXPECT_EQ(listed, (std::vector<std::string>{"README.TXT", "MIXED.TXT", "LOWER.TXT"}));
    EXPECT_EQ(stat_rc, MTOOLS_OK);
    EXPECT_EQ(e.long_name, "");
    expect_clean(image);
}

// A format creates its file and must not touch one that exists, whichever of the two kinds is
// asked for.
TEST_F(MtoolsImage, FormatsMakeNewImagesOnly)
{
    diskette(image);
    mtools_geometry g;
    ASSERT_EQ(mtools_probe(image, g), MTOOLS_OK);
    EXPECT_EQ(g.fat_bits, 12);
    EXPECT_EQ(g.total_sectors, 2880u);
    EXPECT_EQ(g.bytes_per_sector, 512u);
    EXPECT_EQ(g.media, 0xF0);
    put(image, "KEEP.TXT", "keep");
    const std::string before = e2e::read_file(image);
    EXPECT_EQ(mtools_format_diskette(image), MTOOLS_EXISTS);
    EXPECT_EQ(mtools_format_hard_disk(image, 32, 0), MTOOLS_EXISTS);
    // A refused format has to leave the old image as it was, down to the file put into it.
    EXPECT_EQ(e2e::read_file(image), before);

    std::string hd = (base / "hd.img").string();
    ASSERT_EQ(mtools_format_hard_disk(hd, 32, 0), MTOOLS_OK) << mtools_state.message;
    ASSERT_EQ(mtools_probe(hd, g), MTOOLS_OK);
    EXPECT_EQ(g.fat_bits, 16);
    EXPECT_EQ(fs::file_size(hd), 32u << 20);
    // A missing parent directory is told apart from an existing file: MTOOLS_NO_IMAGE, not
    // MTOOLS_EXISTS.
    EXPECT_EQ(mtools_format_hard_disk((base / "none" / "hd.img").string(), 32, 0), MTOOLS_NO_IMAGE);
    expect_clean(hd);
}

// ---- The parsers, on text as mtools writes it ----

const char* const LISTING_HEAD = " Volume in drive : has no label\n Volume Serial Number is 1234-ABCD\n";

// One listing carries the awkward cases side by side: dot entries, lower case, blanks inside and
// around names, letters beyond ASCII and control characters. The summary counts 11 files, which
// includes directories and dot entries, and the parser returns as many entries.
TEST(MtoolsParse, ListingsGiveNamesLongNamesAndSizes)
{
    // clang-format off
    std::string text = std::string(LISTING_HEAD) +
                       "Directory for ::/ORVAN.DIR\n\n"
                       ".            <DIR>     2024-01-01  10:00 \n"
                       "..           <DIR>     2024-01-01  10:00 \n"
                       "PLAIN    PRT       200 2024-01-01  10:00 \n"
                       "noext                5 2024-01-01   9:05 \n"
                       "MYLONG~1 TXT         5 2024-01-01  23:59  My Long File.txt\n"
                       "-V                   2 2024-01-01  10:00 \n"
                       "SUB          <DIR>     2024-01-01  10:00 \n"
                       "BLANKS~1 TXT         1 2024-01-01  10:00    spaces  around  \n"
                       "A B      TXT         1 2024-01-01  10:00 \n"
                       "GRÜßE    TXT         5 2024-01-01  10:00  Grüße.txt\n"
                       "ESCAPE~1 TXT         1 2024-01-01  10:00  a\x1b[31m\xc2\x9b.txt\n"
                       "        11 files                217 bytes\n";
    // clang-format on
    std::vector<mtools_listed> out;
    std::string why;
    ASSERT_EQ(mtools_parse_listing(text, "::/ORVAN.DIR", out, why), MTOOLS_OK) << why;
    // shown is the name as mattrib will print it, the long one if there is one, and serves to
    // match its lines. name is the upper-case short name and stays empty when the entry is not
    // usable. So "A B.TXT" is still returned, to keep the count and order, but has no name to work
    // with.
    struct row {
        const char* shown;
        bool usable;
        const char* name;
        const char* long_name;
        bool directory;
        std::uint64_t size;
    };
    // Two blanks separate the time from the long name and any further ones belong to it, so "
    // spaces  around  " keeps its own. In the last row the two bytes C2 9B are one control
    // character in UTF-8 and become one question mark.
    const row expected[] = {
        {".", false, "", "", true, 0},
        {"..", false, "", "", true, 0},
        {"PLAIN.PRT", true, "PLAIN.PRT", "", false, 200},
        {"noext", true, "NOEXT", "", false, 5},
        {"My Long File.txt", true, "MYLONG~1.TXT", "My Long File.txt", false, 5},
        {"-V", true, "-V", "", false, 2},
        {"SUB", true, "SUB", "", true, 0},
        {"  spaces  around  ", true, "BLANKS~1.TXT", "  spaces  around  ", false, 1},
        {"A B.TXT", false, "", "", false, 1},
        {"Grüße.txt", false, "", "Grüße.txt", false, 5},
        // Shown to mattrib's lines as it is, never to a user.
        {"a\x1b[31m\xc2\x9b.txt", true, "ESCAPE~1.TXT", "a?[31m?.txt", false, 1},
    };
    ASSERT_EQ(out.size(), std::size(expected));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].shown, expected[i].shown) << i;
        EXPECT_EQ(out[i].usable, expected[i].usable) << i;
        EXPECT_EQ(out[i].entry.name, expected[i].name) << i;
        EXPECT_EQ(out[i].entry.long_name, expected[i].long_name) << i;
        EXPECT_EQ(out[i].entry.directory, expected[i].directory) << i;
        EXPECT_EQ(out[i].entry.size, expected[i].size) << i;
    }

    // out still holds the eleven entries from above, so the check for an empty list also shows
    // that the parser clears it.
    ASSERT_EQ(mtools_parse_listing(std::string(LISTING_HEAD) + "Directory for ::/\n\nNo files\n", "::/", out, why),
              MTOOLS_OK)
        << why;
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(mtools_parse_listing(std::string(LISTING_HEAD) +
                                       "Directory for ::/\n\nONE      TXT         1 2024-01-01  10:00 \n"
                                       "        1 file                    1 bytes\n"
                                       "                          1 456 640 bytes free\n\n",
                                   "::/", out, why),
              MTOOLS_BAD_IMAGE);  // a listing with free space is not one of "mdir -f"
}

TEST(MtoolsParse, ListingsThatDoNotAddUpAreRefused)
{
    // These two lines under a heading make a valid listing. The cases below each spoil one thing
    // about it, so a refusal can be traced to that.
    const std::string entry = "ONE      TXT         1 2024-01-01  10:00 \n";
    const std::string one = "        1 file                    1 bytes\n";
    struct bad {
        const char* what;
        std::string text;
        const char* dir;
        int result;
    };
    // Most cases break the agreement between the entry lines and the count in the summary, which
    // is what reveals a line that a crafted name has slipped in. A heading for another directory
    // than the one asked for means that the path was a file, hence the different result.
    const bad cases[] = {
        {"no heading", entry + one, "::/", MTOOLS_BAD_IMAGE},
        {"a file's listing", "Directory for ::/\n\n" + entry + one, "::/ONE.TXT", MTOOLS_NOT_DIRECTORY},
        // A long name with a line feed in it makes a line of its own.
        // clang-format off
        {"a line too many",
         "Directory for ::/\n\nEVIL~1   TXT         1 2024-01-01  10:00  evil\nFAKE     TXT         1 2024-01-01  10:00 \n" +
             one,
         "::/", MTOOLS_BAD_IMAGE},
        // clang-format on
        {"a line too few", "Directory for ::/\n\n" + entry + "        2 files                   2 bytes\n", "::/",
         MTOOLS_BAD_IMAGE},
        {"a fake summary",
         "Directory for ::/\n\nEVIL~1   TXT         1 2024-01-01  10:00  x\n" + one + entry +
             "        2 files                   2 bytes\n",
         "::/", MTOOLS_BAD_IMAGE},
        {"a short line", "Directory for ::/\n\nAB\n" + one, "::/", MTOOLS_BAD_IMAGE},
        {"no size", "Directory for ::/\n\nONE      TXT           2024-01-01  10:00 \n" + one, "::/", MTOOLS_BAD_IMAGE},
        {"a size with letters", "Directory for ::/\n\nONE      TXT       1x1 2024-01-01  10:00 \n" + one, "::/",
         MTOOLS_BAD_IMAGE},
        {"text after the time", "Directory for ::/\n\nONE      TXT         1 2024-01-01  10:00x\n" + one, "::/",
         MTOOLS_BAD_IMAGE},
        {"bad UTF-8", "Directory for ::/\n\nON\xff      TXT         1 2024-01-01  10:00 \n" + one, "::/",
         MTOOLS_BAD_IMAGE},
        {"no summary", "Directory for ::/\n\n" + entry, "::/", MTOOLS_BAD_IMAGE},
        {"a bad line after a good one", "Directory for ::/\n\n" + entry + "AB\n        2 files   2 bytes\n", "::/",
         MTOOLS_BAD_IMAGE},
        {"a summary without bytes", "Directory for ::/\n\n" + entry + "        1 file\n", "::/", MTOOLS_BAD_IMAGE},
        {"empty", "", "::/", MTOOLS_BAD_IMAGE},
    };
    for (const bad& c : cases) {
        // Starts with one entry in the vector, so finding it empty afterwards shows that a refused
        // listing clears what was there.
        std::vector<mtools_listed> out(1);
        std::string why;
        EXPECT_EQ(mtools_parse_listing(c.text, c.dir, out, why), c.result) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

// mattrib's lines are matched with the listing in order, each by its path. All have to agree
// before any flag is taken.
TEST(MtoolsParse, AttributesJoinTheListingEntryByEntry)
{
    std::string listing = "Directory for ::/SUB\n\n"
                          ".            <DIR>     2024-01-01  10:00 \n"
                          "LOCKED   TXT         1 2024-01-01  10:00 \n"
                          "MYLONG~1 TXT         5 2024-01-01  10:00  My Long File.txt\n"
                          "lower    txt         1 2024-01-01  10:00 \n"
                          "        4 files                   7 bytes\n";
    std::vector<mtools_listed> listed;
    std::string why;
    ASSERT_EQ(mtools_parse_listing(listing, "::/SUB", listed, why), MTOOLS_OK) << why;
    // Works on a copy, because listed with all its flags unset is the starting point for each
    // mismatched text below.
    std::vector<mtools_listed> copy = listed;
    ASSERT_EQ(mtools_parse_attributes("             ::/SUB/.\n"
                                      "  A  SHR     ::/SUB/LOCKED.TXT\n"
                                      "  A   H      ::/SUB/My Long File.txt\n"
                                      "  A          ::/SUB/lower.txt\n",
                                      copy, why),
              MTOOLS_OK)
        << why;
    // Index 0 is the dot entry, which mattrib lists too, so the files begin at 1.
    EXPECT_TRUE(copy[1].entry.system && copy[1].entry.hidden && copy[1].entry.read_only);
    EXPECT_TRUE(copy[2].entry.hidden && !copy[2].entry.system && !copy[2].entry.read_only);
    EXPECT_FALSE(copy[3].entry.hidden || copy[3].entry.system || copy[3].entry.read_only);

    // One entry missing, another name in its place, flags that are no flags, no path; the flags
    // before the fault are not taken either.
    const char* const mismatched[] = {
        "      H      ::/SUB/.\n  A          ::/SUB/LOCKED.TXT\n  A          ::/SUB/lower.txt\n",
        "      H      ::/SUB/.\n  A          ::/SUB/OTHER.TXT\n  A          ::/SUB/My Long File.txt\n"
        "  A          ::/SUB/lower.txt\n",
        "      H      ::/SUB/.\n  A  X       ::/SUB/LOCKED.TXT\n  A          ::/SUB/My Long File.txt\n"
        "  A          ::/SUB/lower.txt\n",
        "      H      ::/SUB/.\n  A\n  A          ::/SUB/My Long File.txt\n  A          ::/SUB/lower.txt\n",
    };
    for (const char* text : mismatched) {
        copy = listed;
        EXPECT_EQ(mtools_parse_attributes(text, copy, why), MTOOLS_BAD_IMAGE) << text;
        // Each text sets H on its first line, before the fault. If flags were stored while
        // reading, the dot entry would show it here.
        for (const mtools_listed& l : copy)
            EXPECT_FALSE(l.entry.hidden || l.entry.system || l.entry.read_only) << text;
    }
}

TEST(MtoolsParse, FreeBytesAndClusterChains)
{
    struct free_case {
        const char* text;
        bool ok;
        std::uint64_t bytes;
    };
    // The number is written in groups of three digits with blanks between, after leading blanks,
    // and its line has to be the last one with text. So 1457 152 fails for its first group, 1 45
    // 152 for its second, and a line of text after the number for its place.
    const free_case frees[] = {
        // clang-format off
        {"        1 file                    5 bytes\n                          1 457 152 bytes free\n\n", true, 1457152},
        // clang-format on
        {"No files\n                            362 496 bytes free\n\n", true, 362496},
        {"                         33 277 440 bytes free\n", true, 33277440},
        {"                                  0 bytes free\n", true, 0},
        {"                          1457 152 bytes free\n", false, 0},
        {"                          1 45 152 bytes free\n", false, 0},
        {"1 457 152 bytes free\n", false, 0},
        {"                          1 457 152 bytes free\nmore\n", false, 0},
        {"                          bytes free\n", false, 0},
    };
    for (const free_case& f : frees) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(mtools_parse_free_bytes(f.text, bytes), f.ok) << f.text;
        if (f.ok) {
            EXPECT_EQ(bytes, f.bytes) << f.text;
        }
    }

    struct chain_case {
        const char* text;
        bool ok;
        std::uint64_t clusters;
    };
    // Ranges include both ends: <3-8> is six clusters, and <10-11> <20> <30-31> is 2 + 1 + 2 = 5,
    // where <File> belongs to the name. A cluster that appears twice, like 5 in <3-5> <5-6>, means
    // a loop and is refused, as are a range running backwards, a second line and a line without a
    // name.
    const chain_case chains[] = {
        {"::/F3.BIN <3-8>\n", true, 6},
        {"::/HELLO.TXT <2>\n", true, 1},
        {"::/My <File>.txt <10-11> <20> <30-31>\n", true, 5},
        {"::/F3.BIN <3-5> <3-5>\n", false, 0},
        {"::/F3.BIN <3-5> <5-6>\n", false, 0},
        {"::/F3.BIN <8-3>\n", false, 0},
        {"::/EMPTY.TXT Root directory or empty file\n", false, 0},
        {"::/A <2>\n::/B <3>\n", false, 0},
        {"<2>\n", false, 0},
    };
    for (const chain_case& c : chains) {
        std::uint64_t clusters = 0;
        EXPECT_EQ(mtools_parse_chain(c.text, clusters), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(clusters, c.clusters) << c.text;
        }
    }
}

// A boot sector as mformat writes it for a 1.44 MB diskette.
std::string diskette_boot_sector()
{
    // Starts from zeros, so a field not set here reads as 0. Numbers of two bytes are stored low
    // byte first.
    std::string s(512, '\0');
    auto put16 = [&](std::size_t at, unsigned v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    s[0] = '\xEB';
    s[1] = 0x3C;
    s[2] = '\x90';
    // The fields in turn: 512 bytes per sector, 1 sector per cluster, 1 reserved sector, 2 FATs,
    // 224 root entries, 2880 sectors, the media byte and 9 sectors per FAT. The last two bytes of
    // the sector are the mark 55 AA.
    put16(11, 512);
    s[13] = 1;
    put16(14, 1);
    s[16] = 2;
    put16(17, 224);
    put16(19, 2880);
    s[21] = '\xF0';
    put16(22, 9);
    s[510] = 0x55;
    s[511] = '\xAA';
    return s;
}

TEST(MtoolsParse, BootSectorsMustBePlausible)
{
    // Each case overwrites a few bytes of the good sector at offset. file_size is the size of the
    // image file, which may be larger than the boot sector says but not smaller.
    struct sector_case {
        const char* what;
        std::size_t offset;  // the byte changed
        std::string bytes;
        std::uint64_t file_size;
        int result;
    };
    const std::uint64_t full = 1474560;
    // Strings with a zero byte are given with their length, since a plain literal would end there
    // and replace nothing. \x2C\x01 is 0x012C, 300. One sector per FAT holds 341 entries of 12
    // bits, too few for over 2800 clusters. \xA0\x05 is 1440 sectors, so two FATs take all 2880.
    const sector_case cases[] = {
        {"as made", 0, "\xEB", full, MTOOLS_OK},
        {"a larger file", 0, "\xEB", full + 1, MTOOLS_OK},
        {"a near jump", 0, "\xE9", full, MTOOLS_OK},
        {"a truncated file", 0, "\xEB", full - 1, MTOOLS_BAD_IMAGE},
        {"no mark", 510, std::string("\x55\x00", 2), full, MTOOLS_BAD_IMAGE},
        {"no jump", 0, std::string("\x00", 1), full, MTOOLS_BAD_IMAGE},
        {"300 bytes per sector", 11, std::string("\x2C\x01", 2), full, MTOOLS_BAD_IMAGE},
        {"256 bytes per sector", 11, std::string("\x00\x01", 2), full, MTOOLS_BAD_IMAGE},
        {"3 sectors per cluster", 13, "\x03", full, MTOOLS_BAD_IMAGE},
        {"no sector per cluster", 13, std::string("\x00", 1), full, MTOOLS_BAD_IMAGE},
        {"no reserved sector", 14, std::string("\x00\x00", 2), full, MTOOLS_BAD_IMAGE},
        {"no FAT", 16, std::string("\x00", 1), full, MTOOLS_BAD_IMAGE},
        {"three FATs", 16, "\x03", full, MTOOLS_BAD_IMAGE},
        {"media byte 0x12", 21, "\x12", full, MTOOLS_BAD_IMAGE},
        {"no sectors", 19, std::string("\x00\x00", 2), full, MTOOLS_BAD_IMAGE},
        {"FAT too small", 22, std::string("\x01\x00", 2), full, MTOOLS_BAD_IMAGE},
        {"FATs fill the disk", 22, std::string("\xA0\x05", 2), full, MTOOLS_BAD_IMAGE},
        {"no root directory", 17, std::string("\x00\x00", 2), full, MTOOLS_BAD_IMAGE},
    };
    for (const sector_case& c : cases) {
        std::string s = diskette_boot_sector();
        s.replace(c.offset, c.bytes.size(), c.bytes);
        mtools_geometry g;
        std::string why;
        EXPECT_EQ(
            mtools_parse_boot_sector(reinterpret_cast<const unsigned char*>(s.data()), s.size(), c.file_size, g, why),
            c.result)
            << c.what << ": " << why;
        if (c.result == MTOOLS_OK) {
            EXPECT_EQ(g.fat_bits, 12);
            // 2880 sectors less 1 reserved, 18 for the two FATs and 14 for the root, which is 224
            // * 32 / 512, leave 2847 clusters of one sector.
            EXPECT_EQ(g.cluster_count, 2847u);
        } else {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
    std::string s = diskette_boot_sector();
    mtools_geometry g;
    std::string why;
    // The buffer holds a good sector, but the length given is one byte short of it, and that alone
    // has to be enough for a refusal.
    EXPECT_EQ(mtools_parse_boot_sector(reinterpret_cast<const unsigned char*>(s.data()), 511, 1474560, g, why),
              MTOOLS_BAD_IMAGE);
}

TEST(MtoolsParse, NamesMtoolsMayBeGiven)
{
    struct name_case {
        const char* name;
        bool ok;
    };
    // Lower case and a leading dash are accepted here. Refused are names that mtools could read as
    // a pattern, a path or a drive, names with blanks or with characters outside printable ASCII,
    // and those that do not fit eight characters, one dot and three more.
    const name_case names[] = {
        {"PLAIN.PRT", true}, {"noext", true},   {"-V", true},        {"A~1.TXT", true},    {"$X{}.@#", true},
        {"", false},         {"A*.TXT", false}, {"A?", false},       {"[A]", false},       {"A B", false},
        {".", false},        {"..", false},     {"A.B.C", false},    {"NINECHARS", false}, {"A.TEXT", false},
        {"A\\B", false},     {"A/B", false},    {"\xc3\x84", false}, {"A\x7f", false},     {"A:", false},
    };
    for (const name_case& n : names)
        EXPECT_EQ(mtools_name_ok(n.name), n.ok) << n.name;
}

}  // namespace
