// Drives that are diskette and disk images, through the DOS seam as the installer uses them.
#include "installer/dialogue.h"
#include "installer/files.h"
#include "installer/testing/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <map>

using namespace e2e;

namespace {

class ImageDrive : public image_test {
protected:
    std::vector<std::string> find_all(const std::string& pattern) { return dos_find_all(*dos_layer, pattern); }

    // The bytes of the file a DOS path opens, "(none)" when it opens nothing.
    std::string read_dos(const std::string& path) { return dos_read_all(*dos_layer, path); }

    // A whole new content, or with `append` the old one and these bytes: the result of close, -1
    // when nothing opened.
    int write_dos(const std::string& path, const std::string& bytes, bool append = false)
    {
        int h = append ? dos_layer->open(path, DOS_READ_WRITE | DOS_CREATE_MISSING) : dos_layer->create(path);
        if (h < 0)
            return -1;
        if (append)
            dos_layer->seek(h, 0, DOS_SEEK_END);
        // A full disk takes fewer bytes, as DOS's write does: the file is then not stored.
        if (dos_layer->write(h, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
            dos_layer->abandon(h);
            return -1;
        }
        return dos_layer->close(h);
    }

    // Puts a file into the image behind the drive's back, as another program would.
    void put_outside(const std::string& img, const std::string& name, const std::string& bytes)
    {
        const std::string host = (base / "outside").string();
        ASSERT_TRUE(write_file(host, bytes));
        ASSERT_EQ(mtools_command({"mcopy", "-o", "-i", img, host, "::/" + name}).status, 0) << name;
    }

    // Host names of a directory in its own order, as the image made from it holds them.
    static std::vector<std::string> host_order(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }

    static std::uint64_t free_bytes(const dos_disk_free& f)
    {
        return f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector;
    }
};

TEST_F(ImageDrive, NamesAreFoundWithoutCaseAndListedInDirectoryOrder)
{
    // Made as Windows makes them: mixed-case names get long names beside their 8.3 names.
    const file_tree tree = made_up_tree({{"orvan.dir/Orvan.Exe", 5000},
                                         {"orvan.dir/PLAIN.PRT", 60},
                                         {"orvan.dir/epson.prt", 444},
                                         {"orvan.dir/Ibm.Prt", 90},
                                         {"orvan.dir/longername.prt", 30},
                                         {"orvan.dir/hidden.prt", 10},
                                         {"orvan.dir/sub/inner.txt", 10},
                                         {"ReadMe.Txt", 20}});
    const std::string a = image("startup.img", tree, 0, true);
    ASSERT_EQ(mtools_command({"mattrib", "-i", a, "+h", "::/ORVAN.DIR/HIDDEN.PRT"}).status, 0);
    map({{'A', a}});

    // Every normal file's 8.3 name, a long name's own short name among them, in the order the
    // directory holds them.
    const std::map<std::string, std::string> listed = {{"PLAIN.PRT", "PLAIN.PRT"},
                                                       {"epson.prt", "EPSON.PRT"},
                                                       {"Ibm.Prt", "IBM.PRT"},
                                                       {"longername.prt", "LONGER~1.PRT"}};
    std::vector<std::string> expected;
    for (const std::string& name : host_order(base / "startup.img.d" / "orvan.dir"))
        if (listed.count(name))
            expected.push_back(listed.at(name));
    EXPECT_EQ(find_all("a:\\orvan.dir\\*.prt"), expected);
    EXPECT_EQ(find_all("A:\\ORVAN.DIR\\*.EXE"), std::vector<std::string>{"ORVAN.EXE"});
    EXPECT_EQ(find_all("a:\\orvan.dir\\sub\\*.*"), std::vector<std::string>{"INNER.TXT"});

    struct lookup {
        const char* path;
        int attributes;
        const char* stored;
    };
    const lookup cases[] = {
        {"a:\\", DOS_ATTR_DIRECTORY, ""},
        {"A:\\Orvan.Dir", DOS_ATTR_DIRECTORY, "ORVAN.DIR"},
        {"a:\\orvan.dir\\orvan.EXE", DOS_ATTR_ARCHIVE, "ORVAN.EXE"},
        {"a:\\readme.txt", DOS_ATTR_ARCHIVE, "README.TXT"},
        {"a:\\orvan.dir\\hidden.prt", DOS_ATTR_ARCHIVE | DOS_ATTR_HIDDEN, "HIDDEN.PRT"},
        {"a:\\orvan.dir\\longer~1.prt", DOS_ATTR_ARCHIVE, "LONGER~1.PRT"},
        // A long name never finds its entry.
        {"a:\\orvan.dir\\longername.prt", -1, ""},
        {"a:\\orvan.dir\\missing.prt", -1, ""},
        {"a:\\missing\\orvan.exe", -1, ""},
        {"a:\\orvan.dir\\orvan.exe\\x", -1, ""},
    };
    for (const lookup& c : cases) {
        EXPECT_EQ(dos_layer->get_attributes(c.path), c.attributes) << c.path;
        EXPECT_EQ(dos_layer->stored_name(c.path), c.stored) << c.path;
    }
    EXPECT_EQ(read_dos("a:\\ORVAN.DIR\\orvan.exe"), *tree.at("orvan.dir/Orvan.Exe"));
    EXPECT_EQ(read_dos("a:\\orvan.dir\\LONGER~1.PRT"), *tree.at("orvan.dir/longername.prt"));
    EXPECT_EQ(read_dos("a:\\orvan.dir"), "(none)");
    EXPECT_EQ(dos_layer->change_directory("a:\\orvan.dir"), 0);
    EXPECT_EQ(read_dos("a:epson.prt"), *tree.at("orvan.dir/epson.prt"));
}

TEST_F(ImageDrive, WritesStoreWholeFilesAndListingsStayUntilAKey)
{
    const std::string c = image("hd.img", made_up_tree({{"orvan.dir/orvan.exe", 3000}}));
    map({{'C', c}});
    EXPECT_EQ(dos_layer->make_directory("c:\\orvan.spl"), 0);
    EXPECT_EQ(dos_layer->make_directory("C:\\ORVAN.SPL"), 0) << "a directory that exists is made";
    EXPECT_EQ(write_dos("c:\\orvan.spl\\mainlex.mlx", made_up("lex", 70000)), 0);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\default.orv", "old\r\n\x1a", true), 0);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\Default.Orv", " \r\n", true), 0);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.exe", "new program"), 0);
    // A file opened and left without closing stores nothing.
    int h = dos_layer->create("c:\\orvan.dir\\orvan.cfg");
    ASSERT_GE(h, 0);
    dos_layer->write(h, "C2\r\n", 4);
    dos_layer->abandon(h);
    EXPECT_EQ(dos_layer->get_attributes("c:\\orvan.dir\\orvan.cfg"), -1);
    // Neither a directory nor a name that is no 8.3 name is written as a file.
    EXPECT_EQ(dos_layer->create("c:\\orvan.spl"), -1);
    EXPECT_EQ(dos_layer->create("c:\\orvan.dir\\orvan.config"), -1);
    EXPECT_EQ(dos_layer->make_directory("c:\\orvan.dir\\orvan.exe"), -1);

    // What the drive wrote it finds without reading the image again.
    EXPECT_EQ(find_all("c:\\orvan.dir\\*.*"), (std::vector<std::string>{"ORVAN.EXE", "DEFAULT.ORV"}));
    EXPECT_EQ(read_dos("c:\\orvan.dir\\default.orv"), "old\r\n\x1a \r\n");
    dos_layer->forget();
    EXPECT_EQ(upper_names(read_image(c)), upper_names({{"orvan.dir", std::nullopt},
                                                       {"orvan.dir/orvan.exe", "new program"},
                                                       {"orvan.dir/default.orv", "old\r\n\x1a \r\n"},
                                                       {"orvan.spl", std::nullopt},
                                                       {"orvan.spl/mainlex.mlx", made_up("lex", 70000)}}));
    EXPECT_EQ(image_problems(c), "");

    // A listing is kept until a key, the only time a diskette can change.
    EXPECT_EQ(find_all("c:\\orvan.spl\\*.*"), std::vector<std::string>{"MAINLEX.MLX"});
    put_outside(c, "ORVAN.SPL/USERLEX.USR", "words");
    EXPECT_EQ(find_all("c:\\orvan.spl\\*.*"), std::vector<std::string>{"MAINLEX.MLX"});
    con.type(" ");
    ASSERT_EQ(pause_message("Please insert it"), 0);
    EXPECT_EQ(find_all("c:\\orvan.spl\\*.*"), (std::vector<std::string>{"MAINLEX.MLX", "USERLEX.USR"}));
}

TEST_F(ImageDrive, FreeSpaceIsTheImagesOwnAtTheInstallationBoundary)
{
    // 2 sectors of 512 bytes a cluster: 1172 free clusters are 1,200,128 bytes, 1171 are 1,199,104.
    const std::string c = (base / "small.img").string();
    ASSERT_TRUE(write_file(c, std::string(2u << 20, '\0')));
    ASSERT_EQ(mtools_command({"mformat", "-i", c, "-T", "4096", "-c", "2", "::"}).status, 0);
    map({{'C', c}});
    dos_disk_free f;
    ASSERT_TRUE(dos_layer->disk_free(3, f));
    EXPECT_EQ(f.sectors_per_cluster, 2u);
    EXPECT_EQ(f.bytes_per_sector, 512u);
    ASSERT_GT(f.available_clusters, 1172u);
    ASSERT_EQ(write_dos("c:\\fill.bin", std::string((f.available_clusters - 1172) * 1024, 'f')), 0);
    ASSERT_TRUE(dos_layer->disk_free(3, f));
    EXPECT_EQ(free_bytes(f), 1200128u);
    EXPECT_EQ(has_free_space('C', REQUIRED_BYTES), 1);
    ASSERT_EQ(write_dos("c:\\one.bin", "1"), 0);
    ASSERT_TRUE(dos_layer->disk_free(3, f));
    EXPECT_EQ(free_bytes(f), 1199104u);
    EXPECT_EQ(has_free_space('C', REQUIRED_BYTES), 0);
}

TEST_F(ImageDrive, AWriteThatDoesNotFitStoresNothingAndKeepsTheOldFile)
{
    const std::string c = image("full.img", made_up_tree({{"orvan.dir/orvan.cfg", 100}}));
    map({{'C', c}});
    dos_disk_free f;
    ASSERT_TRUE(dos_layer->disk_free(3, f));
    // One free cluster of 512 bytes is left.
    ASSERT_EQ(write_dos("c:\\fill.bin", std::string(free_bytes(f) - 512, 'x')), 0);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.ovl", std::string(2048, 'o')), -1);
    EXPECT_EQ(dos_layer->get_attributes("c:\\orvan.dir\\orvan.ovl"), -1);
    // A replacement goes into free clusters beside the old file, which stays until the new one
    // is whole: one that needs more than the free cluster is not made, and the old file stays.
    const std::string old = made_up("orvan.cfg", 100);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.cfg", std::string(1024, 'n')), -1);
    EXPECT_EQ(read_dos("c:\\orvan.dir\\orvan.cfg"), old);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.cfg", std::string(1000, 'a'), true), -1);
    dos_layer->forget();
    EXPECT_EQ(read_dos("c:\\orvan.dir\\orvan.cfg"), old);
    // One that fits the free cluster is made, and the old cluster is free again.
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.cfg", std::string(512, 'm')), 0);
    dos_layer->forget();
    EXPECT_EQ(read_dos("c:\\orvan.dir\\orvan.cfg"), std::string(512, 'm'));
    ASSERT_TRUE(dos_layer->disk_free(3, f));
    EXPECT_EQ(free_bytes(f), 512u);
    EXPECT_EQ(image_problems(c), "");
}

TEST_F(ImageDrive, ANameIsItsCodePageLettersOnlyWhenItIsUtf8)
{
    const std::string c = image("hd.img", made_up_tree({{"orvan.dir/orvan.exe", 300}}));
    map({{'C', c}});
    // An overlong form (of \u00E9), a surrogate, a cut character, a stray continuation byte: bytes
    // that spell no letter make no file, least of all one under another name.
    for (const char* name : {"caf\xe0\x83\xa9.prt", "caf\xed\xa0\x80.prt", "caf\xc3.prt", "caf\xa9.prt"}) {
        EXPECT_EQ(write_dos(std::string("c:\\orvan.dir\\") + name, "lost"), -1) << name;
    }
    dos_layer->forget();
    EXPECT_EQ(find_all("c:\\orvan.dir\\*.prt"), std::vector<std::string>{});
    ASSERT_EQ(write_dos("c:\\orvan.dir\\caf\xc3\xa9.prt", "mine"), 0);
    dos_layer->forget();
    EXPECT_EQ(read_dos("c:\\orvan.dir\\caf\xc3\xa9.prt"), "mine");
}

TEST_F(ImageDrive, AWriteProtectedImageIsReadAndNeverChanged)
{
    const std::string a = image("cabinet.img", made_up_tree({{"orvan.dir/orvan.msg", 900}}));
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
    const std::string before = read_file(a);
    map({{'A', a}});
    EXPECT_EQ(dos_layer->create("a:\\orvan.dir\\orvan.msg"), -1);
    EXPECT_EQ(dos_layer->extended_error(), DOS_ERROR_WRITE_PROTECT);
    EXPECT_EQ(dos_layer->open("a:\\orvan.dir\\orvan.msg", DOS_READ_WRITE), -1);
    EXPECT_EQ(dos_layer->extended_error(), DOS_ERROR_WRITE_PROTECT);
    EXPECT_EQ(dos_layer->make_directory("a:\\orvan.fc"), -1);
    EXPECT_EQ(dos_layer->extended_error(), DOS_ERROR_WRITE_PROTECT);
    // Whatever else keeps a write from being made there, the protection is what DOS reports.
    EXPECT_EQ(dos_layer->create("a:\\orvan.fc\\drwr1.rep"), -1);
    EXPECT_EQ(dos_layer->extended_error(), DOS_ERROR_WRITE_PROTECT);
    // As on a write-protected directory drive, the files that cannot be made are reported.
    carry_buffer bytes = to_bytes("message");
    EXPECT_EQ(save_file("a:\\orvan.dir\\orvan.msg", bytes, 7), -1);
    EXPECT_EQ(con.output, "error on file: a:\\orvan.dir\\orvan.msg\n");
    EXPECT_EQ(read_dos("a:\\orvan.dir\\orvan.msg"), made_up("orvan.msg", 900));
    EXPECT_EQ(read_file(a), before);
}

TEST_F(ImageDrive, ABrokenImageIsAnEmptyDriveAndABrokenFileDoesNotOpen)
{
    const std::string good =
        image("good.img", made_up_tree({{"orvan.dir/broken.txt", 600}, {"orvan.dir/whole.txt", 70}}));
    // The entry of broken.txt claims more bytes than its clusters hold.
    std::string bytes = read_file(good);
    const std::size_t entry = bytes.find("BROKEN  TXT");
    ASSERT_NE(entry, std::string::npos);
    bytes[entry + 29] = '\x40';
    ASSERT_TRUE(write_file(good, bytes));
    const std::string garbage = (base / "garbage.img").string();
    ASSERT_TRUE(write_file(garbage, std::string(1474560, '\xf6')));
    const std::string truncated = (base / "truncated.img").string();
    ASSERT_TRUE(write_file(truncated, bytes.substr(0, 100000)));
    map({{'A', good}, {'B', garbage}, {'C', truncated}});

    EXPECT_EQ(read_dos("a:\\orvan.dir\\broken.txt"), "(none)");
    EXPECT_EQ(read_dos("a:\\orvan.dir\\whole.txt"), made_up("whole.txt", 70));
    for (const char* root : {"b:\\", "c:\\"}) {
        EXPECT_EQ(dos_layer->get_attributes(root), -1) << root;
        std::string name;
        EXPECT_FALSE(dos_layer->find_first(std::string(root) + "*.*", name)) << root;
        EXPECT_EQ(dos_layer->create(std::string(root) + "new.txt"), -1) << root;
        dos_disk_free f;
        EXPECT_FALSE(dos_layer->disk_free(root[0] - 'a' + 1, f)) << root;
    }
}

TEST_F(ImageDrive, AnAppendThatAnotherRunHoldsOffTooLongIsReported)
{
    const std::string c = image("hd.img", {{"orvan.dir", std::nullopt}, {"orvan.dir/default.orv", "old\r\n"}});
    map({{'C', c}});
    // Another run's append holds the image.
    const int other_run = ::open(c.c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(other_run, F_OFD_SETLK, &whole), 0);
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 0);  // waits a while
    ::close(other_run);
    EXPECT_EQ(con.output, "error on file: C:\\orvan.dir\\default.orv\n");
    EXPECT_TRUE(file_ops().failure_told);
    // Once the other run is done, the append goes through.
    con.output.clear();
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 3);
    dos_layer->forget();
    EXPECT_EQ(read_dos("c:\\orvan.dir\\default.orv"), "old\r\n \r\n");
}

// The process's peak resident memory, in KiB.
long peak_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Bytes held in anonymous host files (memfd) the process has open.
long long memfd_bytes()
{
    long long total = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        struct stat st;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("/memfd:", 0) == 0 &&
            ::stat(link.c_str(), &st) == 0)
            total += st.st_size;
    }
    if (d)
        ::closedir(d);
    return total;
}

TEST_F(ImageDrive, ACopyHoldsABlockOfTheFileInMemoryWhateverItsSize)
{
    // 40 MB from one FAT32 hard disk image to another.
    const std::string big = made_up("big.bin", 40u << 20);
    write_tree((base / "a.d").string(), {{"BIG.BIN", big}});
    fs::create_directories(base / "c.d");
    const std::string a = (base / "a.img").string();
    const std::string c = (base / "c.img").string();
    std::string why;
    ASSERT_TRUE(make_fat32_image(a, (base / "a.d").string(), 48, why)) << why;
    ASSERT_TRUE(make_fat32_image(c, (base / "c.d").string(), 48, why)) << why;
    map({{'A', a}, {'C', c}});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Measured in a child of its own: its peak starts where the test's memory stands.
        const long before = peak_kib();
        const int in = dos_layer->open("a:\\big.bin", DOS_READ);
        const int out = dos_layer->create("c:\\big.bin");
        if (in < 0 || out < 0)
            ::_exit(3);
        std::vector<char> block(32767);
        long long held = 0;
        long n;
        for (long long moved = 0; (n = dos_layer->read(in, block.data(), block.size())) > 0; moved += n) {
            if (dos_layer->write(out, block.data(), static_cast<std::size_t>(n)) != n)
                ::_exit(3);
            if (moved > (20 << 20) && held == 0)
                held = memfd_bytes() + 1;
        }
        dos_layer->close(in);
        if (n < 0 || dos_layer->close(out) != 0)
            ::_exit(3);
        ::_exit(held > 1 ? 1 : peak_kib() - before > 8 * 1024 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the file's bytes were held in anonymous host files";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the copy held more than a few blocks in memory";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the copy failed";
    EXPECT_EQ(read_image(c).at("BIG.BIN"), big);
    EXPECT_EQ(image_problems(c), "");
}

}  // namespace
