// The DOS layer on real directories: lookups without case, symlinks that stay inside, only regular
// files opened, a new content named only when whole, killed runs' temporaries removed, the drive
// map and its problems, and handles.
#include "host/io.h"
#include "installer/dos_posix.h"
#include "installer/drive_dir.h"
#include "installer/testing/test_support.h"
#include "installer/wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace e2e;

namespace {

// The tests set files up on the host under drive_a and drive_c, act on them through dos_layer by
// DOS paths, and look at the host again. B is not mapped, which some of them rely on.
class DosPosix : public installer_test {
protected:
    std::vector<std::string> find_all(const std::string& pattern) { return dos_find_all(*dos_layer, pattern); }

    // The bytes of the file a DOS path opens, "(none)" when it opens nothing.
    std::string read_dos(const std::string& path) { return dos_read_all(*dos_layer, path); }

    // Writes a whole new content through the seam: the result of close, -1 when nothing opened.
    int write_dos(const std::string& path, const std::string& bytes, int mode = -1)
    {
        // A mode below 0 stands for create(), which starts an empty content; any other is passed
        // to open().
        int h = mode < 0 ? dos_layer->create(path) : dos_layer->open(path, mode);
        if (h < 0)
            return -1;
        // An update starts with the bytes the file already has, so this turns the write into an
        // append.
        if (mode >= 0)
            dos_layer->seek(h, 0, DOS_SEEK_END);
        EXPECT_EQ(dos_layer->write(h, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
        // The result of close is what counts: only there does the new content take the file's
        // name.
        return dos_layer->close(h);
    }

    // The cast is to a reference, so it throws if the diskette in A is not a host directory. Call
    // it again after map_drive, which replaces the changer.
    dir_drive& drive_a_layer() { return dynamic_cast<dir_drive&>(*dos_layer->drive(0)->in_drive()); }

    // What a directory holds besides the given names: temporaries left behind show here.
    static std::vector<std::string> leftovers(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(PARTIAL_PREFIX, 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
};

// Capitals sort before small letters in byte order, so the three twins rank ORVAN.PRT, Orvan.prt,
// orvan.PRT. "orvan.prt" matches none of them exactly and gets the first.
TEST_F(DosPosix, LookupTakesTheExactNameThenTheFirstInByteOrderOfItsKind)
{
    fs::path d = drive_a / "d";
    for (const char* n : {"orvan.PRT", "Orvan.prt", "ORVAN.PRT"})
        write_file(d / n, n);
    // Twins of other kinds never hide the one asked for: a directory beside a file, a file beside
    // a directory.
    fs::create_directories(d / "ORVAN.EXE");
    // "ORVAN.EXE" is exactly the directory's name, yet an open must reach the file beside it. With
    // SUB and sub it is the other way round: a component in the middle of a path must be a
    // directory.
    write_file(d / "orvan.exe", "the program");
    write_file(d / "SUB", "a file");
    write_file(d / "sub" / "inner.txt", "inner");
    const std::pair<const char*, const char*> cases[] = {
        // clang-format off
        {"a:\\d\\ORVAN.PRT", "ORVAN.PRT"},
        {"a:\\d\\orvan.PRT", "orvan.PRT"},
        {"a:\\d\\orvan.prt", "ORVAN.PRT"},
        {"a:\\d\\ORVAN.EXE", "the program"},
        {"a:\\D\\SUB\\INNER.TXT", "inner"},
        {"a:\\d\\other.prt", "(none)"},
        // clang-format on
    };
    for (const auto& [path, bytes] : cases)
        EXPECT_EQ(read_dos(path), bytes) << path;
    EXPECT_EQ(find_all("a:\\d\\orvan.exe"), std::vector<std::string>{"ORVAN.EXE"});
    EXPECT_EQ(dos_layer->get_attributes("a:\\d\\sub"), DOS_ATTR_DIRECTORY);
    fs::remove(d / "ORVAN.PRT");
    // The file was removed on the host and not through the layer, so the layer is told to forget
    // before it looks again. The next twin in order is then found.
    dos_layer->forget();
    EXPECT_EQ(read_dos("a:\\d\\orvan.prt"), "Orvan.prt");
}

TEST_F(DosPosix, PathsResolveComponentByComponentWithoutCase)
{
    write_file(drive_a / "Orvan.Dir" / "plain.prt", "p");
    EXPECT_EQ(read_dos("a:\\ORVAN.DIR\\PLAIN.PRT"), "p");
    EXPECT_EQ(dos_layer->stored_name("a:\\ORVAN.DIR\\PLAIN.PRT"), "plain.prt");
    // A new name keeps the spelling the installer gives it.
    EXPECT_EQ(write_dos("A:\\orvan.dir\\orvan.cfg", "cfg"), 0);
    EXPECT_EQ(read_file(drive_a / "Orvan.Dir" / "orvan.cfg"), "cfg");
    // Empty and not "(none)": the device opens and is at its end at once. It needs no drive
    // letter.
    EXPECT_EQ(read_dos("nul"), "");

    // The file exists in the root, so the paths with ".." and "." would find it if those
    // components were resolved instead of refused.
    write_file(drive_a / "x", "x");
    // The last two fail on the drive alone: B is not mapped, and "1" is no letter.
    for (const char* bad : {"a:\\orvan.dir\\..\\x", "a:\\.\\x", "a:\\orvan.dir/x", "b:\\x", "1:\\x"}) {
        EXPECT_EQ(read_dos(bad), "(none)") << bad;
        EXPECT_EQ(dos_layer->get_attributes(bad), -1) << bad;
    }
}

TEST_F(DosPosix, ChangeDirectoryServesDriveRelativePaths)
{
    write_file(drive_a / "orvan.dir" / "plain.prt", "p");
    EXPECT_EQ(dos_layer->change_directory("a:\\ORVAN.DIR"), 0);
    // No backslash follows the colon, so the name is looked up from the directory set just above.
    EXPECT_EQ(read_dos("a:plain.prt"), "p");
    EXPECT_EQ(dos_layer->change_directory("a:\\missing"), -1);
    // The root has no components at all but still counts as a directory.
    EXPECT_EQ(dos_layer->change_directory("a:\\"), 0);
}

TEST_F(DosPosix, SymlinksBelowTheRootAreFollowedOnlyWhileTheyStayInside)
{
    write_file(base / "outside" / "secret", "secret");
    write_file(drive_a / "real" / "target.txt", "inside");
    fs::path d = drive_a / "d";
    fs::create_directories(d);
    struct link_case {
        const char* name;
        std::string target;
        const char* path;      // what is asked for
        const char* followed;  // its bytes where the kernel follows links beneath the root
    };
    // An absolute target is refused even when it points inside the drive, as absin.txt shows. The
    // loop and the link to nothing must fail like any missing file.
    const link_case cases[] = {
        {"in.txt", "../real/target.txt", "a:\\d\\in.txt", "inside"},
        {"indir", "../real", "a:\\d\\indir\\target.txt", "inside"},
        {"out.txt", "../../outside/secret", "a:\\d\\out.txt", "(none)"},
        {"outdir", "../../outside", "a:\\d\\outdir\\secret", "(none)"},
        {"abs.txt", (base / "outside" / "secret").string(), "a:\\d\\abs.txt", "(none)"},
        {"absin.txt", (drive_a / "real" / "target.txt").string(), "a:\\d\\absin.txt", "(none)"},
        {"zero.dev", "/dev/zero", "a:\\d\\zero.dev", "(none)"},
        {"nowhere", "missing", "a:\\d\\nowhere", "(none)"},
        {"loop", "loop", "a:\\d\\loop", "(none)"},
    };
    for (const link_case& c : cases)
        fs::create_symlink(c.target, d / c.name);
    // The root itself may be a link: that is the diskette slot.
    fs::create_directory_symlink(drive_a, base / "slot");
    // The new mapping must come before follow_links below, which is set on the directory drive
    // that is in A at that moment.
    dos_layer->map_drive(0, (base / "slot").string());

    // Both ways of resolving a path run over the same links. Without following, every case must
    // come out as "(none)".
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "openat2 beneath the root" : "component walk without links");
        drive_a_layer().follow_links(follow);
        dos_layer->forget();
        for (const link_case& c : cases) {
            const std::string want = follow ? c.followed : "(none)";
            EXPECT_EQ(read_dos(c.path), want) << c.name;
            // Attributes and opening must agree: a link that cannot be read must not appear to
            // exist either.
            EXPECT_EQ(dos_layer->get_attributes(c.path) >= 0, want != "(none)") << c.name;
        }
        std::vector<std::string> listed = find_all("a:\\d\\*.*");
        // Of all the links only in.txt leads to a regular file inside the drive; indir is followed
        // too, but a directory is not listed.
        EXPECT_EQ(listed, follow ? std::vector<std::string>{"IN.TXT"} : std::vector<std::string>{});
    }
}

// Covers the three ways to write: create, update or create, and update of a file that must exist.
// Each has to leave a plain file where the link was and the link's target as it was.
TEST_F(DosPosix, AWriteReplacesALinkAtTheTargetAndNeverFollowsIt)
{
    write_file(base / "outside" / "victim", "untouched");
    write_file(drive_c / "keep.orv", "kept\r\n");
    fs::create_directories(drive_c / "orvan.dir");
    fs::create_symlink(base / "outside" / "victim", drive_c / "orvan.dir" / "orvan.cfg");
    fs::create_symlink("../../outside/victim", drive_c / "orvan.dir" / "orvan.prt");
    fs::create_symlink("../keep.orv", drive_c / "orvan.dir" / "default.orv");
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.cfg", "C2\r\n"), 0);
    // This link leads outside and cannot be read, so the update starts from nothing and the file
    // ends as "prt" alone.
    EXPECT_EQ(write_dos("c:\\orvan.dir\\orvan.prt", "prt", DOS_READ_WRITE | DOS_CREATE_MISSING), 0);
    // A link that stays inside is read through, and then replaced by the file.
    EXPECT_EQ(write_dos("c:\\orvan.dir\\default.orv", " \r\n", DOS_READ_WRITE), 0);
    EXPECT_EQ(read_file(base / "outside" / "victim"), "untouched");
    EXPECT_EQ(read_file(drive_c / "keep.orv"), "kept\r\n");
    // Only default.orv carries old bytes: "kept\r\n" was read through its link and " \r\n" added
    // behind, while keep.orv itself stays unchanged.
    for (const auto& [name, bytes] : {std::pair<const char*, const char*>{"orvan.cfg", "C2\r\n"},
                                      {"orvan.prt", "prt"},
                                      {"default.orv", "kept\r\n \r\n"}}) {
        EXPECT_FALSE(fs::is_symlink(drive_c / "orvan.dir" / name)) << name;
        EXPECT_EQ(read_file(drive_c / "orvan.dir" / name), bytes) << name;
    }
}

TEST_F(DosPosix, OnlyRegularFilesOpenAndNothingOpenedCanBlock)
{
    fs::path d = drive_a / "orvan.dir";
    write_file(d / "plain.prt", "p");
    // Opening a FIFO for reading normally waits for a writer, so a layer that did so would hang
    // here and not merely fail.
    ASSERT_EQ(::mkfifo((d / "orvan.msg").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((d / "orvan.prt").c_str(), 0666), 0);
    // Without the privilege the node is simply not there, and the expectations in the loop hold
    // for a missing file as well.
    bool device = ::mknod((d / "zero.dat").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // needs privileges
    for (const char* path : {"a:\\orvan.dir\\orvan.msg", "a:\\orvan.dir\\orvan.prt", "a:\\orvan.dir\\zero.dat"}) {
        EXPECT_EQ(read_dos(path), "(none)") << path;
        EXPECT_EQ(dos_layer->get_attributes(path), -1) << path;
        // DOS_CREATE_MISSING is left out on purpose: with it, as further down, the FIFO is
        // replaced by a new file.
        EXPECT_EQ(dos_layer->open(path, DOS_READ_WRITE), -1) << path;
    }
    EXPECT_EQ(find_all("a:\\orvan.dir\\*.*"), std::vector<std::string>{"PLAIN.PRT"});
    // Written to, a FIFO is replaced by the file, as a link is.
    EXPECT_EQ(write_dos("a:\\orvan.dir\\orvan.msg", "message"), 0);
    EXPECT_EQ(write_dos("a:\\orvan.dir\\orvan.prt", "definition", DOS_READ_WRITE | DOS_CREATE_MISSING), 0);
    EXPECT_EQ(read_file(d / "orvan.msg"), "message");
    EXPECT_EQ(read_file(d / "orvan.prt"), "definition");
    // The device was only opened without leave to create, so it must still be in place.
    if (device) {
        EXPECT_TRUE(fs::is_character_file(d / "zero.dat"));
    }
}

// Follows one file through create, abandon and update, comparing the host's view before and after
// each close.
TEST_F(DosPosix, ANewContentTakesTheFileNameOnlyWhenItIsWhole)
{
    fs::path d = drive_c / "orvan.dir";
    write_file(d / "ORVAN.EXE", "old program");
    ::chmod((d / "ORVAN.EXE").c_str(), 0750);
    // Asked for in small letters, the file keeps the spelling ORVAN.EXE that it has on the host.
    int h = dos_layer->create("c:\\orvan.dir\\orvan.exe");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_layer->write(h, "new", 3), 3);
    // Until close the old content stands under the name, the new one sits in a single temporary,
    // and a search does not show that temporary.
    EXPECT_EQ(read_file(d / "ORVAN.EXE"), "old program");
    EXPECT_EQ(leftovers(d).size(), 1u);
    EXPECT_EQ(find_all("c:\\orvan.dir\\*.*"), std::vector<std::string>{"ORVAN.EXE"});
    EXPECT_EQ(dos_layer->close(h), 0);
    EXPECT_EQ(read_file(d / "ORVAN.EXE"), "new");
    // The new file takes over the permissions of the one it replaces.
    EXPECT_EQ(fs::status(d / "ORVAN.EXE").permissions() & fs::perms::all, static_cast<fs::perms>(0750));
    EXPECT_TRUE(leftovers(d).empty());

    // Abandoned, nothing of it stays; updated, the file is the writer's own copy until closed.
    h = dos_layer->create("c:\\orvan.dir\\orvan.exe");
    EXPECT_EQ(dos_layer->write(h, "cut off", 7), 7);
    EXPECT_EQ(dos_layer->abandon(h), 0);
    h = dos_layer->open("c:\\orvan.dir\\orvan.exe", DOS_READ_WRITE);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    // Three bytes are there though eight are asked for. The position is then 3, so the "er"
    // written next makes "newer". The zeroed buffer ends the string for the comparison.
    EXPECT_EQ(dos_layer->read(h, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "new");
    EXPECT_EQ(dos_layer->write(h, "er", 2), 2);
    EXPECT_EQ(read_file(d / "ORVAN.EXE"), "new");
    EXPECT_EQ(dos_layer->close(h), 0);
    EXPECT_EQ(read_file(d / "ORVAN.EXE"), "newer");
    EXPECT_TRUE(leftovers(d).empty());

    // Without DOS_CREATE_MISSING an absent file is an error; with it, on the next line, even an
    // empty write makes the file.
    EXPECT_EQ(dos_layer->open("c:\\orvan.dir\\missing", DOS_READ_WRITE), -1);
    EXPECT_EQ(write_dos("c:\\orvan.dir\\made", "", DOS_READ_WRITE | DOS_CREATE_MISSING), 0);
    EXPECT_TRUE(fs::is_regular_file(d / "made"));
    // As on DOS, a read-only file is not written over.
    write_file(d / "ro.txt", "read only");
    ::chmod((d / "ro.txt").c_str(), 0444);
    if (::access((d / "ro.txt").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(dos_layer->create("c:\\orvan.dir\\ro.txt"), -1);
        EXPECT_EQ(read_file(d / "ro.txt"), "read only");
    }
}

// Success means that the directory is there afterwards, whoever made it; only something else under
// that name is a failure.
TEST_F(DosPosix, ADirectoryThatExistsIsMade)
{
    fs::create_directories(drive_c / "orvan.dir");
    EXPECT_EQ(dos_layer->make_directory("c:\\orvan.dir"), 0);
    // Another run makes it after this one looked: still made.
    EXPECT_EQ(dos_layer->get_attributes("c:\\orvan.spl"), -1);
    // Made on the host without a forget(), so the answer -1 just given must not decide what
    // make_directory returns.
    fs::create_directories(drive_c / "orvan.spl");
    EXPECT_EQ(dos_layer->make_directory("c:\\orvan.spl"), 0);
    EXPECT_EQ(dos_layer->get_attributes("c:\\orvan.spl"), DOS_ATTR_DIRECTORY);
    write_file(drive_c / "orvan.fc", "a plain file");
    EXPECT_EQ(dos_layer->make_directory("c:\\orvan.fc"), -1);
}

TEST_F(DosPosix, ANewFileIsNotMadeWhereADirectoryHoldsItsNameInAnyCase)
{
    // As on DOS, whose names have one letter case: a second entry of the same name is never made.
    for (const char* dir : {"CONFIG.SYS", "config.sys", "Config.Sys"}) {
        SCOPED_TRACE(dir);
        // The host tells the three spellings apart, so the drive is emptied each round to test one
        // at a time.
        fs::remove_all(drive_c);
        fs::create_directories(drive_c / dir);
        dos_layer->forget();
        EXPECT_EQ(write_dos("c:\\config.sys", "FILES=20\r\n"), -1);
        EXPECT_EQ(write_dos("c:\\CONFIG.SYS", "FILES=20\r\n", DOS_READ_WRITE | DOS_CREATE_MISSING), -1);
        // The refused writes must leave nothing behind: the directory is the only entry in the
        // whole tree.
        EXPECT_EQ(read_tree(drive_c.string()), (file_tree{{dir, std::nullopt}}));
    }
}

TEST_F(DosPosix, ATemporaryLeftByAKilledRunIsRemovedWhenItsDirectoryIsRead)
{
    // A child that has ended and been waited for gives a process number that no longer belongs to
    // a running process, as a killed run's would.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    fs::path d = drive_c / "orvan.dir";
    const std::string dead = std::string(PARTIAL_PREFIX) + std::to_string(gone) + "-1";
    // This one carries the test's own process number, so its writer still runs and the file must
    // stay.
    const std::string live = std::string(PARTIAL_PREFIX) + std::to_string(::getpid()) + "-1";
    write_file(d / dead, "cut off");
    write_file(d / live, "being written");
    write_file(d / "orvan.exe", "x");
    // "*" without a dot matches only names that have no extension, so orvan.exe does not show.
    // Neither search may list a temporary, whether its writer lives or not.
    EXPECT_EQ(find_all("c:\\orvan.dir\\*"), std::vector<std::string>{});
    EXPECT_EQ(find_all("c:\\orvan.dir\\*.*"), std::vector<std::string>{"ORVAN.EXE"});
    EXPECT_EQ(leftovers(d), std::vector<std::string>{live});
}

TEST_F(DosPosix, NoFileOrDirectoryIsMadeUnderTheNameOfATemporary)
{
    fs::path d = drive_c / "orvan.dir";
    fs::create_directories(d);
    const std::string name = std::string(PARTIAL_PREFIX) + "1-1";
    // Both the bare prefix and a complete temporary name are refused, by create, by update and by
    // make_directory alike; a user's file of such a name could otherwise be taken for a leftover
    // and removed.
    for (const std::string& dos_name : {std::string(PARTIAL_PREFIX), name}) {
        EXPECT_EQ(write_dos("c:\\orvan.dir\\" + dos_name, "data"), -1) << dos_name;
        EXPECT_EQ(write_dos("c:\\orvan.dir\\" + dos_name, "data", DOS_READ_WRITE | DOS_CREATE_MISSING), -1);
        EXPECT_EQ(dos_layer->make_directory("c:\\orvan.dir\\" + dos_name), -1);
    }
    EXPECT_TRUE(fs::is_empty(d));
}

// A is usable and gives no line. C does not exist, D is a plain file and E is a path longer than
// the host accepts, so three lines come back in letter order.
TEST_F(DosPosix, DriveVariablesThatNameNothingUsableAreTold)
{
    drive_map m;
    m.root[0] = drive_a.string();
    m.root[2] = (base / "missing").string();
    write_file(base / "plain", "a file");
    m.root[3] = (base / "plain").string();
    m.root[4] = "/" + std::string(5000, 'x');
    const std::vector<std::string> lines = drive_map_problems(m, "install");
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string variable = std::string("ORVAN_DRIVE_") + "CDE"[i];
        EXPECT_NE(lines[i].find(variable), std::string::npos) << lines[i];
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\n'), 1) << lines[i];
        // E's path alone has 5001 characters, so a line that quoted it would break this limit.
        EXPECT_LT(lines[i].size(), 200u) << "the path itself is not repeated";
    }
}

TEST_F(DosPosix, FindReportsNormal8Dot3FilesInUpperCaseInDirectoryOrder)
{
    fs::path d = drive_a / "orvan.dir";
    for (const char* n : {"epson.prt", "PLAIN.PRT", "Ibm.Prt", ".hidden.prt", "longername.prt", "x.prtx", "dup.prt",
                          "DUP.PRT", "plain.txt"})
        write_file(d / n, n);
    fs::create_directories(d / "dir.prt");
    ::symlink("epson.prt", (d / "link.prt").c_str());

    // The expected order is the host directory's own.
    std::vector<std::string> expected;
    // readdir gives names unsorted and the order differs between file systems, so it is read here
    // and not written down as a constant.
    DIR* dir = ::opendir(d.c_str());
    while (const dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        // Left out are the hidden name, the ten letters of "longername", the four of "prtx", the
        // other type "txt", the directory, and dup.prt, whose twin DUP.PRT comes first in byte
        // order. The link counts as the file it leads to.
        if (n == "epson.prt" || n == "PLAIN.PRT" || n == "Ibm.Prt" || n == "DUP.PRT" || n == "link.prt")
            expected.push_back(dos_upper(n));
    }
    ::closedir(dir);

    EXPECT_EQ(find_all("a:\\ORVAN.DIR\\*.prt"), expected);
    EXPECT_EQ(find_all("a:\\orvan.dir\\plain.prt"), std::vector<std::string>{"PLAIN.PRT"});
    EXPECT_TRUE(find_all("a:\\orvan.dir\\dir.prt").empty());
    EXPECT_TRUE(find_all("a:\\nowhere\\*.*").empty());
    // The path would lead back to a directory with matches, but a ".." component makes the whole
    // search fail.
    EXPECT_TRUE(find_all("a:\\orvan.dir\\..\\orvan.dir\\*.prt").empty());
}

TEST_F(DosPosix, CurrentDriveIsTheDeepestMappedDirectoryHoldingTheCwd)
{
    fs::create_directories(base / "a" / "sub" / "x");
    fs::create_directory_symlink(base / "a", base / "link");
    drive_map m;
    m.root[0] = (base / "link").string();  // a symlink, as the diskette switch is
    m.root[1] = (base / "a" / "sub").string();
    m.root[2] = (base / "a").string();
    EXPECT_EQ(drive_holding(m, (base / "a" / "sub" / "x").string()), 1);
    // The link in A resolves to the same directory as C, so both roots have the same length.
    EXPECT_EQ(drive_holding(m, (base / "a").string()), 0);  // A and C tie: the lower letter
    EXPECT_EQ(drive_holding(m, base.string()), -1);
    // With A unmapped, C alone holds the directory.
    m.root[0].clear();
    EXPECT_EQ(drive_holding(m, (base / "a").string()), 2);
    EXPECT_EQ(drive_holding(m, (base / "asub").string()), -1);
    // Of a list, the diskette in the drive at the start: the first.
    m.root[3] = (base / "a" / "sub" / "x").string() + ":" + base.string();
    EXPECT_EQ(drive_holding(m, (base / "a" / "sub" / "x").string()), 3);
    EXPECT_EQ(drive_holding(m, base.string()), -1);
}

TEST_F(DosPosix, DriveCountAndFreeSpaceFollowTheMap)
{
    drive_map m;
    m.root[0] = drive_a.string();
    m.root[3] = (base / "missing").string();
    posix_dos d(m);
    // 100 is no drive, so nothing is selected and only the count comes back. D counts because it
    // has a value, even though its directory is missing.
    EXPECT_EQ(d.select_disk(100), 4);  // the highest mapped letter is D
    dos_disk_free f;
    ASSERT_TRUE(d.disk_free(1, f));
    EXPECT_GT(f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector, 0u);
    EXPECT_FALSE(d.disk_free(2, f));  // unset
    EXPECT_FALSE(d.disk_free(4, f));  // its directory is missing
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
    // Two back from the end of six bytes is position 4, and the read there gives the last two,
    // "ef".
    EXPECT_EQ(d.seek(h, -2, DOS_SEEK_END), 4);
    char buf[8] = {};
    EXPECT_EQ(d.read(h, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(d.close(h), 0);
    // The new file has the spelling given to create, while the next line finds it in capitals.
    EXPECT_EQ(read_file(drive_a / "New.Txt"), "abcdef");
    EXPECT_EQ(d.get_attributes("a:\\NEW.TXT"), DOS_ATTR_ARCHIVE);
    EXPECT_EQ(d.get_attributes("a:\\"), DOS_ATTR_DIRECTORY);
    EXPECT_EQ(d.get_attributes("a:\\none"), -1);
    EXPECT_EQ(d.open("a:\\", DOS_READ), -1);  // a directory is no file
}

TEST(VideoMode, TerminalsWithoutColoursAreMonochrome)
{
    const std::pair<const char*, int> cases[] = {
        // clang-format off
        {nullptr, 7},        {"", 7},         {"dumb", 7},  {"vt100", 7}, {"xterm-mono", 7},
        {"xterm-m", 7},      {"xterm", 3},    {"xterm-256color", 3},      {"tmux-256color", 3},
        {"screen", 3},       {"linux", 3},
        // clang-format on
    };
    // The null pointer stands for an unset TERM and must not be streamed as a string, hence the
    // replacement text.
    for (const auto& [term, mode] : cases)
        EXPECT_EQ(video_mode_for_term(term), mode) << (term ? term : "(unset)");
}

}  // namespace

namespace {

TEST_F(DosPosix, CopyDataMovesEveryByteAndReportsAFullDisk)
{
    drive_map m;
    m.root[0] = drive_a.string();
    posix_dos d(m);
    // 98306 bytes: three full buffers and a rest of 5, so a copy by blocks has to handle a short
    // last one.
    std::string bytes(3 * 32767 + 5, '\0');
    // The values repeat every 256 bytes and 32767 is no multiple of that, so a block that is lost,
    // doubled or out of place shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    write_file(drive_a / "src.bin", bytes);
    unsigned char buffer[32767];

    int in = d.open("a:\\src.bin", DOS_READ);
    int out = d.create("a:\\dst.bin");
    EXPECT_EQ(d.copy_data(in, out, buffer, sizeof buffer), COPY_DONE);
    d.close(in);
    d.close(out);
    // Valid only after the close above, which gives dst.bin its name. Comparing inside EXPECT_TRUE
    // keeps a failure from printing both contents.
    EXPECT_TRUE(read_file(drive_a / "dst.bin") == bytes);

    // Where the kernel cannot copy, the block loop does; a full disk is a failed write either way.
    const int source = ::open((drive_a / "src.bin").c_str(), O_RDONLY);
    // On this device writes fail as on a disk with no room left.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(host_copy_bytes(source, full, buffer, sizeof buffer), HOST_COPY_WRITE_FAILED);
    ::close(source);
    ::close(full);
}

}  // namespace
