// What a user builds, installs and packages, done as the user does it: the run script in a real
// terminal and then cmake --install into a scratch prefix; a configure on a machine without
// GoogleTest; the Debian package, its files and fields, installed with dpkg into a scratch root
// and removed again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
