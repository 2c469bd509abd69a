// End-to-end runs of build/install: a user at a terminal (or a script at a pipe) installing from
// diskette directories, checked against the exact dialogue and the exact trees left behind.
#include "expect.h"
#include "harness.h"
#include "host/text.h"
#include "testing/command.h"
#include "testing/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string STARTUP_REQUEST = "Please insert ORVANTINE Startup Diskette in drive A";
const std::string COLOUR_Q = "Do you have a color monitor?";
const std::string HARD_Q = "Do you have a hard drive?";
// The blank at the end belongs to the text: the console adds " (Y/N): ", so two blanks stand
// before the bracket. Output is compared byte for byte, and dropping one would fail the runs that
// ask this.
const std::string SINGLE_Q = "Do you have a single drive system? ";
const std::string NEW_SET_Q = "\n\nHave you created a new set of diskettes? ";
const std::string REQUIRED_Q = "Do you have the required diskettes?";
const std::string LETTER_PROMPT = "Type the letter of the hard drive";
const std::string PRINTER_Q = "Is your printer in the list?";
const std::string PRINTER_PROMPT = "Type the printer as it appears in the list";
const std::string INVALID_PRINTER = "Invalid printer filename";
const std::string INVALID_DRIVE = "Invalid drive letter";
// The two System Diskette requests differ only in the capital of "Insert": this one belongs to the
// hard-disk steps, the next to the floppy and monitor steps. They are not interchangeable, as the
// dialogue is matched exactly.
const std::string SYSTEM_REQUEST_HD = "Please Insert ORVANTINE System Diskette in drive A";
const std::string SYSTEM_REQUEST = "Please insert ORVANTINE System Diskette in drive A";
const std::string DICTIONARY_REQUEST = "Please Insert ORVANTINE Floppy Dictionary in drive A";
const std::string STARTUP_AGAIN = "Please insert Startup Diskette in drive A";
const std::string CABINET_REQUEST = "Please insert your File Cabinet Diskette in drive A";
const std::string DOS_REQUEST = "Please insert your DOS Diskette in drive A";
const std::string DOS_NOT_INSERTED = "DOS diskette not inserted, please insert DOS diskette";
const std::string NO_DOS_ON_HD = "DOS files cannot be found, please install DOS on your hard disk";
const std::string INPUT_ERROR =
    "\n***** INSTALL INPUT ERROR *****\n\nType install, install monitor, install printer or install dictionary\n";

// The line on stderr at the start for a drive variable that names no directory or image.
std::string drive_names_nothing(char letter, const std::string& why = "No such file or directory")
{
    const std::string l(1, letter);
    return "install: ORVAN_DRIVE_" + l + " names no directory or diskette image (" + why + "): drive " + l +
           " is empty until it does\n";
}

// Few enough handles that the CONFIG.SYS step finds fewer than 14 files can be opened.
constexpr int FEW_HANDLES = 12;
// Fewer still: the floppy installation onto images runs with no more.
constexpr int FEWEST_HANDLES = 10;
// The sanitizers' runtime checks memory it reports on through a pipe, which a run that has used up
// its descriptors (the CONFIG.SYS step counts them so) cannot open: it then takes a sound object
// for a broken one. Built with them, the runs of images keep their descriptors.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// How drive A holds the diskettes: directories or images, each put in by switching the symlink
// of drive A as the user is asked to, or all the images at once as one list (a changer); with
// images, the hard disk is an image too.
enum class Media { Directories, Images, Changer };

const char* media_name(Media m)
{
    return m == Media::Directories ? "Directories" : m == Media::Images ? "Images" : "Changer";
}

// Only what a FAT diskette can hold under plain 8.3 names.
file_tree only_8_3(const file_tree& tree)
{
    // The same limits as dos_find applies to a file name, here asked of directories as well: a
    // base of 1 to 8 bytes, an extension of at most 3 and no second dot.
    auto fits = [](const std::string& part) {
        const auto dot = part.find('.');
        const std::string base = part.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
        return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
    };
    file_tree kept;
    for (const auto& [rel, content] : tree) {
        bool ok = true;
        // Walks the path one component at a time. For "orvan.dir/plain.prt", 19 characters long,
        // the first slash is at 9, so "orvan.dir" is tested and from becomes 10; no further slash
        // is found, min gives 19, "plain.prt" is tested, and from = 20 ends the loop. One
        // component that does not fit drops the whole entry, so nothing is kept below a directory
        // that is itself left out.
        for (std::size_t from = 0; from <= rel.size() && ok;) {
            const std::size_t slash = std::min(rel.find('/', from), rel.size());
            ok = fits(rel.substr(from, slash - from));
            from = slash + 1;
        }
        if (ok)
            kept[rel] = content;
    }
    return kept;
}

class InstallRun : public ::testing::Test {
public:
    // Must stay the first member: the link and the directories of the disks below are taken from
    // it while the fixture is being constructed.
    fake_drives drives;
    std::string link = drives.drive_a();
    Disk startup{drives.disk("startup"), startup_diskette()};
    Disk system{drives.disk("system"), system_diskette()};
    Disk dictionary{drives.disk("dictionary"), dictionary_diskette()};
    Disk dos{drives.disk("dos"), dos_diskette(true)};
    Disk cabinet{drives.disk("cabinet"), {}};
    Disk hd{drives.disk("hd"), {}};
    // The disks that are written before a run and compared after it. A test may add one of its own
    // or leave some out; a disk that is not listed here is neither filled nor checked.
    std::vector<Disk*> disks{&startup, &system, &dictionary, &dos, &cabinet, &hd};
    Dialogue d{link};
    RunOptions opt;
    Media media = Media::Directories;
    bool long_names = false;       // images get long names beside their 8.3 names, as Windows makes them
    bool cabinet_to_make = false;  // the changer's list names the File Cabinet Diskette before it exists
    unsigned hd_megabytes = 32;    // the size of the hard disk's image

    // Writes every disk as set up so far, puts `first` into drive A and starts the dialogue there.
    void materialise(Disk* first = nullptr)
    {
        // Contents set in a tree before this call are the starting state; anything changed after
        // it is only an expectation.
        for (Disk* disk : disks)
            fake_drives::fill(disk->dir, disk->tree);
        Disk& a = first ? *first : startup;
        d.in_a = &a;
        // The whole map is replaced, so a test that wants further letters, or other places for A
        // and C, must set them after materialise.
        opt.drives = {{'A', link}, {'C', hd.dir}};
        opt.drive_a_link = link;
        if (media != Media::Directories)
            make_images(a);
        drives.insert(a.medium());
        // Starting from the hard disk is the usual case, and it is why most runs open with the
        // request for the Startup Diskette. A test that starts from drive A sets cwd to the
        // startup directory. A value that is already set is kept.
        if (opt.cwd.empty())
            opt.cwd = hd.dir;
    }

    // Every disk as an image of what its directory holds, the hard disk hd_megabytes; with the changer,
    // drive A the list of the diskettes, `first` first.
    void make_images(Disk& first)
    {
        const std::string missing = image_tools_missing();
        ASSERT_EQ(missing, "");
        for (Disk* disk : disks) {
            disk->image = disk->dir + ".img";
            fs::remove(disk->image);
            // The path is named in the changer's list but no file is made there, and the remove
            // above clears one left by an earlier round.
            if (disk == &cabinet && cabinet_to_make)
                continue;
            std::string why;
            // Only the hard disk is given a size of its own, and it keeps plain short names even
            // when the diskettes get long ones.
            ASSERT_TRUE(
                make_image(disk->image, disk->dir, why, disk == &hd ? hd_megabytes : 0, long_names && disk != &hd))
                << disk->dir << ": " << why;
        }
        opt.drives['C'] = hd.image;
        if (media == Media::Changer) {
            // The list is joined with colons, the first diskette in front and the others in a
            // fixed order. With the Startup Diskette first, the System Diskette is number 2 and
            // the File Cabinet Diskette number 5, which are the numbers that the messages about
            // missing diskettes show.
            std::string list = first.image;
            for (Disk* disk : {&startup, &system, &dictionary, &dos, &cabinet})
                if (disk != &first)
                    list += ":" + disk->image;
            opt.drives['A'] = list;
        }
    }

    // What the disk holds now, in upper-case names when it is an image.
    file_tree holds(const Disk& disk) const
    {
        return disk.image.empty() ? read_tree(disk.dir) : upper_names(read_image(disk.image));
    }

    // Plays the dialogue collected in d and checks that it matched and that the terminal came
    // back. The exit code and the trees are left to the caller, for runs whose end needs a check
    // of its own.
    Result go()
    {
        Result r = run(opt, d.items);
        EXPECT_TRUE(r.ok) << r.failure;
        EXPECT_TRUE(r.terminal_restored) << "the terminal was left in raw mode or without echo";
        return r;
    }

    // A run of the installer inside `shell` (see run_in_shell) that follows `script`, gives the
    // terminal back and leaves every disk as expected.
    Result in_shell(const std::string& shell, const std::vector<Item>& script)
    {
        Result r = run_in_shell(opt, shell, script);
        EXPECT_TRUE(r.ok) << r.failure;
        EXPECT_TRUE(r.terminal_restored) << "the terminal was left in raw mode or without echo";
        expect_trees();
        return r;
    }

    // A directory is compared name by name in the spelling it has. An image is compared in upper
    // case on both sides, and its structure is checked too. An image that does not exist passes
    // only if nothing was expected on it, as for a File Cabinet Diskette that was never made.
    void expect_trees()
    {
        for (Disk* disk : disks) {
            const std::string name = fs::path(disk->medium()).filename().string();
            if (disk->image.empty()) {
                EXPECT_EQ(tree_diff(disk->tree, read_tree(disk->dir)), "") << "in " << name;
            } else if (fs::exists(disk->image)) {
                EXPECT_EQ(tree_diff(upper_names(disk->tree), holds(*disk)), "") << "in " << name;
                EXPECT_EQ(image_problems(disk->image), "") << name;
            } else {
                EXPECT_EQ(tree_diff(disk->tree, {}), "") << name << " is not there";
            }
        }
    }

    // The run, ending with `exit_code` and every disk as expected.
    Result ends(int exit_code)
    {
        Result r = go();
        EXPECT_EQ(r.exit_code, exit_code);
        expect_trees();
        return r;
    }

    // The usual end: the complete screen, exit code 0 and every disk as expected.
    Result completes()
    {
        d.screen(Screen::Complete);
        return ends(0);
    }

    // --- the steps, as the user meets them ---

    // The run starts in the mode whose welcome screen comes first.
    void welcome(Screen w)
    {
        static const std::map<Screen, std::vector<std::string>> words = {
            {Screen::WelcomeInstall, {}},
            {Screen::WelcomeDictionary, {"dictionary"}},
            {Screen::WelcomePrinter, {"printer"}},
            {Screen::WelcomeMonitor, {"monitor"}},
        };
        opt.args = words.at(w);
        d.screen(w);
    }

    // The dictionary mode started from the Startup Diskette, declining the hard disk and a
    // single drive: nothing is copied, and the run completes.
    void dictionary_declined()
    {
        welcome(Screen::WelcomeDictionary);
        d.no(HARD_Q);
        d.no(SINGLE_Q);
        completes();
    }

    void printer_list()
    {
        d.out("\nThis is a list of the printers supported by ORVANTINE.\n");
        const auto names = dos_find(d.in_a->dir + "/" + resolve(d.in_a->tree, "orvan.dir"), "*.prt");
        if (names.empty())
            return;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string shown = upper(names[i]).substr(0, names[i].find('.'));
            // Padded to 15 columns: a UTF-8 character is one column, whatever its bytes.
            const auto columns = static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), [](char c) {
                return !host_utf8_continuation(static_cast<unsigned char>(c));
            }));
            shown += std::string(columns < 15 ? 15 - columns : 0, ' ');
            d.out((i % 5 == 0 ? "\n" : "") + shown);
        }
        d.out("\n");
    }

    // Lists the printers, answers Y and types each name in turn; all but the last must match nothing.
    void choose_printer(Disk& target, const std::vector<std::string>& typed)
    {
        printer_list();
        d.yes(PRINTER_Q);
        for (std::size_t i = 0; i < typed.size(); ++i) {
            d.ask_text(PRINTER_PROMPT, typed[i]);
            if (i + 1 < typed.size()) {
                d.out("\n     0 File(s) copied\n");
                d.error(INVALID_PRINTER);
            } else {
                d.copy("orvan.dir", typed[i] + ".PRT", target, "orvan.dir/orvan.prt");
            }
        }
    }

    // The opening up to the drive letter, for a run started away from drive A. The parameter
    // welcome hides the method of that name, hence this->. Only the full installation has the
    // screen and the question about the required diskettes between the hard-disk answer and the
    // letter.
    void opening_hard_disk(Screen welcome, bool colour_question, const std::string& letter = "c")
    {
        this->welcome(welcome);
        d.pause(STARTUP_REQUEST);
        // The answer is yes, so on a colour terminal the configuration that follows starts with C;
        // a caller with TERM set to vt100 expects M instead.
        if (colour_question)
            d.yes(COLOUR_Q);
        d.yes(HARD_Q);
        if (welcome == Screen::WelcomeInstall) {
            d.screen(Screen::HardDisk);
            d.yes(REQUIRED_Q);
        }
        d.ask_text(LETTER_PROMPT, letter);
    }

    // The copying part of a full hard-disk installation. The order of directories and patterns is
    // the order of the reports on the console, so moving one breaks the match even though the
    // final tree would be the same.
    void program_files(bool wrong_diskette_first = false)
    {
        d.out("\n***** Creating ORVANTINE directories *****\n");
        for (const char* dir : {"orvan.dir", "orvan.spl", "orvan.fc"})
            d.make_dir(hd, dir);
        d.out("\n***** Copying ORVANTINE batch files *****\n");
        d.copy("", "orvan.bat", hd, "orvan.bat");
        d.out("\n***** Copying ORVANTINE Startup Diskette *****\n");
        for (const char* pattern : {"orvan.*", "??xlat.exe", "runpdef.bat", "pdefedit.exe", "hdsetup.bat"})
            d.copy("orvan.dir", pattern, hd, "orvan.dir");
        // The report files come from the program directory of the diskette but go to orvan.fc,
        // unlike everything else in this step.
        d.copy("orvan.dir", "drwr*.rep", hd, "orvan.fc");
        // The request for the System Diskette depends on the overlay orvan.ov2: if the diskette
        // already in drive A holds it, nothing is asked and the copying goes on from that
        // diskette.
        if (!is_file(d.in_a->tree, "orvan.dir/orvan.ov2")) {
            if (media == Media::Changer) {
                d.insert(system);  // the changer puts it in: nothing is asked
            } else {
                // A key struck without changing the diskette brings the same request again, so the
                // pause appears twice and only the second one swaps.
                if (wrong_diskette_first)
                    d.pause(SYSTEM_REQUEST_HD);
                d.pause(SYSTEM_REQUEST_HD, &system);
            }
        }
        d.out("\n***** Copying ORVANTINE System Diskette *****\n");
        d.copy("orvan.dir", "o*.*", hd, "orvan.dir");
        d.copy("orvan.dir", "h*.*", hd, "orvan.dir");
        // Without replace the blank line is added to a default.orv that is already there:
        // "old\r\n" followed by an end-of-file mark becomes "old\r\n \r\n". A new file holds the
        // blank line alone.
        Dialogue::write_text(hd, "orvan.dir/default.orv", " \r\n", false);
    }

    // Used by the dictionary mode and by the full installation; in the latter orvan.spl was
    // already made by program_files.
    void dictionary_step()
    {
        d.screen(Screen::Dictionary);
        d.make_dir(hd, "orvan.spl");
        // The request is shown even if the dictionary is in drive A already; then the key is
        // struck without a change of diskette.
        d.pause(DICTIONARY_REQUEST, d.in_a == &dictionary ? nullptr : &dictionary);
        // A userlex.usr on the hard disk belongs to the user and is not copied over, whatever the
        // case of its name. The main dictionary is replaced either way.
        const bool keep_user = is_file(hd.tree, "orvan.spl/userlex.usr");
        d.copy("orvan.spl", "mainlex.mlx", hd, "orvan.spl");
        if (!keep_user)
            d.copy("orvan.spl", "userlex.usr", hd, "orvan.spl");
    }

    // Everything of a full hard-disk installation up to the point where CONFIG.SYS may be dealt
    // with, so that a caller can add that step or go straight to the end. code is the first
    // character of orvan.cfg, and the 2 after it goes with a hard disk, where the floppy
    // installation writes 1.
    void full_hard_disk_until_config(const std::string& printer, char code)
    {
        opening_hard_disk(Screen::WelcomeInstall, true);
        program_files(true);
        Dialogue::write_text(hd, "orvan.dir/orvan.cfg", std::string(1, code) + "2\r\n", true);
        dictionary_step();
        d.screen(Screen::Printer);
        // The printer definitions are on the Startup Diskette, while the dictionary step has left
        // its own diskette in drive A.
        d.pause(STARTUP_AGAIN, &startup);
        choose_printer(hd, {printer});
    }

    // The opening of a floppy installation. from_a must agree with opt.cwd: started from the
    // Startup Diskette, the program does not ask for it. The answer about a single drive changes
    // only its own echo here; the dialogue after it is the same for y and n.
    void floppy_opening(bool from_a, bool colour, const std::string& single)
    {
        welcome(Screen::WelcomeInstall);
        if (!from_a)
            d.pause(STARTUP_REQUEST);
        d.yes_no(COLOUR_Q, colour ? "y" : "n", colour ? "y" : "n");
        d.no(HARD_Q);
        d.yes_no(SINGLE_Q, single, single);
        d.screen(Screen::Diskcopy);
        d.yes(NEW_SET_Q);
        d.screen(Screen::Floppy);
        d.yes(REQUIRED_Q);
    }

    // The floppy printer step after the copy onto the diskette in drive A.
    void carry_printer_to_system(bool full, char code)
    {
        const std::string chosen = *startup.tree.at(resolve(startup.tree, "orvan.dir/orvan.prt"));
        if (media == Media::Changer)
            d.insert(system);
        else
            d.pause(SYSTEM_REQUEST, &system);
        Dialogue::save(system, "orvan.dir/orvan.prt", chosen);
        if (full) {
            Dialogue::save(system, "orvan.dir/default.orv", "");
            Dialogue::write_text(system, "orvan.dir/orvan.cfg", std::string(1, code) + "1\r\n", true);
        }
    }

    // carried_from is a copy of the Startup Diskette's tree, so a test can take a file out of it
    // and thereby say that it must not arrive. A file that is missing there is passed over without
    // a word in the dialogue.
    void cabinet_step(const file_tree& carried_from)
    {
        if (media == Media::Changer)
            d.insert(cabinet);  // a blank diskette of its list: nothing is asked
        else
            d.pause(CABINET_REQUEST, &cabinet);
        d.make_dir(cabinet, "orvan.dir");
        d.make_dir(cabinet, "orvan.fc");
        // The message file keeps its directory, while both reports move from orvan.dir to
        // orvan.fc.
        const std::pair<const char*, const char*> carried[] = {
            {"orvan.dir/orvan.msg", "orvan.dir/orvan.msg"},
            {"orvan.dir/drwr1.rep", "orvan.fc/drwr1.rep"},
            {"orvan.dir/drwr2.rep", "orvan.fc/drwr2.rep"},
        };
        for (const auto& [from, to] : carried)
            if (is_file(carried_from, from))
                Dialogue::save(cabinet, to, *carried_from.at(resolve(carried_from, from)));
    }

    // A full hard-disk installation onto a disk with room to begin, but not for the big overlay
    // on the Startup Diskette: that one copy fails as a whole and the rest goes on.
    void overlay_that_does_not_fit()
    {
        opening_hard_disk(Screen::WelcomeInstall, true);
        d.out("\n***** Creating ORVANTINE directories *****\n");
        for (const char* dir : {"orvan.dir", "orvan.spl", "orvan.fc"})
            d.make_dir(hd, dir);
        d.out("\n***** Copying ORVANTINE batch files *****\n");
        d.copy("", "orvan.bat", hd, "orvan.bat");
        d.out("\n***** Copying ORVANTINE Startup Diskette *****\n");
        // The overlay matches the first pattern, so its error stands among the reports of that
        // pattern and is not counted. The name on the left is the host's, the one on the right is
        // the path as the program shows it.
        d.copy("orvan.dir", "orvan.*", hd, "orvan.dir", {{"ORVAN.OVL", "C:\\orvan.dir\\ORVAN.OVL"}});
        // Once the failed file is gone the disk has room for the rest.
        for (const char* pattern : {"??xlat.exe", "runpdef.bat", "pdefedit.exe", "hdsetup.bat"})
            d.copy("orvan.dir", pattern, hd, "orvan.dir");
        d.copy("orvan.dir", "drwr*.rep", hd, "orvan.fc");
        d.pause(SYSTEM_REQUEST_HD, &system);
        d.out("\n***** Copying ORVANTINE System Diskette *****\n");
        d.copy("orvan.dir", "o*.*", hd, "orvan.dir");
        d.copy("orvan.dir", "h*.*", hd, "orvan.dir");
        Dialogue::write_text(hd, "orvan.dir/default.orv", " \r\n", false);
        Dialogue::write_text(hd, "orvan.dir/orvan.cfg", "C2\r\n", true);
        dictionary_step();
        d.screen(Screen::Printer);
        d.pause(STARTUP_AGAIN, &startup);
        choose_printer(hd, {"plain"});
        d.screen(Screen::Complete);
        ends(1);  // the installation went on, but it is not complete
    }

    // A floppy installation whose File Cabinet Diskette is write-protected: each file that
    // cannot be made there is named, and the run ends with exit code 1.
    void cabinet_that_cannot_be_written(bool from_a)
    {
        floppy_opening(from_a, true, "y");
        d.screen(Screen::Printer);
        choose_printer(startup, {"plain"});
        carry_printer_to_system(true, 'C');
        d.pause(CABINET_REQUEST, &cabinet);
        d.skip_to(screen_text(Screen::Complete));
        const Result r = ends(1);  // the files not made were told: not a success
        const std::string after = r.transcript.substr(r.transcript.rfind(CABINET_REQUEST));
        for (const char* name : {"orvan.msg", "drwr1.rep", "drwr2.rep"})
            EXPECT_NE(after.find(name), std::string::npos) << name << " not reported in:\n" << escaped(after);
    }

    // The state after the CONFIG.SYS step. An existing file, in whatever case it is spelled, gets
    // the FILES line at its end and nothing else. A new one on a hard disk also gets a BUFFERS
    // line, a new one on the DOS diskette does not.
    static void append_files_line(Disk& disk, bool hard_disk)
    {
        const std::string at = resolve(disk.tree, "config.sys");
        if (is_file(disk.tree, at))
            *disk.tree[at] += "FILES=20\r\n";
        else
            disk.tree[at] = hard_disk ? "FILES=20\r\nBUFFERS=20\r\n" : "FILES=20\r\n";
    }
};

// ---- the command line ----------------------------------------------------------------------------

struct WordCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, as in
    // printer_now.
    const char* name;
    std::vector<std::string> args;
    bool accepted;
    // Looked at only when the word is accepted; the refused cases carry a filler value.
    Screen welcome;
};

class CommandWord : public InstallRun, public ::testing::WithParamInterface<WordCase> {};

TEST_P(CommandWord, SelectsTheModeOrStopsBeforeAnyScreen)
{
    const WordCase& c = GetParam();
    materialise();
    opt.args = c.args;
    opt.console = Console::Pipe;
    if (c.accepted) {
        d.screen(c.welcome);
        // The request has 51 characters and the key prompt 15 with its closing blank, so (51 - 15)
        // / 2 = 18 blanks centre the second line under the first.
        d.out("\a\n" + STARTUP_REQUEST + "\n" + std::string(18, ' ') + "Strike any key ");  // centred
        d.end_input();
    } else {
        d.out(INPUT_ERROR);
    }
    Result r = go();
    // Both kinds of case end with 1: a refused word because of the input error, an accepted one
    // because the input ends at the first key prompt.
    EXPECT_EQ(r.exit_code, 1);
    if (c.accepted) {  // the end of input is reported, not swallowed
        // The 36 is the rest of the prompt: bell and line end (2), the line end after the request
        // (1), 18 blanks and the 15 characters of the key prompt. A transcript longer than this
        // sum shows that something was written after the prompt.
        EXPECT_GT(r.transcript.size(), screen_text(c.welcome).size() + STARTUP_REQUEST.size() + 36);
    }
    expect_trees();
}

// The words must match as a whole and in any case of letters: "print" and "printers" are refused,
// "MONITOR" is taken. The program's own name is no mode, and a second word after a valid one does
// no harm.
INSTANTIATE_TEST_SUITE_P(Words, CommandWord,
                         ::testing::Values(WordCase{"print", {"print"}, false, Screen::WelcomeInstall},
                                           WordCase{"printers", {"printers"}, false, Screen::WelcomeInstall},
                                           WordCase{"Install", {"Install"}, false, Screen::WelcomeInstall},
                                           WordCase{"none", {}, true, Screen::WelcomeInstall},
                                           WordCase{"Printer", {"Printer"}, true, Screen::WelcomePrinter},
                                           WordCase{"printer_now", {"printer", "now"}, true, Screen::WelcomePrinter},
                                           WordCase{"MONITOR", {"MONITOR"}, true, Screen::WelcomeMonitor},
                                           WordCase{"DiCtIoNaRy", {"DiCtIoNaRy"}, true, Screen::WelcomeDictionary}),
                         [](const auto& info) { return std::string(info.param.name); });

// GNU options, by the name the program was started as, with no drive set and no terminal.
TEST(InstallOptions, HelpVersionAndUnknownOptionsUnderTheNameItWasStartedAs)
{
    temp_dir tmp;
    const std::string installed = tmp.file("orvan-install");
    // A link with another name is enough to change the name in the messages, since the program
    // sees the path it was started by.
    ASSERT_EQ(::symlink(ORVAN_INSTALL_PATH, installed.c_str()), 0);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out_starts;  // standard output starts with this
        std::string err;         // standard error is exactly this
    };
    const Case cases[] = {
        {ORVAN_INSTALL_PATH, {"--help"}, 0, "Usage: install [dictionary | printer | monitor]\n", ""},
        {installed, {"--help"}, 0, "Usage: orvan-install [dictionary | printer | monitor]\n", ""},
        {installed, {"printer", "--help"}, 0, "Usage: orvan-install ", ""},
        {installed, {"--version"}, 0, "orvan-install (ORVANTINE Installation Procedure) 1.0\n", ""},
        {installed, {"--bogus"}, 2, "", "orvan-install: unknown option '--bogus' (see 'orvan-install --help')\n"},
        {installed, {"-h", "printer"}, 2, "", "orvan-install: unknown option '-h' (see 'orvan-install --help')\n"},
        {installed, {}, 1, "", "orvan-install: set ORVAN_DRIVE_A to the directory that stands for drive A\n"},
        // clang-format off
        {ORVAN_INSTALL_PATH, {"printer"}, 1, "", "install: set ORVAN_DRIVE_A to the directory that stands for drive A\n"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // env -i starts the program with an empty environment, so no drive variable of the person
        // running the tests can leak in and change the last two cases.
        std::vector<std::string> argv = {"env", "-i", c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.program + (c.args.empty() ? "" : " " + c.args[0]));
        const command_result r = run_command(argv);
        EXPECT_EQ(r.status, c.status);
        // An empty out_starts means that nothing at all may be written to standard output. It
        // needs its own branch, because every text starts with the empty one.
        if (c.out_starts.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << escaped(r.out);
        }
        EXPECT_EQ(r.err, c.err);
    }
    // Every line of the help fits an 80-column terminal.
    const command_result help = run_command({installed, "--help"});
    std::size_t start = 0;
    // Measures each line without its line end, so the limit of fewer than 80 leaves the last
    // column free.
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
}

// A plain word that is no mode stays the installer's own input error, even when it looks like
// an option after "--".
TEST_F(InstallRun, WordAfterDoubleDashIsAPlainWord)
{
    materialise();
    opt.args = {"--", "--help"};
    opt.console = Console::Pipe;
    d.out(INPUT_ERROR);
    EXPECT_EQ(go().exit_code, 1);
    expect_trees();
}

// ---- full installation onto a hard disk ----------------------------------------------------------

class FullHardDisk : public InstallRun, public ::testing::WithParamInterface<Console> {};

// Runs the same dialogue on a terminal and through pipes, so both ways of reading keys and lines
// must give the same output and the same files.
TEST_P(FullHardDisk, InstallsEveryFileWithTheDialogue)
{
    // Enough handles: no CONFIG.SYS question, even without DOS on the disk.
    materialise();
    opt.console = GetParam();
    full_hard_disk_until_config("hpjet", 'C');
    completes();
    EXPECT_EQ(*hd.tree.at("orvan.dir/orvan.cfg"), "C2\r\n");
    EXPECT_EQ(*hd.tree.at("orvan.dir/default.orv"), " \r\n");
}

INSTANTIATE_TEST_SUITE_P(Consoles, FullHardDisk, ::testing::Values(Console::Pty, Console::Pipe),
                         [](const auto& info) { return info.param == Console::Pty ? "Terminal" : "Pipe"; });

struct ConfigCase {
    const char* name;
    // Whether DOS counts as present on the hard disk; without COMMAND.COM the run does not reach
    // the final screen.
    bool command_com;
    bool config_sys;
};

class FullHardDiskConfig : public InstallRun, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(FullHardDiskConfig, AddsFilesLineOrStopsWithoutDos)
{
    const ConfigCase& c = GetParam();
    if (c.command_com)
        hd.tree["COMMAND.COM"] = made_up("hd command.com", 3000);
    if (c.config_sys)
        hd.tree["CONFIG.SYS"] = config_sys_before();
    materialise();
    // The low limit on open files is what brings up the CONFIG.SYS step; the runs without it pass
    // straight from the printer to the end.
    opt.fd_limit = FEW_HANDLES;
    full_hard_disk_until_config("qume", 'C');
    int want_exit = 0;
    // The files are installed by then and stay: only the message about DOS follows, and the exit
    // code is 1. Nothing is expected in CONFIG.SYS, so the tree is left alone.
    if (!c.command_com) {
        d.pause(NO_DOS_ON_HD);
        want_exit = 1;
    } else {
        append_files_line(hd, true);
        d.screen(Screen::Reboot);
        d.screen(Screen::Complete);
    }
    ends(want_exit);
}

INSTANTIATE_TEST_SUITE_P(Dos, FullHardDiskConfig,
                         ::testing::Values(ConfigCase{"NewConfigSys", true, false},
                                           ConfigCase{"ExistingConfigSys", true, true},
                                           ConfigCase{"NoCommandCom", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names on the hard disk are found without regard to case, so the new files must land under the
// old upper-case spellings and not beside them. The trees are looked up by those spellings at the
// end.
TEST_F(InstallRun, HardDiskReinstallKeepsUserFilesAndAppendsToDefaultOrv)
{
    // An earlier installation, spelled in upper case; the user's own dictionary must survive.
    hd.tree["ORVAN.DIR"] = std::nullopt;
    hd.tree["ORVAN.DIR/ORVAN.EXE"] = "old program";
    hd.tree["ORVAN.DIR/DEFAULT.ORV"] = std::string("old\r\n\x1a");
    hd.tree["ORVAN.DIR/ORVAN.CFG"] = "G2\r\n";
    hd.tree["ORVAN.SPL"] = std::nullopt;
    hd.tree["ORVAN.SPL/USERLEX.USR"] = "the user's own words";
    hd.tree["ORVAN.SPL/MAINLEX.MLX"] = "old dictionary";
    hd.tree["ORVAN.FC"] = std::nullopt;
    // A Startup Diskette that carries the System Diskette's overlay: the System request stays silent.
    startup.tree["orvan.dir/orvan.ov2"] = made_up("combined ov2", 1234);
    materialise();
    opt.term = "vt100";  // no colours: a monochrome adapter, whatever the answer
    full_hard_disk_until_config("diablo", 'M');
    completes();
    EXPECT_EQ(*hd.tree.at("ORVAN.DIR/DEFAULT.ORV"), "old\r\n \r\n");
    EXPECT_EQ(*hd.tree.at("ORVAN.DIR/ORVAN.CFG"), "M2\r\n");
    EXPECT_EQ(*hd.tree.at("ORVAN.SPL/USERLEX.USR"), "the user's own words");
}

// The file blocks only orvan.spl. The other two directories are still made, orvan.fc after the
// failure, and the error comes once at the end of the step, before any file is copied.
TEST_F(InstallRun, ProgramDirectoriesThatCannotBeMadeStopTheRun)
{
    hd.tree["orvan.spl"] = "a plain file in the way";
    materialise();
    opening_hard_disk(Screen::WelcomeInstall, true);
    d.out("\n***** Creating ORVANTINE directories *****\n");
    d.make_dir(hd, "orvan.dir");
    d.make_dir(hd, "orvan.fc");
    d.error("Cannot Create ORVANTINE Directories");
    ends(1);
}

// ---- full installation onto diskettes ------------------------------------------------------------

TEST_F(InstallRun, FloppiesFromDriveACarryWholeFilesAcrossEveryDiskette)
{
    materialise();
    opt.cwd = startup.dir;  // started from drive A: no Startup Diskette request
    opt.fd_limit = FEW_HANDLES;
    floppy_opening(true, false, "n");
    // Taken before the printer is chosen, as the set of files from which the File Cabinet Diskette
    // is filled later.
    const file_tree carried = startup.tree;
    d.screen(Screen::Printer);
    choose_printer(startup, {"epson"});  // 444 bytes: more than one carry block of old
    carry_printer_to_system(true, 'G');
    cabinet_step(carried);
    d.pause(DOS_REQUEST);  // the File Cabinet Diskette is still in drive A
    // A key struck with the wrong diskette in the drive leads to this message, which is a key
    // prompt too, and then to the first request again. That makes three pauses for one change of
    // diskette.
    d.pause(DOS_NOT_INSERTED);
    d.pause(DOS_REQUEST, &dos);
    append_files_line(dos, false);
    d.screen(Screen::Reboot);
    completes();
    EXPECT_EQ(system.tree.at("ORVAN.DIR/orvan.prt")->size(), 444u);
    EXPECT_EQ(cabinet.tree.at("orvan.dir/orvan.msg")->size(), 9000u);
    // The user answered no to the colour question, which gives G; the 1 marks the floppy
    // installation.
    EXPECT_EQ(*system.tree.at("ORVAN.DIR/orvan.cfg"), "G1\r\n");
}

TEST_F(InstallRun, FloppiesOnMonochromeWithoutConfigSysOrSecondReport)
{
    startup.tree.erase("orvan.dir/drwr2.rep");  // carried files that are missing stay missing
    // Assigning in place keeps the address that the list of disks holds.
    dos = Disk{dos.dir, dos_diskette(false)};
    materialise();
    opt.term = "vt100";
    opt.fd_limit = FEW_HANDLES;
    floppy_opening(false, true, "y");
    const file_tree carried = startup.tree;
    d.screen(Screen::Printer);
    printer_list();
    d.no(PRINTER_Q);
    // Declining the list installs the definition plain.prt without asking for a name.
    d.copy("orvan.dir", "plain.prt", startup, "orvan.dir/orvan.prt");
    carry_printer_to_system(true, 'M');
    cabinet_step(carried);
    d.pause(DOS_REQUEST, &dos);
    append_files_line(dos, false);
    d.screen(Screen::Reboot);
    completes();
    // The diskette had no config.sys, so the new one holds the FILES line alone.
    EXPECT_EQ(*dos.tree.at("config.sys"), "FILES=20\r\n");
    EXPECT_FALSE(cabinet.tree.count("orvan.fc/drwr2.rep"));
}

// Each way out comes before anything is written, so the trees stay as they were and the same disks
// serve all three rounds. The exit code is 1 in each.
TEST_F(InstallRun, EarlyEndsOfTheOpening)
{
    struct Case {
        const char* what;
        bool floppies;
        bool new_set;
    };
    // clang-format off
    for (const Case c : {Case{"no new set of diskettes", true, false},
                         Case{"floppies without the required diskettes", true, true},
                         Case{"hard disk without the required diskettes", false, true}}) {
        // clang-format on
        SCOPED_TRACE(c.what);
        d.items.clear();
        materialise();
        welcome(Screen::WelcomeInstall);
        d.pause(STARTUP_REQUEST);
        d.yes(COLOUR_Q);
        if (c.floppies) {
            d.no(HARD_Q);
            d.yes(SINGLE_Q);
            d.screen(Screen::Diskcopy);
            if (!c.new_set) {
                d.no(NEW_SET_Q);
                d.pause("Please create a new set of diskettes then reinstall ORVANTINE");
            } else {
                d.yes(NEW_SET_Q);
                d.screen(Screen::Floppy);
            }
        } else {
            d.yes(HARD_Q);
            d.screen(Screen::HardDisk);
        }
        // Of the three cases, the one without a new set has already ended at its own message; the
        // other two meet the question about the required diskettes and stop at the Restart screen.
        if (c.new_set) {
            d.no(REQUIRED_Q);
            d.screen(Screen::Restart);
        }
        ends(1);
    }
}

// ---- dictionary ----------------------------------------------------------------------------------

TEST_F(InstallRun, DictionaryOntoHardDiskMakesSpellerDirectory)
{
    materialise();
    opening_hard_disk(Screen::WelcomeDictionary, false);
    dictionary_step();
    completes();
}

TEST_F(InstallRun, DictionaryKeepsUserDictionaryAndAsksEvenWhenInserted)
{
    hd.tree["orvan.spl"] = std::nullopt;
    hd.tree["orvan.spl/UserLex.Usr"] = "my words";
    hd.tree["orvan.spl/mainlex.mlx"] = "an older main dictionary";
    materialise();
    welcome(Screen::WelcomeDictionary);
    d.pause(STARTUP_REQUEST);
    d.yes(HARD_Q);
    // Inserted between two answers and without any request, which makes dictionary_step strike its
    // key without another change.
    d.insert(dictionary);  // already in drive A when asked for: the message still shows
    d.ask_text(LETTER_PROMPT, "c");
    dictionary_step();
    completes();
    EXPECT_EQ(*hd.tree.at("orvan.spl/UserLex.Usr"), "my words");
}

TEST_F(InstallRun, DictionaryOnFloppiesCopiesNothing)
{
    materialise();
    opt.cwd = startup.dir;
    dictionary_declined();
}

// ---- printer -------------------------------------------------------------------------------------

TEST_F(InstallRun, PrinterOntoHardDiskRefusesNamesOutsideTheProgramDirectory)
{
    // The program directory must exist, as this mode does not make it; the next test shows the run
    // without it.
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    // With its extension, empty, through "..", with a drive, with a path; then a wildcard that
    // copies every match in turn onto orvan.prt.
    choose_printer(hd, {"epson.prt", "", "..\\secret", "..\\orvan.dir\\plain", "a:plain", "orvan.dir\\plain", "EP*"});
    completes();
}

TEST_F(InstallRun, PrinterOntoHardDiskWithoutProgramDirectoryReportsTheCopy)
{
    materialise();
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    printer_list();
    d.yes(PRINTER_Q);
    d.ask_text(PRINTER_PROMPT, "hpjet");
    d.out("\nHPJET.PRT");
    d.out("error on file: C:\\orvan.dir\\orvan.prt\n");
    d.out("\n     0 File(s) copied\n");
    d.screen(Screen::Complete);
    ends(1);  // a file told as not made: the installation is not complete
}

TEST_F(InstallRun, PrinterOnFloppiesCarriesTheWholeDefinition)
{
    materialise();
    opt.cwd = startup.dir;
    welcome(Screen::WelcomePrinter);
    d.no(HARD_Q);
    d.yes(SINGLE_Q);
    d.screen(Screen::Printer);
    choose_printer(startup, {"Epson"});
    // The 0 stands for no code: without full, no orvan.cfg is written into the expected tree.
    carry_printer_to_system(false, 0);
    d.screen(Screen::Complete);
    Result r = go();
    EXPECT_EQ(r.exit_code, 0);
    // Whether this mode also rewrites default.orv and orvan.cfg is the installer's own choice.
    file_tree got = read_tree(system.dir);
    got.erase("ORVAN.DIR/default.orv");
    got.erase("ORVAN.DIR/orvan.cfg");
    EXPECT_EQ(tree_diff(system.tree, got), "");
    EXPECT_EQ(got.at("ORVAN.DIR/orvan.prt"), startup.tree.at("orvan.dir/EPSON.PRT"));
    EXPECT_EQ(tree_diff(startup.tree, read_tree(startup.dir)), "");
}

TEST_F(InstallRun, PrinterCopyOntoItsOwnSourceLeavesItWhole)
{
    // The working Startup Diskette already holds an installed definition longer than 256 bytes.
    const std::string installed = made_up("installed orvan.prt", 400);
    startup.tree["orvan.dir/orvan.prt"] = installed;
    // "orvan" reaches only the installed file itself, which must survive being both source and
    // target. "*" reaches it among all the others, so each definition is copied onto it in turn.
    for (const std::string typed : {"orvan", "*"}) {
        SCOPED_TRACE(typed);
        d.items.clear();
        startup.tree["orvan.dir/orvan.prt"] = installed;
        system.tree = system_diskette();
        materialise();
        opt.cwd = startup.dir;
        // The last definition the wildcard reaches, other than orvan.prt itself, is what remains.
        std::string expect = installed;
        for (const std::string& name : dos_find(startup.dir + "/orvan.dir", typed + ".PRT"))
            if (upper(name) != "ORVAN.PRT")
                expect = *startup.tree.at("orvan.dir/" + name);
        welcome(Screen::WelcomePrinter);
        d.no(HARD_Q);
        d.yes(SINGLE_Q);
        d.screen(Screen::Printer);
        printer_list();
        d.yes(PRINTER_Q);
        d.ask_text(PRINTER_PROMPT, typed);
        // The reports and the count in front of this text are not fixed, since the case of a file
        // copied onto itself is left open; only the end of the copy is waited for.
        d.skip_to(" File(s) copied\n");
        // Has to come before carry_printer_to_system, which takes the definition for the System
        // Diskette from this entry.
        startup.tree["orvan.dir/orvan.prt"] = expect;
        carry_printer_to_system(false, 0);
        d.screen(Screen::Complete);
        Result r = go();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.transcript.find(INVALID_PRINTER), std::string::npos);
        EXPECT_EQ(tree_diff(startup.tree, read_tree(startup.dir)), "");
        EXPECT_EQ(read_tree(system.dir)["ORVAN.DIR/orvan.prt"], expect);
    }
}

// ---- monitor -------------------------------------------------------------------------------------

TEST_F(InstallRun, MonitorOntoHardDiskRewritesOnlyTheConfigFile)
{
    hd.tree["orvan.dir"] = std::nullopt;
    // Longer than the new content, so a rewrite that did not shorten the file would leave a tail
    // behind and fail the comparison.
    hd.tree["orvan.dir/orvan.cfg"] = "G1\r\nsomething longer";
    materialise();
    opening_hard_disk(Screen::WelcomeMonitor, true);
    hd.tree["orvan.dir/orvan.cfg"] = "C2\r\n";
    completes();
}

TEST_F(InstallRun, MonitorOntoHardDiskWithoutProgramDirectoryWritesNothing)
{
    materialise();
    opening_hard_disk(Screen::WelcomeMonitor, true);
    // Both trees stay empty of changes: without orvan.dir there is no place for orvan.cfg, and the
    // run says nothing about it and ends with 0.
    completes();
}

TEST_F(InstallRun, MonitorOnFloppiesAndTheKeysAYesNoQuestionIgnores)
{
    materialise();
    opt.cwd = startup.dir;
    welcome(Screen::WelcomeMonitor);
    // Enter, blank and Backspace show nothing; Up arrives as 0 and scan code 72, 'H', which is
    // echoed and stepped back over like any other wrong key; then x, then n.
    d.yes_no(COLOUR_Q, "\r \x7f\x1b[Axn", "H\bx\bn");
    d.no(HARD_Q);
    d.no(SINGLE_Q);
    d.pause(SYSTEM_REQUEST, &system);
    Dialogue::write_text(system, "orvan.dir/orvan.cfg", "G1\r\n", true);
    completes();
}

// ---- the drive letter ----------------------------------------------------------------------------

TEST_F(InstallRun, DriveLetterAnswers)
{
    Disk second{drives.disk("second"), {{"orvan.dir", std::nullopt}}};
    // The extra disk is listed so that it is written and compared like the fixture's own.
    disks.push_back(&second);
    materialise();
    // Five letters: A, C and E mapped, B unset, D mapped to a directory that is not there.
    opt.drives['D'] = drives.base() + "/no-such-disk";
    opt.drives['E'] = second.dir;
    d.out(drive_names_nothing('D'));
    welcome(Screen::WelcomeMonitor);
    d.pause(STARTUP_REQUEST);
    d.yes(COLOUR_Q);
    d.yes(HARD_Q);
    // The empty answer, drive A in either case, and letters beyond the fifth are refused with a
    // message; b and d below lie in range and just bring the prompt again.
    for (const char* refused : {"", "a", "A", "f", "z"}) {
        d.ask_text(LETTER_PROMPT, refused);
        d.error(INVALID_DRIVE);
    }
    for (const char* silent : {"b", "d"})  // letters in range whose free space cannot be read
        d.ask_text(LETTER_PROMPT, silent);
    d.ask_text(LETTER_PROMPT, "  ed");  // leading blanks skipped, one letter kept
    // The letter kept from "  ed" is e, so the file belongs on the second disk, and the tree of
    // drive C must stay empty.
    second.tree["orvan.dir/orvan.cfg"] = "C2\r\n";
    completes();
}

TEST_F(InstallRun, TypedLineIsEditedWithBackspaceOnATerminal)
{
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    welcome(Screen::WelcomeMonitor);
    d.pause(STARTUP_REQUEST);
    d.no(COLOUR_Q);
    d.yes(HARD_Q);
    // d (no such drive here) rubbed out, then c: how the line is shown is the console's own affair.
    d.out("\n" + LETTER_PROMPT + " and strike Enter: ");
    // The literal is split because a hexadecimal escape takes in every hex digit that follows:
    // written in one piece, the c would become part of the escape. It is sent as a Key because a
    // Line item would expect its own text echoed unchanged.
    d.items.push_back({Item::Key, "d\x7f"
                                  "c\r"});
    d.skip_to(screen_text(Screen::Complete));
    hd.tree["orvan.dir/orvan.cfg"] = "G2\r\n";
    Result r = go();
    EXPECT_EQ(r.exit_code, 0);
    // Had the d not been rubbed out, the line would not have been a plain c. The absence of the
    // error and the file on drive C show that it was.
    EXPECT_EQ(r.transcript.find(INVALID_DRIVE), std::string::npos);
    expect_trees();
}

TEST_F(InstallRun, LongEscapeSequencesTypeNothingAtAKeyOrInALine)
{
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    welcome(Screen::WelcomeMonitor);
    d.pause(STARTUP_REQUEST);
    // 33 bytes that stand for no key, with the key typed right behind them.
    const std::string unknown = "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13q";
    // A digit of the sequence taken for a key would be echoed and stepped back over, so the single
    // n in the echo proves that the whole sequence was swallowed.
    d.yes_no(COLOUR_Q, unknown + "n", "n");
    d.yes(HARD_Q);
    d.out("\n" + LETTER_PROMPT + " and strike Enter: ");
    d.items.push_back({Item::Key, unknown + "c\r"});
    d.out("c\n");
    hd.tree["orvan.dir/orvan.cfg"] = "G2\r\n";
    completes();
}

// ---- diskettes and disks as data from outside ----------------------------------------------------

// Puts a symlink onto a disk already written, and into the tree the disk must hold.
void add_link(Disk& disk, const std::string& rel, const std::string& target)
{
    fs::create_symlink(target, disk.dir + "/" + rel);
    disk.tree[rel] = "symlink -> " + target;
}

void add_fifo(Disk& disk, const std::string& rel)
{
    // mkfifo fails on a path that exists, so a file already written there is removed first; if
    // there is none, the remove does nothing.
    fs::remove(disk.dir + "/" + rel);
    ASSERT_EQ(mkfifo((disk.dir + "/" + rel).c_str(), 0666), 0) << rel;
    disk.tree[rel] = SPECIAL_FILE;
}

TEST_F(InstallRun, LinksOnADisketteThatLeadOutsideItAreNotThere)
{
    const std::string secret = drives.base() + "/secret.txt";
    ASSERT_TRUE(write_file(secret, "a secret of the user's"));
    materialise();
    // A twin of the program, an overlay leading out by "..", a help file by its absolute path.
    add_link(startup, "orvan.dir/ORVAN.EXE", secret);
    add_link(startup, "orvan.dir/orvan.lnk", "../../secret.txt");
    add_link(system, "ORVAN.DIR/HELP.LNK", secret);
    full_hard_disk_until_config("hpjet", 'C');
    completes();
    // Looks through every file on the hard disk for a word from the text outside, apart from the
    // comparison of the trees. Directories have no content and pass.
    for (const auto& [rel, content] : read_tree(hd.dir))
        EXPECT_TRUE(!content || content->find("secret") == std::string::npos) << rel;
}

TEST_F(InstallRun, WritesOntoADisketteReplaceLinksInsteadOfFollowingThem)
{
    const std::string outside = drives.base() + "/outside.txt";
    ASSERT_TRUE(write_file(outside, "not the installer's"));
    materialise();
    // All three links stand where the installation writes. The steps below replace these entries
    // with plain content, so the trees demand regular files there, and the file outside is read at
    // the end to show that nothing went through a link.
    add_link(system, "ORVAN.DIR/orvan.cfg", outside);
    add_link(system, "ORVAN.DIR/default.orv", "../../outside.txt");
    add_link(system, "ORVAN.DIR/orvan.prt", outside);
    opt.cwd = startup.dir;
    floppy_opening(true, true, "y");
    const file_tree carried = startup.tree;
    d.screen(Screen::Printer);
    choose_printer(startup, {"plain"});
    carry_printer_to_system(true, 'C');
    cabinet_step(carried);
    completes();
    EXPECT_EQ(read_file(outside), "not the installer's");
}

TEST_F(InstallRun, NamesThatAreNoFilesNeverHoldTheRun)
{
    struct Case {
        const char* what;
        std::function<void(InstallRun&)> script;
    };
    // The floppy installation carrying the File Cabinet files, with `odd` not carried.
    auto floppies_without = [](InstallRun& t, const std::string& odd) {
        t.opt.cwd = t.startup.dir;
        t.floppy_opening(true, true, "y");
        file_tree carried = t.startup.tree;
        carried.erase(odd);
        t.d.screen(Screen::Printer);
        t.choose_printer(t.startup, {"plain"});
        t.carry_printer_to_system(true, 'C');
        t.cabinet_step(carried);
        t.completes();
    };
    const Case cases[] = {
        {"a FIFO for a carried file",
         [&](InstallRun& t) {
             t.materialise();
             add_fifo(t.startup, "orvan.dir/orvan.msg");
             floppies_without(t, "orvan.dir/orvan.msg");
         }},
        {"a link to /dev/zero for a carried file",
         [&](InstallRun& t) {
             t.startup.tree.erase("orvan.dir/drwr1.rep");
             t.materialise();
             add_link(t.startup, "orvan.dir/drwr1.rep", "/dev/zero");
             floppies_without(t, "orvan.dir/drwr1.rep");
         }},
        {"a device for a carried file",
         [&](InstallRun& t) {
             t.startup.tree.erase("orvan.dir/drwr2.rep");
             t.materialise();
             // Device 1, 5 is /dev/zero on Linux, which never ends when read. Where the node
             // cannot be made, the case returns without a run.
             if (mknod((t.startup.dir + "/orvan.dir/drwr2.rep").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
                 t.d.items.clear();
                 return;  // making a device needs privileges
             }
             t.startup.tree["orvan.dir/drwr2.rep"] = SPECIAL_FILE;
             floppies_without(t, "orvan.dir/drwr2.rep");
         }},
        {"a FIFO where the chosen definition goes",
         [&](InstallRun& t) {
             t.materialise();
             // The definition must replace the FIFO: choose_printer turns the entry into the
             // content of the chosen file, and the comparison then asks for a regular file in its
             // place.
             add_fifo(t.startup, "orvan.dir/orvan.prt");
             t.opt.cwd = t.startup.dir;
             t.welcome(Screen::WelcomePrinter);
             t.d.no(HARD_Q);
             t.d.yes(SINGLE_Q);
             t.d.screen(Screen::Printer);
             t.choose_printer(t.startup, {"qume"});
             t.carry_printer_to_system(false, 0);
             t.completes();
         }},
        {"a FIFO for default.orv on the hard disk",
         [&](InstallRun& t) {
             t.hd.tree["orvan.dir"] = std::nullopt;
             t.materialise();
             add_fifo(t.hd, "orvan.dir/default.orv");
             t.full_hard_disk_until_config("hpjet", 'C');
             t.completes();
         }},
        {"a FIFO for the main dictionary on the hard disk",
         [&](InstallRun& t) {
             t.dictionary.tree["orvan.spl/mainlex.mlx"] = made_up("big dictionary", 200000);  // more than a pipe holds
             t.hd.tree["orvan.spl"] = std::nullopt;
             t.materialise();
             add_fifo(t.hd, "orvan.spl/mainlex.mlx");
             t.opening_hard_disk(Screen::WelcomeDictionary, false);
             t.dictionary_step();
             t.completes();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the three trees that the cases alter beforehand are set back. Those of the System
        // and File Cabinet Diskettes carry over from case to case, so files brought by an earlier
        // one stay expected.
        d.items.clear();
        startup.tree = startup_diskette();
        dictionary.tree = dictionary_diskette();
        hd.tree.clear();
        opt = RunOptions{};
        // Opening a FIFO can block for good, so a shorter wait makes such a case fail sooner.
        opt.timeout_ms = 5000;
        c.script(*this);
    }
}

TEST_F(InstallRun, TwinsOfAnotherKindDoNotHideTheFileOrDirectory)
{
    // A directory ORVAN.EXE beside the program orvan.exe: the Startup Diskette is still known.
    startup.tree["orvan.dir/ORVAN.EXE"] = std::nullopt;
    // A file orvan.dir beside the directory ORVAN.DIR: the System Diskette is still known.
    system.tree["orvan.dir"] = "a plain file";
    materialise();
    welcome(Screen::WelcomeMonitor);
    d.pause(STARTUP_REQUEST);
    d.yes(COLOUR_Q);
    d.no(HARD_Q);
    d.no(SINGLE_Q);
    d.pause(SYSTEM_REQUEST, &system);
    // Written by its exact path, because a lookup without regard to case could just as well end at
    // the plain file orvan.dir.
    system.tree["ORVAN.DIR/orvan.cfg"] = "C1\r\n";
    completes();
}

TEST_F(InstallRun, FileCabinetFilesThatCannotBeMadeAreNotReported)
{
    cabinet.tree["orvan.fc"] = "a plain file in the way";
    materialise();
    opt.cwd = startup.dir;
    floppy_opening(true, true, "y");
    d.screen(Screen::Printer);
    choose_printer(startup, {"plain"});
    carry_printer_to_system(true, 'C');
    // Spelled out by hand and not through cabinet_step, which would expect orvan.fc to be made.
    // The message file still arrives, the two reports do not, and no word about them appears in
    // the dialogue.
    d.pause(CABINET_REQUEST, &cabinet);
    d.make_dir(cabinet, "orvan.dir");
    Dialogue::save(cabinet, "orvan.dir/orvan.msg", *startup.tree.at("orvan.dir/orvan.msg"));
    completes();
}

TEST_F(InstallRun, PrinterNamesLineUpByColumns)
{
    hd.tree["orvan.dir"] = std::nullopt;
    // Names with characters outside ASCII are listed like the others; their lower-case ASCII
    // letters alone are changed to capitals.
    startup.tree["orvan.dir/NA\u00cfVE.prt"] = made_up("naive", 100);
    startup.tree["orvan.dir/\u00c9TOILE.prt"] = made_up("etoile", 100);
    materialise();
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    choose_printer(hd, {"qume"});
    completes();
}

TEST_F(InstallRun, DriveVariablesThatNameNothingAreToldAtTheStart)
{
    ASSERT_TRUE(write_file(drives.base() + "/plain", "a file"));
    materialise();
    opt.cwd = startup.dir;
    opt.drives['D'] = drives.base() + "/no-such-disk";
    opt.drives['E'] = drives.base() + "/plain";
    // 5000 characters are more than Linux takes for a path, so looking it up fails for another
    // reason than a missing directory.
    opt.drives['F'] = "/" + std::string(5000, 'x');
    // The lines come in the order of the letters and before the welcome screen.
    d.out(drive_names_nothing('D'));
    d.out(drive_names_nothing('E', "too short for a boot sector"));
    d.out(drive_names_nothing('F', "File name too long"));
    dictionary_declined();
}

// A write that fails once bytes go to the disk: a short write under a file size limit, or a full
// disk.
TEST_F(InstallRun, AFailedWriteKeepsTheOldFileAndEndsWithExitCodeOne)
{
    hd.tree["orvan.dir"] = std::nullopt;
    hd.tree["orvan.dir/orvan.cfg"] = "G2\r\n";
    materialise();
    // The new content, "C2\r\n", has 4 bytes, so the write breaks off halfway. The tree is not
    // changed after materialise: the old "G2\r\n" must still be there, whole.
    opt.file_size_limit = 2;
    opening_hard_disk(Screen::WelcomeMonitor, true);
    d.out("error on file: C:\\orvan.dir\\orvan.cfg\n");
    d.screen(Screen::Complete);
    ends(1);
}

// ---- free space ----------------------------------------------------------------------------------

// Puts the process into its own user and mount namespaces once, so that a small tmpfs can stand
// for a nearly full disk. False where the system does not allow it.
bool private_mounts()
{
    // 0 means not tried yet, 1 ready, -1 refused. The namespaces hold for the whole process, so
    // the attempt is made once and later tests get the same answer.
    static int state = 0;
    if (state == 0) {
        // Read before unshare, because inside the new user namespace the process has no mapped
        // identity until the maps below are written.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        state = -1;
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            auto put = [](const char* file, const std::string& text) {
                std::ofstream f(file);
                f << text;
                // The kernel judges the text when it is written, which happens at the flush;
                // testing the stream earlier would miss a refusal.
                return static_cast<bool>(f.flush());
            };
            // The order is required: an unprivileged process may write gid_map only after
            // setgroups has been denied. The mount at the end makes the whole tree private, so the
            // small disks do not show up outside this process's namespace.
            if (put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                state = 1;
        }
    }
    return state > 0;
}

class SmallDisk : public InstallRun {
protected:
    std::vector<std::string> mounted;
    // Call this before materialise, or the files written there would be hidden under the new
    // mount. With MS_RDONLY the disk's tree must be empty, since nothing can be written to it.
    void mount_disk(const std::string& size, unsigned long flags = 0, Disk* disk = nullptr)
    {
        const std::string& at = (disk ? disk : &hd)->dir;
        fs::create_directories(at);
        ASSERT_EQ(mount("tmpfs", at.c_str(), "tmpfs", flags, ("size=" + size).c_str()), 0) << "tmpfs on " << at;
        mounted.push_back(at);
    }
    // Runs before the fixture's members are destroyed, so the small disks are gone before their
    // directories are cleaned up. MNT_DETACH takes a mount away even if something still uses it.
    void TearDown() override
    {
        for (const std::string& at : mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
};

TEST_F(SmallDisk, SpellerDirectoryThatCannotBeMadeStopsTheRun)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a read-only disk cannot be set up";
    mount_disk("1m", MS_RDONLY);
    materialise();
    opening_hard_disk(Screen::WelcomeDictionary, false);
    d.screen(Screen::Dictionary);
    // Comes before the request for the dictionary, which is why dictionary_step is not used here.
    d.error("Cannot Create ORVANTINE Speller Directory");
    ends(1);
}

TEST_F(SmallDisk, FileCabinetThatCannotBeWrittenIsReported)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a write-protected diskette cannot be set up";
    mount_disk("1m", MS_RDONLY, &cabinet);
    materialise();
    opt.cwd = startup.dir;
    cabinet_that_cannot_be_written(true);
}

TEST_F(SmallDisk, TooLittleSpaceStopsBeforeAnyDirectory)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a small disk cannot be set up";
    // The tree of the hard disk stays empty: the check for space comes before the first directory
    // is made.
    mount_disk("1m");  // 1048576 free bytes, less than the 1200000 needed
    materialise();
    opening_hard_disk(Screen::WelcomeInstall, true);
    d.error("Insufficient disk space to install ORVANTINE");
    d.out("       ORVANTINE requires 1200000 bytes free\n");
    d.screen(Screen::Restart);
    ends(1);
}

TEST_F(SmallDisk, FileThatDoesNotFitIsReportedAndNotLeftBehind)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a small disk cannot be set up";
    // 1200000 bytes take 292.97 pages of 4096 bytes, so 293 pages are given, 1200128 bytes. That
    // passes the check for 1200000, and the overlay of 1300000 cannot fit.
    mount_disk("1200000");  // rounded up to whole pages: 1200128 bytes, just enough to begin
    startup.tree["orvan.dir/ORVAN.OVL"] = made_up("big overlay", 1300000);
    materialise();
    overlay_that_does_not_fit();
}

TEST_F(SmallDisk, AFullDiskKeepsTheOldFileAndEndsWithExitCodeOne)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a small disk cannot be set up";
    mount_disk("64k");
    hd.tree["orvan.dir"] = std::nullopt;
    hd.tree["orvan.dir/orvan.cfg"] = "G2\r\n";
    materialise();
    {
        std::ofstream filler(hd.dir + "/filler", std::ios::binary);
        const std::string block(512, 'f');
        // Each block is flushed by itself, so the loop stops at the first one that the full disk
        // refuses. The inner scope closes the file before it is read back.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    // The length of the filler depends on the file system's own needs, so the expectation is taken
    // from the disk.
    hd.tree["filler"] = read_file(hd.dir + "/filler");
    opening_hard_disk(Screen::WelcomeMonitor, true);
    d.out("error on file: C:\\orvan.dir\\orvan.cfg\n");
    d.screen(Screen::Complete);
    ends(1);
}

TEST_F(SmallDisk, ExistingInstallationIsNotRefusedForSpace)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a small disk cannot be set up";
    mount_disk("1m");
    // An existing program directory lifts the check for space: the disk has 1 MB, less than a new
    // installation asks for. The diskettes are replaced by tiny ones so that the copies really
    // fit.
    hd.tree["orvan.dir"] = std::nullopt;
    startup = Disk{startup.dir, {}};
    startup.tree["orvan.bat"] = "@echo off\r\n";
    startup.tree["orvan.dir"] = std::nullopt;
    startup.tree["orvan.dir/orvan.exe"] = made_up("small exe", 100);
    startup.tree["orvan.dir/plain.prt"] = made_up("small plain", 20);
    system = Disk{system.dir, {}};
    system.tree["orvan.dir"] = std::nullopt;
    system.tree["orvan.dir/orvan.ov2"] = made_up("small ov2", 100);
    dictionary = Disk{dictionary.dir, {}};
    dictionary.tree["orvan.spl"] = std::nullopt;
    dictionary.tree["orvan.spl/mainlex.mlx"] = made_up("small lex", 100);
    // The DOS and File Cabinet Diskettes play no part in this run and are left out of both writing
    // and comparing.
    disks = {&startup, &system, &dictionary, &hd};
    materialise();
    opening_hard_disk(Screen::WelcomeInstall, true);
    program_files();
    Dialogue::write_text(hd, "orvan.dir/orvan.cfg", "C2\r\n", true);
    dictionary_step();
    d.screen(Screen::Printer);
    d.pause(STARTUP_AGAIN, &startup);
    printer_list();
    d.no(PRINTER_Q);
    d.copy("orvan.dir", "plain.prt", hd, "orvan.dir/orvan.prt");
    completes();
}

// ---- input that runs out, and scripted runs ------------------------------------------------------

TEST_F(InstallRun, EndOfInputAtEveryKindOfPromptEndsTheRun)
{
    struct Case {
        const char* where;
        std::function<void(InstallRun&)> script;
    };
    auto hd_printer_to_letter = [](InstallRun& t) {
        t.welcome(Screen::WelcomePrinter);
        t.d.pause(STARTUP_REQUEST);
        t.d.yes(HARD_Q);
    };
    const Case cases[] = {
        {"a yes/no question",
         [](InstallRun& t) {
             t.welcome(Screen::WelcomePrinter);
             t.d.pause(STARTUP_REQUEST);
             t.d.out("\n" + HARD_Q + " (Y/N): ");
         }},
        {"the drive letter",
         [&](InstallRun& t) {
             hd_printer_to_letter(t);
             t.d.ask_text(LETTER_PROMPT, "q");
             t.d.error(INVALID_DRIVE);
             t.d.out("\n" + LETTER_PROMPT + " and strike Enter: ");
         }},
        {"the printer name",
         [&](InstallRun& t) {
             hd_printer_to_letter(t);
             t.d.ask_text(LETTER_PROMPT, "c");
             t.d.screen(Screen::Printer);
             t.printer_list();
             t.d.yes(PRINTER_Q);
             t.d.ask_text(PRINTER_PROMPT, "nosuch");
             t.d.out("\n     0 File(s) copied\n");
             t.d.error(INVALID_PRINTER);
             t.d.out("\n" + PRINTER_PROMPT + " and strike Enter: ");
         }},
        {"a diskette request with the wrong diskette",
         [](InstallRun& t) {
             t.welcome(Screen::WelcomeMonitor);
             t.d.pause(STARTUP_REQUEST);
             t.d.yes(COLOUR_Q);
             t.d.no(HARD_Q);
             t.d.no(SINGLE_Q);
             t.d.pause(SYSTEM_REQUEST);
             // The first request was answered with the Startup Diskette still in the drive, so the
             // same prompt stands again when the input ends.
             t.d.out(Dialogue::pause_prompt(SYSTEM_REQUEST));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        d.items.clear();
        materialise();
        opt.console = Console::Pipe;
        c.script(*this);
        // The sum of all fixed output up to the prompt. Through a pipe typed answers are not
        // echoed by a terminal, so a transcript longer than this must contain a closing message.
        std::size_t written = 0;
        for (const Item& it : d.items)
            if (it.kind == Item::Out)
                written += it.text.size();
        d.end_input();
        Result r = go();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_GT(r.transcript.size(), written) << "no message about the end of input";
        expect_trees();
    }
}

TEST_F(InstallRun, ClosedTerminalEndsTheRunByTheHangup)
{
    materialise();
    welcome(Screen::WelcomeDictionary);
    d.pause(STARTUP_REQUEST);
    d.out("\n" + HARD_Q + " (Y/N): ");
    d.items.push_back({Item::Hangup, ""});
    Result r = go();
    // The program must die of the signal itself and not turn it into an exit code.
    EXPECT_EQ(r.signal, SIGHUP) << "exit code " << r.exit_code;  // as a scripted caller sees it
}

TEST_F(InstallRun, BreakKeyEndsTheRunAndRestoresTheTerminal)
{
    struct Case {
        const char* where;
        bool at_line;
    };
    for (const Case c : {Case{"a key prompt", false}, Case{"a typed line", true}}) {
        SCOPED_TRACE(c.where);
        d.items.clear();
        materialise();
        welcome(Screen::WelcomeDictionary);
        d.pause(STARTUP_REQUEST);
        if (c.at_line) {
            d.yes(HARD_Q);
            d.out("\n" + LETTER_PROMPT + " and strike Enter: ");
        } else {
            d.out("\n" + HARD_Q + " (Y/N): ");
        }
        d.items.push_back({Item::Key, "\x03"});
        // On a terminal this sends Ctrl-D, but its purpose after the break key is to accept
        // whatever the program still writes while ending.
        d.end_input();
        Result r = go();
        EXPECT_NE(r.exit_code, 0);
        expect_trees();
    }
}

// A sanitizer's own report of a fault signal sent from outside would stand in for the end by it.
void leave_fault_signals_to_the_program()
{
    const char* before = std::getenv("ASAN_OPTIONS");
    std::string options = before != nullptr && *before != '\0' ? std::string(before) + ":" : std::string();
    // The setting goes into this process's environment, from which child_for hands ASAN_OPTIONS on
    // to the program. Options already set by the caller are kept in front.
    options += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

TEST_F(InstallRun, EverySignalThatEndsTheRunGivesTheTerminalBackFirst)
{
    leave_fault_signals_to_the_program();
    // SIGKILL is not here because no program can act on it, and SIGPIPE because it must be
    // ignored, which the next test shows.
    for (int sig :
         {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGUSR1,  SIGUSR2, SIGALRM,
          SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR, SIGSYS,  SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        d.items.clear();
        materialise();
        welcome(Screen::WelcomeDictionary);
        d.pause(STARTUP_REQUEST);
        d.out("\n" + HARD_Q + " (Y/N): ");
        d.items.push_back({Item::Signal, std::to_string(sig)});
        if (sig == SIGINT)
            d.out("^C\n");  // the break key's echo, as from the keyboard
        Result r = go();    // the terminal given back
        // The signal is seen as the cause of death even though the terminal was restored first, so
        // a calling shell learns what ended the run.
        EXPECT_EQ(r.signal, sig) << "exit code " << r.exit_code;
        expect_trees();
    }
}

TEST_F(InstallRun, BrokenPipeSignalIsIgnored)
{
    materialise();
    welcome(Screen::WelcomeDictionary);
    d.pause(STARTUP_REQUEST);
    d.out("\n" + HARD_Q + " (Y/N): ");
    d.items.push_back({Item::Signal, std::to_string(SIGPIPE)});
    // The Key item waits for raw mode again, so the question is still open and working after the
    // signal.
    d.items.push_back({Item::Key, "n"});
    d.out("n\n");
    d.yes(SINGLE_Q);
    completes();
}

TEST_F(InstallRun, OutputIntoAClosedPipeEndsTheRunWithTheTerminalGivenBack)
{
    // `install | head -3` with the terminal for keys: head takes the welcome screen's first lines
    // and goes; the run meets the closed pipe at the next line it writes.
    materialise();
    opt.args = {"dictionary"};
    const std::vector<Item> script = {
        {Item::Skip, "head has gone\n"},
        {Item::Key, "k"},
        {Item::Skip, "install: the output cannot be written (Broken pipe); the run ends here\n"},
        {Item::Skip, "install ended with 1\n"},
        {Item::LineMode, ""},
    };
    // The report of the exit code and the line about head go to standard error, as standard output
    // of the first part is the pipe itself. The program keeps the terminal as its input, being the
    // first in the pipeline.
    Result r = in_shell("{ \"$0\" \"$@\"; echo \"install ended with $?\" >&2; } | "
                        "{ head -3; exec <&-; echo 'head has gone' >&2; wait; }",
                        script);
    // Only the lines that head passed on can be compared, so the check is limited to the beginning
    // of the welcome screen.
    EXPECT_EQ(r.transcript.substr(0, 2 + 71), screen_text(Screen::WelcomeDictionary).substr(0, 2 + 71));
}

TEST_F(InstallRun, CtrlZStopsTheRunWithTheTerminalGivenBackAndFgGoesOn)
{
    // An interactive shell with job control, as the user has it.
    materialise();
    opt.args = {"dictionary"};
    // Lines for the shell are Type items, as a Key would wait for raw mode, which the shell need
    // not use. The LineMode items check the terminal each time the shell is back, and the Key
    // after fg shows that the program has switched it to raw again. The Ctrl-D at the end closes
    // the shell.
    const std::vector<Item> script = {
        {Item::Skip, "READY$ "},
        {Item::Type, "\"$INSTALL\" dictionary\r"},
        {Item::Skip, Dialogue::pause_prompt(STARTUP_REQUEST)},
        {Item::Key, "k"},
        {Item::Skip, "\n" + HARD_Q + " (Y/N): "},
        {Item::Type, "\x1a"},
        {Item::Skip, "Stopped"},
        {Item::Skip, "READY$ "},
        {Item::LineMode, ""},
        {Item::Type, "fg\r"},
        {Item::Key, "n"},
        {Item::Skip, "n\n\n" + SINGLE_Q + " (Y/N): "},
        {Item::Key, "y"},
        {Item::Skip, screen_text(Screen::Complete)},
        {Item::Skip, "READY$ "},
        {Item::LineMode, ""},
        {Item::EndInput, ""},
    };
    // The outer shell only passes the program's path on in a variable and is then replaced by an
    // interactive one with a prompt that can be searched for.
    in_shell("INSTALL=\"$0\" PS1='READY$ ' exec /bin/sh -i", script);
}

TEST_F(InstallRun, WithoutDriveAOneLineSaysWhatToSet)
{
    materialise();
    opt.drives.erase('A');
    opt.console = Console::Pipe;
    // Accepts any output, so that the checks below can look for the variable's name and for
    // exactly one line end.
    d.end_input();
    Result r = go();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.transcript.find("ORVAN_DRIVE_A"), std::string::npos) << escaped(r.transcript);
    EXPECT_EQ(std::count(r.transcript.begin(), r.transcript.end(), '\n'), 1) << escaped(r.transcript);
}

TEST_F(InstallRun, CurrentDriveIsTheDeepestMappedDirectoryHoldingTheWorkingDirectory)
{
    struct Case {
        const char* what;
        std::string cwd;
        std::map<char, std::string> more_drives;
        bool started_from_a;
    };
    // The working directory may lie in several mapped directories at once. In the second case it
    // is in both D and A, and A is deeper; in the fourth E is deeper than A, so the run does not
    // count as started from drive A and asks for the Startup Diskette.
    const std::string root = drives.base();
    const Case cases[] = {
        {"inside drive A", root + "/startup/orvan.dir", {}, true},
        {"drive A below another mapped directory", root + "/startup", {{'D', root}}, true},
        {"drive A and B on one directory: the lower letter", root + "/startup", {{'B', root + "/startup"}}, true},
        {"a drive inside drive A", root + "/startup/orvan.dir", {{'E', root + "/startup/orvan.dir"}}, false},
        {"drive C", root + "/hd", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.items.clear();
        opt.cwd.clear();
        materialise();
        opt.cwd = c.cwd;
        // Added after materialise, which sets the map of drives anew in every round.
        for (const auto& [letter, dir] : c.more_drives)
            opt.drives[letter] = dir;
        welcome(Screen::WelcomeDictionary);
        if (!c.started_from_a)
            d.pause(STARTUP_REQUEST);
        d.no(HARD_Q);
        d.yes(SINGLE_Q);
        completes();
    }
}

TEST_F(InstallRun, ScriptedFromAHereDocument)
{
    // A key is one byte and a line is a line. Answers written one to a line therefore leave the
    // rest of a key's line (empty) for the next typed line.
    struct Case {
        const char* what;
        const char* heredoc;
        std::vector<std::string> letters;   // the drive letter lines the program reads
        std::vector<std::string> printers;  // the printer name lines
    };
    const Case cases[] = {
        {"answers run together", "kyc\nyhpjet\n", {"c"}, {"hpjet"}},
        {"one answer to a line", "k\ny\nc\ny\nhpjet\n", {"", "c"}, {"", "hpjet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.items.clear();
        hd.tree = {{"orvan.dir", std::nullopt}};
        materialise();
        welcome(Screen::WelcomePrinter);
        d.pause(STARTUP_REQUEST);
        d.yes(HARD_Q);
        for (std::size_t i = 0; i + 1 < c.letters.size(); ++i) {
            d.ask_text(LETTER_PROMPT, c.letters[i]);
            d.error(INVALID_DRIVE);
        }
        d.ask_text(LETTER_PROMPT, c.letters.back());
        d.screen(Screen::Printer);
        choose_printer(hd, c.printers);
        d.screen(Screen::Complete);
        // The items serve only as a store for the expected text here; the input comes from the
        // here-document, so the typed ones are left out.
        std::string expected;
        for (const Item& it : d.items)
            if (it.kind == Item::Out)
                expected += it.text;
        Result r = run_heredoc(opt, c.heredoc);
        ASSERT_TRUE(r.ok) << r.failure;
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(escaped(r.transcript), escaped(expected));
        expect_trees();
    }
}

// ---- diskettes and disks as images --------------------------------------------------------------

class ImageRun : public InstallRun {
protected:
    // Skipping in SetUp keeps the body of each test in this group from running at all when the
    // tools are missing.
    void SetUp() override
    {
        const std::string missing = image_tools_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    // The standard diskettes again, with only the names a FAT diskette holds as they are, held
    // in drive A as `m` says.
    void set_up(Media m)
    {
        d.items.clear();
        media = m;
        startup.tree = only_8_3(startup_diskette());
        system.tree = system_diskette();
        dictionary.tree = dictionary_diskette();
        dos.tree = dos_diskette(true);
        cabinet.tree.clear();
        hd.tree.clear();
        for (Disk* disk : disks)
            disk->image.clear();
        opt = RunOptions{};
    }
};

const std::string CABINET_TO_MAKE = "install: ORVAN_DRIVE_A: diskette 5 of the list does not exist yet: it becomes a "
                                    "new diskette when a blank one is asked for\n";

TEST_F(ImageRun, HardDiskInstallationLeavesTheSameFilesFromDirectoriesImagesAndTheChanger)
{
    std::map<Media, file_tree> installed;
    for (Media m : {Media::Directories, Media::Images, Media::Changer}) {
        SCOPED_TRACE(media_name(m));
        set_up(m);
        materialise();
        full_hard_disk_until_config("hpjet", 'C');
        completes();
        // Directories keep the spelling of their files and images do not, so both are brought to
        // upper case before the three results are compared.
        installed[m] = upper_names(holds(hd));
    }
    EXPECT_EQ(tree_diff(installed[Media::Directories], installed[Media::Images]), "");
    EXPECT_EQ(tree_diff(installed[Media::Directories], installed[Media::Changer]), "");
    EXPECT_EQ(installed[Media::Changer]["ORVAN.DIR/ORVAN.CFG"], "C2\r\n");
    EXPECT_EQ(installed[Media::Changer]["ORVAN.SPL/MAINLEX.MLX"], dictionary.tree.at("orvan.spl/mainlex.mlx"));
}

TEST_F(ImageRun, FloppyInstallationLeavesTheSameWorkingDiskettesFromDirectoriesImagesAndTheChanger)
{
    std::map<Media, std::vector<file_tree>> made;
    for (Media m : {Media::Directories, Media::Images, Media::Changer}) {
        SCOPED_TRACE(media_name(m));
        set_up(m);
        // The changer makes the File Cabinet Diskette where its list names one that is not there.
        cabinet_to_make = m == Media::Changer;
        materialise();
        const bool few = m == Media::Directories || !SANITIZED;
        if (few)
            opt.fd_limit = FEWEST_HANDLES;
        if (cabinet_to_make)
            d.out(CABINET_TO_MAKE);
        floppy_opening(false, false, "n");
        const file_tree carried = startup.tree;
        d.screen(Screen::Printer);
        choose_printer(startup, {"epson"});
        carry_printer_to_system(true, 'G');
        cabinet_step(carried);
        if (few) {
            if (m != Media::Changer) {
                d.pause(DOS_REQUEST);  // the File Cabinet Diskette is still in drive A
                d.pause(DOS_NOT_INSERTED);
            }
            d.pause(DOS_REQUEST, &dos);  // the changer puts the DOS diskette in after the key
            append_files_line(dos, false);
            d.screen(Screen::Reboot);
        }
        completes();
        for (const Disk* disk : {&startup, &system, &cabinet, &dos})
            made[m].push_back(upper_names(holds(*disk)));
    }
    // The DOS diskette is changed only where the run had few descriptors.
    for (std::size_t i = 0; i < made[Media::Directories].size() - (SANITIZED ? 1 : 0); ++i) {
        EXPECT_EQ(tree_diff(made[Media::Directories][i], made[Media::Images][i]), "") << "diskette " << i;
        EXPECT_EQ(tree_diff(made[Media::Directories][i], made[Media::Changer][i]), "") << "diskette " << i;
    }
    EXPECT_EQ(fs::file_size(cabinet.image), 1474560u) << "the changer's new diskette is a 1.44 MB one";
    EXPECT_EQ(made[Media::Changer][1]["ORVAN.DIR/ORVAN.CFG"], "G1\r\n");
    EXPECT_EQ(made[Media::Changer][2]["ORVAN.DIR/ORVAN.MSG"], startup.tree.at("orvan.dir/orvan.msg"));
}

TEST_F(ImageRun, AStartupImageWithLongNamesIsReadByItsShortNames)
{
    // Every name of the standard diskette, mixed case and those no 8.3 name holds, as Windows
    // writes them: long names beside short ones.
    set_up(Media::Images);
    startup.tree = startup_diskette();
    long_names = true;
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    // The name with its extension is refused as on a directory drive, since .PRT is added to it;
    // the second answer is found whatever the case of its letters.
    choose_printer(hd, {"qume.prt", "Qume"});
    completes();
    EXPECT_EQ(holds(hd).at("ORVAN.DIR/ORVAN.PRT"), startup.tree.at("orvan.dir/Qume.prt"));
}

TEST_F(ImageRun, AFullImageReportsTheFileThatDoesNotFitAsADirectoryDriveDoes)
{
    set_up(Media::Images);
    startup.tree["orvan.dir/ORVAN.OVL"] = made_up("big overlay", 1300000);
    // A 2 MB hard disk with 1,250,000 bytes or a little less free: enough to begin, not for the overlay.
    temp_dir scratch;
    fs::create_directory(scratch.file("empty"));
    std::string why;
    ASSERT_TRUE(make_image(scratch.file("empty.img"), scratch.file("empty"), why, 2)) << why;
    // The free space of an empty image of the same size is measured first, and the filler takes
    // all but 1250000 bytes of it. The overlay of 1300000 bytes is larger than what remains.
    hd.tree["FILL.BIN"] = std::string(image_free_bytes(scratch.file("empty.img")) - 1250000, 'f');
    hd_megabytes = 2;
    materialise();
    const std::string hd_image = hd.image;
    // Guards the setup: with less than the required space the run would stop at the check and
    // never reach the overlay.
    ASSERT_GE(image_free_bytes(hd_image), 1200000u);
    overlay_that_does_not_fit();
}

TEST_F(ImageRun, AWriteProtectedCabinetImageIsReportedAsADirectoryDriveIs)
{
    set_up(Media::Images);
    materialise();
    ASSERT_EQ(::chmod(cabinet.image.c_str(), 0444), 0);
    const std::string before = read_file(cabinet.image);
    cabinet_that_cannot_be_written(false);
    // The whole image is compared byte by byte, so even a change outside the files would be
    // noticed.
    EXPECT_EQ(read_file(cabinet.image), before);
}

TEST_F(ImageRun, ABrokenImageIsToldAtTheStartAndTheRequestWaitsForAGoodOne)
{
    set_up(Media::Images);
    materialise();
    const std::string good = startup.image;
    startup.image = startup.dir + "-broken.img";
    // It has the size of a 1.44 MB diskette, so only the missing mark in its boot sector can be
    // the cause of the refusal.
    ASSERT_TRUE(write_file(startup.image, std::string(1474560, '\xf6')));
    drives.insert(startup.image);
    d.out("install: ORVAN_DRIVE_A names no directory or diskette image (no boot sector mark (55 AA)): drive A is "
          "empty until it does\n");
    welcome(Screen::WelcomeDictionary);
    d.pause(STARTUP_REQUEST);
    d.pause(STARTUP_REQUEST);
    // Must be set back before the pause below, because the item takes the path of the medium at
    // that moment, and expect_trees reads the same path at the end.
    startup.image = good;  // the user puts a good diskette in
    d.pause(STARTUP_REQUEST, &startup);
    d.no(HARD_Q);
    d.no(SINGLE_Q);
    completes();
}

TEST_F(ImageRun, WhenNoImageOfTheListHoldsTheDisketteItsRequestShowsUntilOneDoes)
{
    set_up(Media::Changer);
    materialise();
    // The list names the System Diskette at a place where the user puts it only when asked.
    const std::string slot = drives.base() + "/system-slot.img";
    const std::string list = opt.drives['A'];
    // Cuts the path of the System Diskette out of the list and puts the empty slot in the same
    // position, so the diskette keeps its number 2.
    opt.drives['A'] =
        list.substr(0, list.find(system.image)) + slot + list.substr(list.find(system.image) + system.image.size());
    // An Insert switches the link named here, so putting in a diskette makes the slot lead to its
    // image while the rest of the list stays as it is.
    opt.drive_a_link = slot;
    d.out("install: ORVAN_DRIVE_A: diskette 2 of the list does not exist yet: it becomes a new diskette when a blank "
          "one is asked for\n");
    welcome(Screen::WelcomeMonitor);
    d.pause(STARTUP_REQUEST);
    d.yes(COLOUR_Q);
    d.no(HARD_Q);
    d.no(SINGLE_Q);
    d.pause(SYSTEM_REQUEST);  // none of the list holds it: the request shows, a key looks again
    d.pause(SYSTEM_REQUEST, &system);
    system.tree["ORVAN.DIR/orvan.cfg"] = "C1\r\n";
    completes();
}

// Images are read and written by the installer alone: no other program runs, so commands named
// as mtools' on PATH are never started (none can outlive a run and go on writing an image), and
// mtools' system-wide settings change nothing.
TEST_F(ImageRun, ImagesAreReadAndWrittenWithoutAnyOtherProgram)
{
    set_up(Media::Changer);
    materialise();
    const std::string fake = drives.base() + "/fake-mtools";
    for (const char* name : {"mdir", "mcopy", "mmd", "mdel", "mattrib", "mshowfat", "mformat", "mtype", "minfo"}) {
        ASSERT_TRUE(
            write_file(fake + "/" + name, "#!/bin/sh\necho \"$0\" >>" + shell_quote(fake + "/ran") + "\nexit 1\n"));
        fs::permissions(fake + "/" + name, fs::perms::owner_all);
    }
    opt.path = fake + ":/usr/bin:/bin";
    // Where this test may mount, an /etc/mtools.conf that would make mtools list no image's files.
    const bool conf = private_mounts() && fs::exists("/etc/mtools.conf");
    if (conf) {
        ASSERT_TRUE(write_file(drives.base() + "/mtools.conf", "MTOOLS_DOTTED_DIR=1\n"));
        ASSERT_EQ(mount((drives.base() + "/mtools.conf").c_str(), "/etc/mtools.conf", nullptr, MS_BIND, nullptr), 0);
    }
    full_hard_disk_until_config("hpjet", 'C');
    d.screen(Screen::Complete);
    const Result r = go();
    if (conf)
        umount2("/etc/mtools.conf", MNT_DETACH);  // the oracle reads the system's own settings
    EXPECT_EQ(r.exit_code, 0);
    expect_trees();
    EXPECT_FALSE(fs::exists(fake + "/ran")) << read_file(fake + "/ran");
}

// ---- damaged and full images: each fault with its own small fixture ------------------------------

// Where the 11 bytes of a short name lie in an image; npos when nowhere.
std::size_t entry_at(const std::string& image, const std::string& raw) { return read_file(image).find(raw); }

// A FAT12 entry of a 1.44 MB diskette set in both FATs.
void set_fat12(const std::string& image, unsigned cluster, unsigned value)
{
    for (std::uint64_t copy = 0; copy < 2; ++copy) {
        const std::uint64_t at = 512 + copy * 9 * 512 + cluster * 3 / 2;
        const std::string now = read_file(image).substr(at, 2);
        unsigned w = static_cast<unsigned char>(now[0]) | (static_cast<unsigned char>(now[1]) << 8);
        w = (cluster & 1) ? ((w & 0x000F) | (value << 4)) : ((w & 0xF000) | value);
        ASSERT_TRUE(patch_file(image, at, std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)}));
    }
}

TEST_F(ImageRun, AStaleFreeCountOfAFat32DiskLosesNoFile)
{
    // A 48 MB FAT32 hard disk filled to 20 free clusters, its FSInfo claiming 20000.
    set_up(Media::Images);
    hd.tree["orvan.spl"] = std::nullopt;
    hd.tree["orvan.spl/mainlex.mlx"] = "an older main dictionary";
    hd.tree["orvan.spl/userlex.usr"] = "my words";
    materialise();
    std::string why;
    ASSERT_TRUE(fs::remove(hd.image));
    ASSERT_TRUE(make_fat32_image(hd.image, hd.dir, 48, why)) << why;
    const std::string fill = drives.base() + "/fill.bin";
    hd.tree["FILL.BIN"] = std::string(image_free_bytes(hd.image) - 20 * 512, 'f');
    ASSERT_TRUE(write_file(fill, *hd.tree["FILL.BIN"]));
    ASSERT_EQ(mtools_command({"mcopy", "-i", hd.image, fill, "::/FILL.BIN"}).status, 0);
    ASSERT_EQ(image_free_bytes(hd.image), 20u * 512);
    ASSERT_TRUE(patch_file(hd.image, 512 + 488, std::string("\x20\x4E\x00\x00", 4)));
    opening_hard_disk(Screen::WelcomeDictionary, false);
    d.screen(Screen::Dictionary);
    d.pause(DICTIONARY_REQUEST, &dictionary);
    // The dictionary does not fit beside the old one, which stays; the run tells it and fails.
    d.copy("orvan.spl", "mainlex.mlx", hd, "orvan.spl", {{"mainlex.mlx", "C:\\orvan.spl\\MAINLEX.MLX"}});
    d.screen(Screen::Complete);
    ends(1);
}

// Puts the hard disk's image, sparse, on a host file system of its own that it nearly fills.
class FullHost : public ImageRun {
protected:
    std::string mounted;
    void TearDown() override
    {
        if (!mounted.empty())
            umount2(mounted.c_str(), MNT_DETACH);
    }
};

TEST_F(FullHost, AFullHostFileSystemKeepsTheOldFileAndLinksNoNewOne)
{
    if (!private_mounts())
        GTEST_SKIP() << "no user namespaces here: a small host file system cannot be set up";
    set_up(Media::Images);
    hd.tree["orvan.spl"] = std::nullopt;
    hd.tree["orvan.spl/mainlex.mlx"] = made_up("old lex", 30000);
    materialise();
    mounted = drives.base() + "/small";
    fs::create_directories(mounted);
    ASSERT_EQ(mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=3m"), 0);
    const std::string sparse = mounted + "/hd.img";
    ASSERT_EQ(run_command({"cp", "--sparse=always", hd.image, sparse}).status, 0);
    {
        // The rest of the file system filled.
        std::ofstream filler(mounted + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    hd.image = sparse;
    opt.drives['C'] = sparse;
    opening_hard_disk(Screen::WelcomeDictionary, false);
    d.screen(Screen::Dictionary);
    d.pause(DICTIONARY_REQUEST, &dictionary);
    d.copy("orvan.spl", "mainlex.mlx", hd, "orvan.spl", {{"mainlex.mlx", "C:\\orvan.spl\\MAINLEX.MLX"}});
    d.copy("orvan.spl", "userlex.usr", hd, "orvan.spl", {{"userlex.usr", "C:\\orvan.spl\\USERLEX.USR"}});
    d.screen(Screen::Complete);
    ends(1);  // fsck.fat finds the image clean, the old dictionary whole, no new entry
}

TEST_F(ImageRun, NamesDosCannotTypeLeaveTheirDirectoryReadable)
{
    set_up(Media::Images);
    startup.tree["orvan.dir/blank.xyz"] = "blank";
    startup.tree["orvan.dir/slash.xyz"] = "slash";
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    const std::string before = read_file(startup.image);
    // A blank inside a short name (legal, if no DOS command can type it) and a "/" (no DOS name).
    ASSERT_TRUE(patch_file(startup.image, entry_at(startup.image, "BLANK   XYZ"), "O RVAN  XYZ"));
    ASSERT_TRUE(patch_file(startup.image, entry_at(startup.image, "SLASH   XYZ"), "A/B     XYZ"));
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    choose_printer(hd, {"plain"});
    d.screen(Screen::Complete);
    const Result r = go();
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(write_file(startup.image, before));  // for the oracle, which reads the names as they were
    expect_trees();
}

TEST_F(ImageRun, ALongNameSpelledAsAnotherFileNeitherHidesNorReplacesIt)
{
    set_up(Media::Images);
    materialise();
    startup.tree["Decoy file.bat"] = "decoy";
    // The decoy first in the root and the real ORVAN.BAT after it, as Windows would leave them.
    const std::string host = drives.base() + "/decoy.bat";
    ASSERT_TRUE(write_file(host, "decoy"));
    ASSERT_EQ(mtools_command({"mdel", "-i", startup.image, "::/ORVAN.BAT"}).status, 0);
    const command_result decoy_copy = run_command(
        {"env", "HOME=/dev/null", "MTOOLSRC=/dev/null", "mcopy", "-i", startup.image, host, "::/Decoy file.bat"});
    ASSERT_EQ(decoy_copy.status, 0) << decoy_copy.err;
    ASSERT_TRUE(write_file(host, *startup.tree.at("orvan.bat")));
    ASSERT_EQ(mtools_command({"mcopy", "-i", startup.image, host, "::/ORVAN.BAT"}).status, 0);
    const std::string before = read_file(startup.image);
    const std::size_t decoy = entry_at(startup.image, "DECOYF~1BAT");
    ASSERT_NE(decoy, std::string::npos);
    ASSERT_LT(decoy, entry_at(startup.image, "ORVAN   BAT"));
    // Its long name reads ORVAN.BAT.
    std::string lfn = before.substr(decoy - 32, 32);
    ASSERT_EQ(lfn[11], '\x0F');
    lfn = long_name_spelled(lfn, "ORVAN.BAT");
    ASSERT_TRUE(patch_file(startup.image, decoy - 32, lfn));
    full_hard_disk_until_config("hpjet", 'C');
    d.screen(Screen::Complete);
    const Result r = go();
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(write_file(startup.image, before));
    expect_trees();
    EXPECT_EQ(holds(hd).at("ORVAN.BAT"), startup.tree.at("orvan.bat"));
}

TEST_F(ImageRun, ASourceThatCannotBeReadIsToldAndTheRunEndsWithExitCodeOne)
{
    set_up(Media::Images);
    startup.tree["orvan.dir/plain.prt"] = made_up("plain", 3000);
    hd.tree["orvan.dir"] = std::nullopt;
    materialise();
    const std::string before = read_file(startup.image);
    // The second cluster of PLAIN.PRT's chain free in the FAT.
    const std::size_t at = entry_at(startup.image, "PLAIN   PRT");
    ASSERT_NE(at, std::string::npos);
    const unsigned first =
        static_cast<unsigned char>(before[at + 26]) | (static_cast<unsigned char>(before[at + 27]) << 8);
    set_fat12(startup.image, first + 1, 0);
    opening_hard_disk(Screen::WelcomePrinter, false);
    d.screen(Screen::Printer);
    printer_list();
    d.yes(PRINTER_Q);
    d.ask_text(PRINTER_PROMPT, "plain");
    d.out("open error on file: a:\\orvan.dir\\PLAIN.PRT\n");
    d.out("\n     0 File(s) copied\n");
    d.screen(Screen::Complete);
    const Result r = go();
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_TRUE(write_file(startup.image, before));
    expect_trees();
}

// ---- the demo diskettes --------------------------------------------------------------------------

TEST(DemoDiskettes, EveryColumnOfTheStepTableRunsFromThem)
{
    temp_dir tmp;
    const std::string dir = tmp.file("demo");
    const std::string make = std::string(ORVAN_SOURCE_DIR) + "/scripts/make-demo-diskettes.sh " +
                             e2e::shell_quote(dir) + " " + e2e::shell_quote(ORVAN_PRINTERS_DIR) + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    auto file = [&](const std::string& rel) { return read_tree(dir)[rel].value_or("(missing)"); };

    // Each run: the command word and what the user does, prompt by prompt. A diskette name before a
    // key means: insert that diskette, then strike the key.
    struct Run {
        const char* column;
        std::vector<std::string> args;
        // The end of a prompt is enough to find it. The kind of prompt decides how the answer is
        // sent: a line for "Enter: ", otherwise a single key, or a diskette name followed by a
        // key.
        std::vector<std::pair<std::string, std::string>> steps;  // prompt end, answer
    };
    const std::string key = "Strike any key ", yn = "(Y/N): ", line = "Enter: ";
    const Run runs[] = {
        // clang-format off
        {"full, hard disk", {}, {{key, "k"}, {yn, "y"}, {yn, "y"}, {yn, "y"}, {line, "c"}, {key, "system"},
                                 {key, "dictionary"}, {key, "startup"}, {yn, "y"}, {line, "epsonfx"}}},
        {"dictionary, hard disk", {"dictionary"}, {{key, "k"}, {yn, "y"}, {line, "c"}, {key, "dictionary"}}},
        {"printer, hard disk", {"printer"}, {{key, "k"}, {yn, "y"}, {line, "c"}, {yn, "y"}, {line, "hppcl5"}}},
        {"monitor, hard disk", {"monitor"}, {{key, "k"}, {yn, "n"}, {yn, "y"}, {line, "c"}}},
        {"full, floppies", {}, {{key, "k"}, {yn, "y"}, {yn, "n"}, {yn, "y"}, {yn, "y"}, {yn, "y"}, {yn, "y"},
                                {line, "epsonfx"}, {key, "system"}, {key, "cabinet"}, {key, "dos"}}},
        {"dictionary, floppies", {"dictionary"}, {{key, "k"}, {yn, "n"}, {yn, "n"}}},
        {"printer, floppies", {"printer"}, {{key, "k"}, {yn, "n"}, {yn, "y"}, {yn, "y"}, {line, "diablo"}, {key, "system"}}},
        {"monitor, floppies", {"monitor"}, {{key, "k"}, {yn, "y"}, {yn, "n"}, {yn, "y"}, {key, "system"}}},
        // clang-format on
    };
    // All runs work on one set of disks, one after the other, so each finds what the earlier ones
    // left. The checks at the end therefore show the last writer of each file.
    for (const Run& run_case : runs) {
        SCOPED_TRACE(run_case.column);
        insert_diskette(dir + "/drive-a", dir + "/startup");
        std::vector<Item> items;
        for (const auto& [prompt, answer] : run_case.steps) {
            items.push_back({Item::Skip, prompt});
            // Tested before the length, as typed names are longer than one character too and would
            // otherwise be taken for diskettes.
            if (prompt == line) {
                items.push_back({Item::Line, answer});
            } else if (answer.size() > 1) {
                items.push_back({Item::Insert, dir + "/" + answer});
                items.push_back({Item::Key, "k"});
            } else {
                items.push_back({Item::Key, answer});
            }
        }
        items.push_back({Item::Skip, screen_text(Screen::Complete)});
        RunOptions o;
        o.args = run_case.args;
        o.drives = {{'A', dir + "/drive-a"}, {'C', dir + "/hd"}};
        o.drive_a_link = dir + "/drive-a";
        o.cwd = dir + "/hd";
        o.fd_limit = FEW_HANDLES;
        Result r = run(o, items);
        EXPECT_TRUE(r.ok) << r.failure;
        EXPECT_EQ(r.exit_code, 0);
    }
    // The full installation wrote a colour code first; the monitor run, answered with n, has since
    // changed it to G. In the same way orvan.prt holds hppcl5 from the printer run and no longer
    // epsonfx.
    EXPECT_EQ(file("hd/orvan.dir/orvan.cfg"), "G2\r\n");
    EXPECT_EQ(file("hd/orvan.dir/orvan.prt"), file("startup/orvan.dir/hppcl5.prt"));
    EXPECT_EQ(file("hd/orvan.spl/mainlex.mlx"), file("dictionary/orvan.spl/mainlex.mlx"));
    // Both lines show that the file was new, while the DOS diskette below had a FILES line already
    // and got only one more.
    EXPECT_EQ(file("hd/config.sys"), "FILES=20\r\nBUFFERS=20\r\n");
    EXPECT_EQ(file("system/orvan.dir/orvan.cfg"), "C1\r\n");
    EXPECT_EQ(file("system/orvan.dir/orvan.prt"), file("startup/orvan.dir/diablo.prt"));
    EXPECT_EQ(file("cabinet/orvan.dir/orvan.msg"), file("startup/orvan.dir/orvan.msg"));
    EXPECT_EQ(file("cabinet/orvan.fc/drwr1.rep"), file("startup/orvan.dir/drwr1.rep"));
    EXPECT_EQ(file("dos/config.sys"), "FILES=10\r\nFILES=20\r\n");
}

// ---- the demo diskettes as images ------------------------------------------------------------------

// The shell blocks of a text that install from the demo images: in README.md the ```sh blocks that
// name them, in the demo script's output the indented commands with their here-documents.
std::vector<std::string> readme_blocks(const std::string& readme)
{
    std::vector<std::string> blocks;
    for (std::size_t at = 0; (at = readme.find("```sh\n", at)) != std::string::npos;) {
        // Steps over the opening mark, 6 characters with its line end. If a closing mark is
        // missing, end is npos: the block reaches to the end of the text and the next search finds
        // nothing, so the loop still ends.
        at += 6;
        const std::size_t end = readme.find("```\n", at);
        const std::string block = readme.substr(at, end - at);
        if (block.find("/tmp/orvan-images/startup.img") != std::string::npos)
            blocks.push_back(block);
        at = end;
    }
    return blocks;
}

std::vector<std::string> printed_blocks(const std::string& printed)
{
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        // Outside a block, lines are passed over until an indented command that sets drive A
        // begins one.
        if (block.empty() && line.rfind("  ORVAN_DRIVE_A=", 0) != 0)
            continue;
        // The indent of two blanks is taken off where it is present. The closing word of the
        // here-document is printed without one and is added to the block before the block is
        // stored.
        block += (line.rfind("  ", 0) == 0 ? line.substr(2) : line) + "\n";
        if (line == "ANSWERS") {
            blocks.push_back(block);
            block.clear();
        }
    }
    return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Goes on behind the inserted text, so a replacement that contains the searched text is not
    // replaced again. from must not be empty.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The demo images after the hard-disk and the floppy installation.
void expect_installed_images(const std::string& dir)
{
    auto image = [&](const char* name) { return upper_names(read_image(dir + "/" + name)); };
    const file_tree startup = image("startup.img");
    const file_tree hd = image("hd.img");
    const file_tree system = image("system.img");
    const file_tree cabinet = image("cabinet.img");
    const std::optional<std::string> epsonfx = startup.at("ORVAN.DIR/EPSONFX.PRT");
    EXPECT_EQ(hd.at("ORVAN.DIR/ORVAN.PRT"), epsonfx);
    // The first character depends on the answer about the monitor, so only the rest is fixed: 2
    // for the hard disk here and 1 for the System Diskette below.
    EXPECT_EQ(hd.at("ORVAN.DIR/ORVAN.CFG")->substr(1), "2\r\n");
    EXPECT_EQ(hd.at("ORVAN.SPL/MAINLEX.MLX"), image("dictionary.img").at("ORVAN.SPL/MAINLEX.MLX"));
    EXPECT_EQ(startup.at("ORVAN.DIR/ORVAN.PRT"), epsonfx);
    EXPECT_EQ(system.at("ORVAN.DIR/ORVAN.PRT"), epsonfx);
    EXPECT_EQ(system.at("ORVAN.DIR/ORVAN.CFG")->substr(1), "1\r\n");
    EXPECT_EQ(system.at("ORVAN.DIR/DEFAULT.ORV"), "");
    EXPECT_EQ(cabinet.at("ORVAN.DIR/ORVAN.MSG"), startup.at("ORVAN.DIR/ORVAN.MSG"));
    EXPECT_EQ(cabinet.at("ORVAN.FC/DRWR2.REP"), startup.at("ORVAN.DIR/DRWR2.REP"));
    for (const char* name : {"startup.img", "system.img", "dictionary.img", "dos.img", "cabinet.img", "hd.img"})
        EXPECT_EQ(image_problems(dir + "/" + name), "") << name;
}

// Each image of a demo set has a volume serial of its own (the boot sector's bytes 39 to 42), by
// which DOS and emulators notice that a diskette was changed.
void expect_serials_of_their_own(const std::string& dir)
{
    std::map<std::string, std::string> serials;
    for (const char* name : {"startup.img", "system.img", "dictionary.img", "dos.img", "cabinet.img", "hd.img"}) {
        const std::string serial = read_file(dir + "/" + name).substr(39, 4);
        EXPECT_EQ(serials.count(serial), 0u) << name << " has the serial of " << serials[serial];
        serials[serial] = name;
    }
}

TEST(DemoImages, InstallAsTheReadmeAndTheDemoScriptShowWithoutASecondTerminal)
{
    const std::string missing = image_tools_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string source = ORVAN_SOURCE_DIR;
    const std::string script = source + "/scripts/make-demo-diskettes.sh";
    temp_dir tmp;

    // README.md's two blocks, as they stand but for the places of the build and of the set.
    const std::string readme_dir = tmp.file("readme");
    const std::vector<std::string> blocks = readme_blocks(read_file(source + "/README.md"));
    ASSERT_EQ(blocks.size(), 2u);
    for (const std::string& block : blocks) {
        std::string run = replaced(block, "/tmp/orvan-images", readme_dir);
        run = replaced(run, "scripts/make-demo-diskettes.sh --images " + readme_dir,
                       script + " --images " + readme_dir + " " + shell_quote(ORVAN_PRINTERS_DIR));
        run = replaced(run, "build/install", ORVAN_INSTALL_PATH);
        const command_result r = run_command({"/bin/sh", "-c", run});
        EXPECT_EQ(r.status, 0) << run << r.out << r.err;
        EXPECT_NE(r.out.find("*** ORVANTINE Installation Complete ***"), std::string::npos) << r.out;
    }
    expect_installed_images(readme_dir);

    // What the script prints for its own set, run as printed.
    const std::string printed_dir = tmp.file("printed");
    const command_result made = run_command({script, "--images", printed_dir, ORVAN_PRINTERS_DIR});
    ASSERT_EQ(made.status, 0) << made.err;
    expect_serials_of_their_own(printed_dir);
    const std::vector<std::string> printed = printed_blocks(made.out);
    ASSERT_EQ(printed.size(), 2u) << made.out;
    for (const std::string& block : printed) {
        const std::string run = replaced(block, source + "/build/install", ORVAN_INSTALL_PATH);
        const command_result r = run_command({"/bin/sh", "-c", run});
        EXPECT_EQ(r.status, 0) << run << r.out << r.err;
    }
    expect_installed_images(printed_dir);
}

}  // namespace
