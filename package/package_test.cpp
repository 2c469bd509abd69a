// What a user builds, installs and packages, done as the user does it: the run script in a real
// terminal and then cmake --install into a scratch prefix; the demo script, which builds the
// installer and installs from the demo images, as README's first screen runs it; a configure on a
// machine without GoogleTest; the Debian package, its files and fields, installed with dpkg into a
// scratch root and removed again.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/images.h"
#include "testing/pty.h"
#include "testing/tmux_session.h"

namespace fs = std::filesystem;
using e2e::command_result;
using e2e::lines_of;
using e2e::run_command;
using e2e::temp_dir;

namespace {

const std::string SOURCE = ORVAN_SOURCE_DIR;
const std::string VERSION = ORVAN_VERSION;
// Builds of their own run alone (RUN_SERIAL), but never take more than 8 cores.
const std::string JOBS = std::to_string(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The printer definitions the library's texts become.
std::vector<std::string> printer_files()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SOURCE + "/printers")) {
        const std::string name = e.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".prt.txt") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What an installation under `prefix` must hold, as paths below it.
std::vector<std::string> installed_files()
{
    std::vector<std::string> files = {
        "bin/orvan-install",
        "bin/pdefedit",
        "share/man/man1/orvan-install.1.gz",
        "share/man/man1/pdefedit.1.gz",
        "share/man/man5/prt.5.gz",
        "share/orvantine/make-demo-diskettes.sh",
    };
    for (const std::string& p : printer_files())
        files.push_back("share/orvantine/printers/" + p);
    return files;
}

// The installed programs answer, the pages are the sources gzipped, and the installed demo
// script makes a Startup Diskette with the installed library and names the installed installer.
void expect_working_installation(const std::string& prefix)
{
    for (const std::string& f : installed_files())
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f;

    const command_result install = run_command({prefix + "/bin/orvan-install", "--version"});
    EXPECT_EQ(install.out, "orvan-install (ORVANTINE Installation Procedure) " + VERSION + "\n");
    const command_result pdefedit = run_command({prefix + "/bin/pdefedit", "--version"});
    EXPECT_EQ(pdefedit.out, "pdefedit (ORVANTINE PRINTER SETUP) " + VERSION + "\n");

    for (const char* page : {"man1/pdefedit.1", "man1/orvan-install.1", "man5/prt.5"}) {
        const command_result gz = run_command({"gzip", "-dc", prefix + "/share/man/" + page + ".gz"});
        EXPECT_EQ(gz.status, 0) << page;
        EXPECT_EQ(gz.out, e2e::read_file(SOURCE + "/man/" + fs::path(page).filename().string())) << page;
    }

    temp_dir demo;
    const command_result made = run_command({prefix + "/share/orvantine/make-demo-diskettes.sh", demo.file("set")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(contains(made.out, prefix + "/bin/orvan-install")) << made.out;
    for (const std::string& p : printer_files()) {
        const std::string copied = demo.file("set/startup/orvan.dir/" + p);
        EXPECT_EQ(e2e::read_file(copied), e2e::read_file(prefix + "/share/orvantine/printers/" + p)) << copied;
    }
}

// ---- the run script, then cmake --install ----------------------------------------------------

TEST(RunScript, BuildsEverythingThatCmakeInstallThenInstalls)
{
    temp_dir tmp;
    const std::string build = tmp.file("build");
    e2e::tmux_session s;
    e2e::tmux_session::options o;
    o.env = {{"ORVAN_BUILD", build}, {"LC_ALL", "C.UTF-8"}};
    ASSERT_TRUE(s.start({"bash", SOURCE + "/scripts/run-pdefedit.sh"}, o));
    // A build of its own comes first.
    ASSERT_TRUE(s.wait_for_text("Enter the printer file name :", 600000)) << s.capture();

    // A character beyond ASCII is refused, so only the A is in the name field.
    s.send_literal("\xc3\xa9"
                   "A");
    EXPECT_TRUE(s.wait_for([&](const std::string&) {
        const auto rows = s.rows();
        return rows.size() > 8 && contains(rows[8], "Enter the printer file name :A___________________");
    })) << s.capture();
    s.send_keys({"F10"});
    EXPECT_EQ(s.wait_for_exit(10000), 0);
    EXPECT_EQ(s.modes_after(), s.modes_before());

    const std::string prefix = tmp.file("prefix");
    const command_result installed = run_command({CMAKE_PATH, "--install", build, "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    expect_working_installation(prefix);
}

// ---- the demo script: the installation from images in one command -------------------------------

// The first shell block of README.md that runs the demo script, without its indentation.
std::string readme_demo_block()
{
    std::istringstream in(e2e::read_file(SOURCE + "/README.md"));
    std::string block;
    std::size_t indent = std::string::npos;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        const std::string text = start == std::string::npos ? "" : line.substr(start);
        if (indent == std::string::npos) {
            if (text == "```sh") {
                indent = start;
                block.clear();
            }
        } else if (text == "```") {
            if (contains(block, "scripts/run-install-demo.sh"))
                return block;
            indent = std::string::npos;
        } else {
            block += line.substr(std::min(indent, line.size())) + "\n";
        }
    }
    return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A file of an image's tree, nullopt when it is not there.
std::optional<std::string> in_image(const e2e::file_tree& tree, const std::string& name)
{
    const auto it = tree.find(name);
    return it == tree.end() ? std::nullopt : it->second;
}

// The demo script builds into a build directory of its own, as on a machine where nothing was
// built before.
class DemoScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = e2e::image_tools_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    std::string build() const { return build_.file("build"); }
    // A shell command line run with the demo script's build.
    command_result run_shell(const std::string& line) const
    {
        return run_command({"env", "ORVAN_BUILD=" + build(), "/bin/sh", "-c", line});
    }

    temp_dir build_{"orvan-demo-build"};
};

TEST_F(DemoScript, InstallsOntoTheImagesAsTheReadmeShowsAndAgainOntoTheSameImages)
{
    temp_dir tmp;
    const std::string dir = tmp.file("my demo");
    const std::string block = readme_demo_block();
    ASSERT_TRUE(contains(block, "<<'ANSWERS'")) << "README.md has no scripted run of the demo script:\n" << block;
    // As a user runs it in the source tree, but for the place of the images.
    const std::string run =
        "cd " + e2e::shell_quote(SOURCE) + " && " + replaced(block, "~/orvan-demo", e2e::shell_quote(dir));
    const command_result first = run_shell(run);
    ASSERT_EQ(first.status, 0) << run << first.out << first.err;
    EXPECT_TRUE(contains(first.out, "*** ORVANTINE Installation Complete ***")) << first.out;
    EXPECT_TRUE(contains(first.err, "run-install-demo: demo images made in " + dir)) << first.err;
    // What it says at the end names the images where they are, in commands that run as shown.
    EXPECT_TRUE(contains(first.out, "The demo images are in " + dir)) << first.out;
    const struct {
        std::string label;
        std::string shows;
    } told[] = {
        {"Check an image:", " clusters"},
        {"Look into one:", "Directory for ::/ORVAN.DIR"},
    };
    for (const auto& t : told) {
        const std::size_t at = first.out.find("\n" + t.label);
        ASSERT_NE(at, std::string::npos) << t.label << "\n" << first.out;
        const std::size_t start = first.out.find_first_not_of(' ', at + 1 + t.label.size());
        const std::string command = first.out.substr(start, first.out.find('\n', start) - start);
        const command_result r = run_command({"env", "PATH=/usr/sbin:/sbin:/usr/bin:/bin", "bash", "-c", command});
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, t.shows)) << command << "\n" << r.out;
    }

    const e2e::file_tree startup = e2e::upper_names(e2e::read_image(dir + "/startup.img"));
    e2e::file_tree hd = e2e::upper_names(e2e::read_image(dir + "/hd.img"));
    ASSERT_TRUE(in_image(startup, "ORVAN.DIR/EPSONFX.PRT")) << "no printers on the Startup Diskette";
    EXPECT_EQ(in_image(hd, "ORVAN.DIR/ORVAN.PRT"), in_image(startup, "ORVAN.DIR/EPSONFX.PRT"));
    EXPECT_EQ(in_image(hd, "ORVAN.DIR/ORVAN.EXE"), in_image(startup, "ORVAN.DIR/ORVAN.EXE"));
    EXPECT_EQ(in_image(hd, "ORVAN.DIR/ORVAN.OV2"),
              in_image(e2e::upper_names(e2e::read_image(dir + "/system.img")), "ORVAN.DIR/ORVAN.OV2"));
    EXPECT_EQ(in_image(hd, "ORVAN.SPL/MAINLEX.MLX"),
              in_image(e2e::upper_names(e2e::read_image(dir + "/dictionary.img")), "ORVAN.SPL/MAINLEX.MLX"));
    EXPECT_EQ(e2e::image_problems(dir + "/hd.img"), "");

    // A second run takes the images that are there, the installation on them included: here
    // another printer (the Startup Diskette's key, the hard drive C, a printer of the list).
    const command_result again = run_shell(e2e::shell_quote(SOURCE + "/scripts/run-install-demo.sh") + " " +
                                           e2e::shell_quote(dir) + " printer <<'ANSWERS'\nkyc\nyhppcl5\nANSWERS\n");
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(contains(again.err, "installing onto the demo images already in " + dir)) << again.err;
    hd = e2e::upper_names(e2e::read_image(dir + "/hd.img"));
    EXPECT_EQ(in_image(hd, "ORVAN.DIR/ORVAN.PRT"), in_image(startup, "ORVAN.DIR/HPPCL5.PRT"));
    EXPECT_EQ(in_image(hd, "ORVAN.SPL/MAINLEX.MLX"),
              in_image(e2e::upper_names(e2e::read_image(dir + "/dictionary.img")), "ORVAN.SPL/MAINLEX.MLX"));
    EXPECT_EQ(e2e::image_problems(dir + "/hd.img"), "");
}

// Ctrl-C ends the installer by SIGINT; the script still says where the images are, and then ends
// by SIGINT too, so that its caller stops as well.
TEST_F(DemoScript, CtrlCStillTellsWhereTheImagesAreAndEndsByTheSignal)
{
    temp_dir tmp;
    const std::string dir = tmp.file("demo");
    e2e::child_options o;
    o.controlling_terminal = true;
    o.env = {{"ORVAN_BUILD", build()}, {"TERM", "xterm"}};
    e2e::pty_process p({SOURCE + "/scripts/run-install-demo.sh", dir}, o);
    // The build comes first when no other test of these made it.
    ASSERT_TRUE(p.read_until("Strike any key", 600000)) << p.output();
    p.send("\x03");
    const std::optional<int> status = p.wait_for_exit(10000);
    ASSERT_TRUE(status) << p.output();
    EXPECT_EQ(p.end_signal(), SIGINT) << p.output();
    EXPECT_TRUE(contains(p.output(), "The demo images are in " + dir)) << p.output();
    EXPECT_EQ(e2e::image_problems(dir + "/hd.img"), "");
}

// What the script cannot use it refuses before it builds or makes anything: an option it does not
// know (which would otherwise become a directory of that name), and a directory with a colon in
// its path, which the drive's list of images, separated by colons, cannot name. --help says how
// it is called.
TEST_F(DemoScript, RefusesWhatItCannotUseBeforeBuildingOrMakingAnything)
{
    temp_dir tmp;
    const struct {
        std::string arg;
        int status;
        std::string said;  // on standard error, or with status 0 on standard output
    } cases[] = {
        {tmp.file("a:b"), 2, tmp.file("a:b") + " holds a ':'"},
        {"--images", 2, "unknown option '--images'"},
        {"-x", 2, "unknown option '-x'"},
        {"--help", 0, "scripts/run-install-demo.sh [DIR [WORD]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const command_result r = run_command(
            {"env", "ORVAN_BUILD=" + tmp.file("build"), SOURCE + "/scripts/run-install-demo.sh", c.arg, "printer"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(c.status == 0 ? r.out : r.err, c.said)) << r.out << r.err;
        EXPECT_EQ(tmp.names(), std::vector<std::string>{});
    }
}

// ---- a machine without GoogleTest -------------------------------------------------------------

TEST(Configure, WithoutGoogleTestBuildsTheProgramsAndSaysSoOnce)
{
    temp_dir tmp;
    const std::string build = tmp.file("build");
    const command_result configured = run_command(
        {CMAKE_PATH, "-S", SOURCE, "-B", build, "-DORVAN_TESTS=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    const std::string said = configured.out + configured.err;
    std::size_t notices = 0;
    for (const std::string& line : lines_of(said))
        notices += contains(line, "GoogleTest") ? 1 : 0;
    EXPECT_EQ(notices, 1u) << said;
    EXPECT_TRUE(contains(said, "GoogleTest not found: building the programs without the tests")) << said;

    const command_result built =
        run_command({CMAKE_PATH, "--build", build, "-j", JOBS, "--target", "pdefedit", "orvan_install"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_TRUE(fs::is_regular_file(build + "/pdefedit"));
    EXPECT_TRUE(fs::is_regular_file(build + "/install"));
    EXPECT_FALSE(fs::exists(build + "/tests"));
}

// ---- the Debian package -----------------------------------------------------------------------

class DebianPackage : public ::testing::Test {
protected:
    // One package for all the tests, made by cpack from this build tree.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<temp_dir>("orvan-package");
        made_ = run_command({CPACK_PATH, "--config", std::string(ORVAN_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB",
                             "-B", dir_->path()});
        for (const std::string& name : dir_->names())
            if (fs::path(name).extension() == ".deb")
                deb_ = dir_->file(name);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override { ASSERT_FALSE(deb_.empty()) << "cpack made no package:\n" << made_.out << made_.err; }

    static std::string field(const std::string& name)
    {
        std::string value = run_command({"dpkg-deb", "--field", deb_, name}).out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    static inline std::unique_ptr<temp_dir> dir_;
    static inline command_result made_;
    static inline std::string deb_;
};

TEST_F(DebianPackage, HoldsTheProgramsThePagesThePrintersAndTheDemoScript)
{
    EXPECT_EQ(fs::path(deb_).filename().string(), "orvantine-setup_" + VERSION + "_" + field("Architecture") + ".deb");

    // Type, permissions, owner and path of each entry; sizes and times vary.
    const command_result listed = run_command({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> actual;
    for (const std::string& line : lines_of(listed.out)) {
        std::istringstream in(line);
        std::string mode, owner, size, date, time, path;
        in >> mode >> owner >> size >> date >> time >> path;
        actual.push_back(mode + " " + owner + " " + path);
    }
    std::sort(actual.begin(), actual.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
    });

    std::vector<std::string> expected;
    for (const char* d : {"", "bin/", "share/", "share/man/", "share/man/man1/", "share/man/man5/", "share/orvantine/",
                          "share/orvantine/printers/"})
        expected.push_back(std::string("drwxr-xr-x root/root ./usr/") + d);
    for (const std::string& f : installed_files()) {
        const bool program = f.compare(0, 4, "bin/") == 0 || fs::path(f).extension() == ".sh";
        expected.push_back(std::string(program ? "-rwxr-xr-x" : "-rw-r--r--") + " root/root ./usr/" + f);
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
    });
    EXPECT_EQ(actual, expected);

    // The programs are stripped, as Debian wants them.
    temp_dir x;
    ASSERT_EQ(run_command({"dpkg-deb", "--extract", deb_, x.path()}).status, 0);
    for (const char* program : {"usr/bin/pdefedit", "usr/bin/orvan-install"}) {
        const command_result kind = run_command({"file", "-b", x.file(program)});
        EXPECT_TRUE(contains(kind.out, "ELF")) << kind.out;
        EXPECT_FALSE(contains(kind.out, "not stripped")) << program << ": " << kind.out;
    }
}

TEST_F(DebianPackage, FieldsNameThePackageItsVersionAndTheLibrariesAndOnlySuggestMtools)
{
    EXPECT_EQ(field("Package"), "orvantine-setup");
    EXPECT_EQ(field("Version"), VERSION);
    EXPECT_EQ(field("Section"), "utils");
    // Images need no other program; only the demo script's images are made with mtools.
    EXPECT_EQ(field("Recommends"), "");
    EXPECT_EQ(field("Suggests"), "mtools");
    EXPECT_TRUE(contains(field("Maintainer"), "<")) << field("Maintainer");
    // Found from the programs' shared libraries; the C++ runtime is linked into them.
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 (", "libncursesw6 (", "libtinfo6 ("})
        EXPECT_TRUE(contains(depends, library)) << depends;
    for (const char* library : {"libstdc++6", "libgcc-s1"})
        EXPECT_FALSE(contains(depends, library)) << depends;
    const std::vector<std::string> description = lines_of(field("Description"));
    ASSERT_GE(description.size(), 2u);
    EXPECT_EQ(description[0], "ORVANTINE printer definition editor and installer");
    EXPECT_TRUE(contains(description[1], "pdefedit")) << description[1];
}

// dpkg installs and removes the package in a root of its own, whose database knows only the
// libraries the package depends on, copied from this machine's: the machine's own packages are
// never touched. Without root, dpkg is told to go on as the user.
TEST_F(DebianPackage, InstallsIntoAScratchRootAndRemovesWithoutATrace)
{
    temp_dir tmp;
    const std::string root = tmp.file("root");
    const std::string admin = root + "/var/lib/dpkg";
    for (const char* d : {"info", "updates", "triggers"})
        fs::create_directories(admin + "/" + d);
    ASSERT_TRUE(e2e::write_file(admin + "/available", ""));
    std::string status;
    std::istringstream depends(field("Depends"));
    for (std::string dep; std::getline(depends, dep, ',');) {
        const std::string name = dep.substr(dep.find_first_not_of(' '), dep.find(" (") - dep.find_first_not_of(' '));
        const command_result known = run_command({"dpkg-query", "--status", name});
        ASSERT_EQ(known.status, 0) << name << " is not installed here";
        status += known.out + "\n";
        const std::string listed = run_command({"dpkg-query", "--show", "--showformat=${binary:Package}", name}).out;
        ASSERT_TRUE(e2e::write_file(admin + "/info/" + listed + ".list", ""));
    }
    ASSERT_TRUE(e2e::write_file(admin + "/status", status));

    auto dpkg = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"env", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "dpkg", "--root=" + root,
                                         "--log=" + tmp.file("dpkg.log")};
        if (::geteuid() != 0)
            argv.push_back("--force-not-root");
        argv.insert(argv.end(), args.begin(), args.end());
        return run_command(argv);
    };
    const command_result installed = dpkg({"--install", deb_});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_EQ(installed.err, "");
    expect_working_installation(root + "/usr");

    const command_result removed = dpkg({"--remove", "orvantine-setup"});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(removed.err, "");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string().substr(root.size());
        if (p != "/var" && p != "/var/lib" && p.compare(0, 13, "/var/lib/dpkg") != 0)
            left.push_back(p);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_NE(dpkg({"--status", "orvantine-setup"}).status, 0) << "still known to dpkg";
}

}  // namespace
