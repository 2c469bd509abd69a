#include "installer/dos_posix.h"
#include "installer/test_support.h"
#include "installer/wildcard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace e2e;

namespace {

class DosPosix : public installer_test {
protected:
    std::vector<std::string> find_all(const std::string& pattern)
    {
        std::vector<std::string> names;
        std::string n;
        for (bool ok = dos_layer->find_first(pattern, n); ok; ok = dos_layer->find_next(n))
            names.push_back(n);
        return names;
    }
};

TEST_F(DosPosix, LookupTakesTheExactNameFirstThenTheFirstInByteOrder)
{
    fs::path d = drive_a / "d";
    for (const char* n : {"orvan.PRT", "Orvan.prt", "ORVAN.PRT"})
        write_file(d / n, n);
    EXPECT_EQ(find_entry_ignoring_case(d.string(), "ORVAN.PRT"), "ORVAN.PRT");
    EXPECT_EQ(find_entry_ignoring_case(d.string(), "orvan.PRT"), "orvan.PRT");
    EXPECT_EQ(find_entry_ignoring_case(d.string(), "orvan.prt"), "ORVAN.PRT");
    fs::remove(d / "ORVAN.PRT");
    EXPECT_EQ(find_entry_ignoring_case(d.string(), "orvan.prt"), "Orvan.prt");
    EXPECT_EQ(find_entry_ignoring_case(d.string(), "other.prt"), "");
}

TEST_F(DosPosix, PathsResolveComponentByComponentWithoutCase)
{
    write_file(drive_a / "Orvan.Dir" / "plain.prt", "p");
    std::string host;
    ASSERT_TRUE(dos_layer->host_path("a:\\ORVAN.DIR\\PLAIN.PRT", host));
    EXPECT_EQ(host, (drive_a / "Orvan.Dir" / "plain.prt").string());
    // A new name keeps the spelling the installer gives it.
    ASSERT_TRUE(dos_layer->host_path("A:\\orvan.dir\\orvan.cfg", host));
    EXPECT_EQ(host, (drive_a / "Orvan.Dir" / "orvan.cfg").string());
    EXPECT_EQ(dos_layer->stored_name("a:\\ORVAN.DIR\\PLAIN.PRT"), "plain.prt");
    ASSERT_TRUE(dos_layer->host_path("nul", host));
    EXPECT_EQ(host, "/dev/null");

    for (const char* bad : {"a:\\orvan.dir\\..\\..\\x", "a:\\.\\x", "a:\\orvan.dir/x", "b:\\x", "1:\\x"})
        EXPECT_FALSE(dos_layer->host_path(bad, host)) << bad;
}

TEST_F(DosPosix, ChangeDirectoryServesDriveRelativePaths)
{
    write_file(drive_a / "orvan.dir" / "plain.prt", "p");
    EXPECT_EQ(dos_layer->change_directory("a:\\ORVAN.DIR"), 0);
    int h = dos_layer->open("a:plain.prt", DOS_READ);
    EXPECT_GE(h, 0);
    dos_layer->close(h);
    EXPECT_EQ(dos_layer->change_directory("a:\\missing"), -1);
    EXPECT_EQ(dos_layer->change_directory("a:\\"), 0);
}

TEST_F(DosPosix, FindReportsNormal8Dot3FilesInUpperCaseInDirectoryOrder)
{
    fs::path d = drive_a / "orvan.dir";
    for (const char* n : {"epson.prt", "PLAIN.PRT", "Ibm.Prt", ".hidden.prt", "longername.prt", "x.prtx", "dup.prt",
                          "DUP.PRT", "plain.txt"})
        write_file(d / n, n);
    fs::create_directories(d / "dir.prt");
    ::symlink((d / "epson.prt").c_str(), (d / "link.prt").c_str());

    // The expected order is the host directory's own.
    std::vector<std::string> expected;
    DIR* dir = ::opendir(d.c_str());
    while (const dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "epson.prt" || n == "PLAIN.PRT" || n == "Ibm.Prt" || n == "DUP.PRT" || n == "link.prt")
            expected.push_back(dos_upper(n));
    }
    ::closedir(dir);

    EXPECT_EQ(find_all("a:\\ORVAN.DIR\\*.prt"), expected);
    EXPECT_EQ(find_all("a:\\orvan.dir\\plain.prt"), std::vector<std::string>{"PLAIN.PRT"});
    EXPECT_TRUE(find_all("a:\\orvan.dir\\dir.prt").empty());
    EXPECT_TRUE(find_all("a:\\nowhere\\*.*").empty());
    EXPECT_TRUE(find_all("a:\\orvan.dir\\..\\orvan.dir\\*.prt").empty());
}

TEST_F(DosPosix, CurrentDriveIsTheDeepestMappedDirectoryHoldingTheCwd)
{
    fs::create_directories(base / "a" / "sub" / "x");
    fs::create_directory_symlink(base / "a", base / "link");
    drive_map m;
    m.root[0] = (base / "link").string(); // a symlink, as the diskette switch is
    m.root[1] = (base / "a" / "sub").string();
    m.root[2] = (base / "a").string();
    EXPECT_EQ(drive_holding(m, (base / "a" / "sub" / "x").string()), 1);
    EXPECT_EQ(drive_holding(m, (base / "a").string()), 0); // A and C tie: the lower letter
    EXPECT_EQ(drive_holding(m, base.string()), -1);
    m.root[0].clear();
    EXPECT_EQ(drive_holding(m, (base / "a").string()), 2);
    EXPECT_EQ(drive_holding(m, (base / "asub").string()), -1);
}

TEST_F(DosPosix, DriveCountAndFreeSpaceFollowTheMap)
{
    drive_map m;
    m.root[0] = drive_a.string();
    m.root[3] = (base / "missing").string();
    posix_dos d(m);
    EXPECT_EQ(d.select_disk(100), 4); // the highest mapped letter is D
    dos_disk_free f;
    ASSERT_TRUE(d.disk_free(1, f));
    EXPECT_GT(f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector, 0u);
    EXPECT_FALSE(d.disk_free(2, f)); // unset
    EXPECT_FALSE(d.disk_free(4, f)); // its directory is missing
    EXPECT_FALSE(d.disk_free(27, f));
}

TEST_F(DosPosix, FilesOpenCreateAndSeekThroughHandles)
{
    drive_map m;
    m.root[0] = drive_a.string();
    posix_dos d(m);
    int h = d.create("a:\\New.Txt");
    ASSERT_GE(h, 0);
    EXPECT_EQ(d.write(h, "abcdef", 6), 6);
    EXPECT_EQ(d.seek(h, -2, DOS_SEEK_END), 4);
    char buf[8] = {};
    EXPECT_EQ(d.read(h, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(d.close(h), 0);
    EXPECT_EQ(read_file(drive_a / "New.Txt"), "abcdef");
    EXPECT_EQ(d.get_attributes("a:\\NEW.TXT"), DOS_ATTR_ARCHIVE);
    EXPECT_EQ(d.get_attributes("a:\\"), DOS_ATTR_DIRECTORY);
    EXPECT_EQ(d.get_attributes("a:\\none"), -1);
    EXPECT_EQ(d.open("a:\\", DOS_READ), -1); // a directory is no file
    EXPECT_TRUE(d.same_file("a:\\new.txt", "A:\\NEW.TXT"));
    EXPECT_EQ(d.remove("a:\\new.txt"), 0);
    EXPECT_FALSE(fs::exists(drive_a / "New.Txt"));
}

TEST(VideoMode, TerminalsWithoutColoursAreMonochrome)
{
    const std::pair<const char*, int> cases[] = {
        {nullptr, 7},        {"", 7},         {"dumb", 7},  {"vt100", 7}, {"xterm-mono", 7},
        {"xterm-m", 7},      {"xterm", 3},    {"xterm-256color", 3},      {"tmux-256color", 3},
        {"screen", 3},       {"linux", 3},
    };
    for (const auto& [term, mode] : cases)
        EXPECT_EQ(video_mode_for_term(term), mode) << (term ? term : "(unset)");
}

} // namespace

namespace {

TEST_F(DosPosix, CopyDataMovesEveryByteAndReportsAFullDisk)
{
    drive_map m;
    m.root[0] = drive_a.string();
    posix_dos d(m);
    std::string bytes(3 * 32767 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    write_file(drive_a / "src.bin", bytes);
    unsigned char buffer[32767];

    int in = d.open("a:\\src.bin", DOS_READ);
    int out = d.create("a:\\dst.bin");
    EXPECT_EQ(d.copy_data(in, out, buffer, sizeof buffer), COPY_DONE);
    d.close(in);
    d.close(out);
    EXPECT_TRUE(read_file(drive_a / "dst.bin") == bytes);

    ::symlink("/dev/full", (drive_a / "full.bin").c_str());
    in = d.open("a:\\src.bin", DOS_READ);
    out = d.create("a:\\full.bin");
    ASSERT_GE(out, 0);
    EXPECT_EQ(d.copy_data(in, out, buffer, sizeof buffer), COPY_WRITE_FAILED);
    d.close(in);
    d.close(out);
}

} // namespace
