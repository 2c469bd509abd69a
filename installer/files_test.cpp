// The file operations on the fake platform: copies into directories and onto files, full disks and
// unreadable sources, listings kept between keys, two runs appending at once, and a signal or a
// lost output in the middle of a copy.
#include "installer/dialogue.h"
#include "installer/files.h"
#include "installer/testing/test_support.h"

#include "installer/console_posix.h"
#include "installer/drive_dir.h"

#include "testing/pty.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace e2e;

namespace {

// The tests share what the base fixture hands them: drive_a and drive_c are host directories
// behind the drive letters, con collects what the console shows, and dos_layer carries the
// switches that make reads or writes fail. A test prepares host files, runs an operation, then
// compares both the disk and the screen text.
class Files : public installer_test {};

TEST_F(Files, DrivePathPutsTheLetterInPlaceOfTheBlank)
{
    EXPECT_EQ(drive_path('C', " :\\orvan.dir"), "C:\\orvan.dir");
    EXPECT_EQ(drive_path('A', " :\\orvan.dir\\orvan.prt"), "A:\\orvan.dir\\orvan.prt");
}

TEST_F(Files, APatternThatMatchesNothingReportsZero)
{
    EXPECT_EQ(copy_files("a:\\orvan.dir\\*.prt", 'C', " :\\orvan.dir"), 0);
    // The five blanks are fixed text, not padding to a width: a later test expects the same five
    // before a count of 150.
    EXPECT_EQ(con.output, "\n     0 File(s) copied\n");
}

TEST_F(Files, IntoADirectoryEveryFileKeepsItsOwnName)
{
    // The host spelling is mixed on purpose. The lower-case pattern still has to match it, the
    // copy keeps it, and the screen shows the name in capitals.
    write_file(drive_a / "orvan.dir" / "Orvan.Exe", "exe");
    write_file(drive_a / "orvan.dir" / "orvan.ovl", "ovl");
    // The host directory is in capitals while the template names it in small letters, so the
    // copies land here only if directories are found without regard to case.
    fs::create_directories(drive_c / "ORVAN.DIR");
    EXPECT_EQ(copy_files("a:\\orvan.dir\\orvan.*", 'C', " :\\orvan.dir"), 2);
    EXPECT_EQ(read_file(drive_c / "ORVAN.DIR" / "Orvan.Exe"), "exe");
    EXPECT_EQ(read_file(drive_c / "ORVAN.DIR" / "orvan.ovl"), "ovl");
    // The names as the system reports them, in directory order, then the count.
    std::string out = con.output;
    EXPECT_TRUE(out.ends_with("\n     2 File(s) copied\n")) << out;
    EXPECT_NE(out.find("\nORVAN.EXE"), std::string::npos);
    EXPECT_NE(out.find("\nORVAN.OVL"), std::string::npos);
    // Directory order is not fixed, so the two names are searched for separately; comparing the
    // total length then rules out extra text.
    EXPECT_EQ(out.size(), std::string("\nORVAN.EXE\nORVAN.OVL\n     2 File(s) copied\n").size());
}

TEST_F(Files, OntoOneFileTheLastMatchRemains)
{
    fs::path d = drive_a / "orvan.dir";
    for (const char* n : {"ep1.prt", "ep2.prt", "ep3.prt"})
        write_file(d / n, n);
    fs::create_directories(drive_c / "orvan.dir");
    // No directory is called orvan.prt, so the destination is taken as a file and the three
    // matches are written over one another.
    EXPECT_EQ(copy_files("a:\\orvan.dir\\EP*.PRT", 'C', " :\\orvan.dir\\orvan.prt"), 3);
    // The last in directory order, the name the listing showed last, holds its own bytes.
    std::string out = con.output;
    // Going back to the last "\nEP" and skipping the newline gives seven characters, such as
    // "EP3.PRT". The sources hold their own names in small letters, so the lowered name is also
    // the content expected in the target.
    std::string last_name = out.substr(out.rfind("\nEP") + 1, 7);
    for (char& c : last_name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.prt"), last_name);
    EXPECT_NE(out.find("\n     3 File(s) copied\n"), std::string::npos);
}

TEST_F(Files, BlockBoundariesAndEmptyFilesCopyExactly)
{
    // The three sizes are the edges of a block-wise copy: exactly one block of 32767 bytes, three
    // blocks and a short rest (98306 bytes), and a file with nothing to write, which must still be
    // created.
    std::string block(COPY_BLOCK, 'x');
    block[0] = 26;  // no text translation of any kind
    // A carriage return at the very end of the block would show up a newline translation that
    // works across the block edge.
    block[COPY_BLOCK - 1] = '\r';
    std::string big(3 * COPY_BLOCK + 5, 'y');
    write_file(drive_a / "exact.bin", block);
    write_file(drive_a / "big.bin", big);
    write_file(drive_a / "empty.bin", "");
    EXPECT_EQ(copy_files("a:\\*.bin", 'C', " :\\"), 3);
    EXPECT_EQ(read_file(drive_c / "exact.bin"), block);
    EXPECT_EQ(read_file(drive_c / "big.bin"), big);
    EXPECT_TRUE(fs::exists(drive_c / "empty.bin"));
    EXPECT_EQ(fs::file_size(drive_c / "empty.bin"), 0u);
    EXPECT_NE(con.output.find("\n     3 File(s) copied\n"), std::string::npos);
}

TEST_F(Files, ASourceThatCannotBeOpenedIsReportedAndNotCounted)
{
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        write_file(drive_a / n, n);
    // The unreadable entry is given in capitals with its drive, whereas the error text keeps the
    // small drive letter of the pattern.
    dos_layer->unreadable.insert("A:\\B.TXT");
    // The two counts differ by design: the return value is the names that matched, 3, and the
    // console line gives the files really stored, 2.
    EXPECT_EQ(copy_files("a:\\*.txt", 'C', " :\\"), 3);
    EXPECT_NE(con.output.find("open error on file: a:\\B.TXT\n"), std::string::npos);
    // The source is opened before its name is shown, so a file that fails to open gets the error
    // line alone. The name inside that line follows a backslash, not a newline, and does not match
    // here.
    EXPECT_EQ(con.output.find("\nB.TXT"), std::string::npos);
    EXPECT_NE(con.output.find("\n     2 File(s) copied\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(drive_c / "b.txt"));
    EXPECT_TRUE(file_ops().failure_told) << "a run that showed the open error ends with exit code 1";
}

TEST_F(Files, ATargetThatCannotBeCreatedIsReportedAfterTheName)
{
    write_file(drive_a / "a.txt", "a");
    EXPECT_EQ(copy_files("a:\\a.txt", 'C', " :\\nodir\\a.txt"), 1);
    // The name goes out without a line end before the target is created, so the error text follows
    // straight on. The error's own newline and the one that opens the count line together make the
    // blank line.
    EXPECT_EQ(con.output, "\nA.TXTerror on file: C:\\nodir\\a.txt\n\n     0 File(s) copied\n");
    EXPECT_TRUE(file_ops().failure_told);
}

TEST_F(Files, AFullDiskIsReportedAndLeavesTheOldFileWhole)
{
    write_file(drive_a / "big.bin", std::string(100000, 'b'));
    write_file(drive_a / "small.bin", "s");
    write_file(drive_a / "again.bin", std::string(100000, 'a'));
    write_file(drive_c / "again.bin", "installed before");
    // The budget is more than one block of 32767 bytes but less than the 100000 of either large
    // file, so the disk fills while a copy is under way and not at its start.
    dos_layer->write_budget = 40000;
    EXPECT_EQ(copy_files("a:\\big.bin", 'C', " :\\"), 1);
    EXPECT_EQ(con.output, "\nBIG.BINerror on file: C:\\big.bin\n\n     0 File(s) copied\n");
    EXPECT_FALSE(fs::exists(drive_c / "big.bin"));
    EXPECT_TRUE(file_ops().failure_told);
    con.output.clear();
    EXPECT_EQ(copy_files("a:\\again.bin", 'C', " :\\"), 1);
    EXPECT_EQ(con.output, "\nAGAIN.BINerror on file: C:\\again.bin\n\n     0 File(s) copied\n");
    // The old content can be intact after a write that ran out of space only because the new bytes
    // do not go into the installed file until they are complete.
    EXPECT_EQ(read_file(drive_c / "again.bin"), "installed before");
    con.output.clear();
    // One byte fits into a budget of 10: an earlier failure does not keep later copies from
    // succeeding.
    dos_layer->write_budget = 10;
    EXPECT_EQ(copy_files("a:\\small.bin", 'C', " :\\"), 1);
    EXPECT_EQ(con.output, "\nSMALL.BIN\n     1 File(s) copied\n");
}

TEST_F(Files, AFileNameIsOnTheScreenWhileItsBytesMove)
{
    write_file(drive_a / "orvan.ovl", std::string(100000, 'o'));
    // The start value can never equal the expected 0, so the test also fails if the hook is not
    // called at all.
    std::size_t unshown_at_write = std::string::npos;
    // The difference is the text handed to the console but not yet shown. Zero means the name was
    // pushed out before the bytes went to the disk, which matters on a slow diskette.
    dos_layer->before_write = [&] { unshown_at_write = con.output.size() - con.shown; };
    EXPECT_EQ(copy_files("a:\\orvan.ovl", 'C', " :\\"), 1);
    EXPECT_EQ(unshown_at_write, 0u);
    EXPECT_TRUE(con.output.starts_with("\nORVAN.OVL"));
}

TEST_F(Files, ACopyOntoItsOwnSourceLeavesItWhole)
{
    write_file(drive_a / "orvan.dir" / "ORVAN.PRT", "definition");
    write_file(drive_a / "orvan.dir" / "epson.prt", "epson");
    // Source and target are the same host file under two spellings. Emptying the target before
    // reading would destroy the source, yet the copy is still listed and counted as done.
    EXPECT_EQ(copy_files("a:\\orvan.dir\\ORVAN.PRT", 'A', " :\\orvan.dir\\orvan.prt"), 1);
    EXPECT_EQ(read_file(drive_a / "orvan.dir" / "ORVAN.PRT"), "definition");
    EXPECT_EQ(con.output, "\nORVAN.PRT\n     1 File(s) copied\n");
    // Into its own directory, too.
    EXPECT_EQ(copy_files("a:\\orvan.dir\\*.prt", 'A', " :\\orvan.dir"), 2);
    EXPECT_EQ(read_file(drive_a / "orvan.dir" / "epson.prt"), "epson");
}

TEST_F(Files, AListingThatOverflowsTheNameStoreYieldsNoNames)
{
    // 4000 bytes less the 66 kept free: names of "a:\" plus 12 characters take 16 bytes each.
    for (int i = 0; i < 245; ++i)
        write_file(drive_a / ("F" + std::to_string(10000000 + i).substr(1) + ".TXT"), "");
    // A name takes 3 + 12 characters and its ending null, 16 bytes. 245 names need 3920 of the
    // 3934 bytes available; one more needs 3936, and then the whole listing is refused instead of
    // being cut short.
    EXPECT_EQ(list_names("a:\\*.txt"), 245);
    write_file(drive_a / "F9999999.TXT", "");
    dos_layer->forget();  // as when another diskette comes in
    EXPECT_EQ(list_names("a:\\*.txt"), -1);
    // The table is ended at its first entry as well, so code that walks it to the null pointer
    // finds nothing even if it ignores the -1.
    EXPECT_EQ(file_ops().table[0], nullptr);
    con.output.clear();
    // The copy turns the refused listing into 0 matches: its caller sees the same result as for a
    // pattern without files.
    EXPECT_EQ(copy_files("a:\\*.txt", 'C', " :\\"), 0);
    EXPECT_EQ(con.output, "\n     0 File(s) copied\n");
}

TEST_F(Files, MakeDirectoryAndPathExists)
{
    EXPECT_EQ(path_exists('C', " :\\orvan.dir"), 0);
    EXPECT_EQ(make_directory('C', " :\\orvan.dir"), 0);
    EXPECT_TRUE(fs::is_directory(drive_c / "orvan.dir"));
    EXPECT_EQ(make_directory('C', " :\\ORVAN.DIR"), 0);  // exists already: nothing done
    EXPECT_EQ(path_exists('C', " :\\ORVAN.DIR"), 1);
    write_file(drive_c / "orvan.spl", "a plain file");
    // The file was put on the host behind the DOS layer's back, so what the layer remembers of the
    // directory has to be dropped before it can be seen.
    dos_layer->forget();
    // A plain file already holding the name blocks the directory. path_exists still answers 1, so
    // that answer alone does not prove there is a directory.
    EXPECT_NE(make_directory('C', " :\\orvan.spl"), 0);
    EXPECT_EQ(path_exists('C', " :\\orvan.spl"), 1);
}

TEST_F(Files, WriteTextFileWritesOverAFinalCtrlZAndAppendsOtherwise)
{
    // The seven bytes are four letters, CR, LF and Ctrl-Z. The append starts at offset 6, on the
    // Ctrl-Z, and leaves 9 bytes.
    write_file(drive_c / "orvan.dir" / "default.orv", std::string("line\r\n\x1a", 7));
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 3);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "line\r\n \r\n");
    // No Ctrl-Z is left at the end now, so the same call adds behind the last byte and the file
    // grows from 9 to 12.
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 3);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "line\r\n \r\n \r\n");
    // A missing file is created with the text alone.
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\new.orv", " \r\n", false), 3);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "new.orv"), " \r\n");
    // Replace cuts what was there.
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", "C2\r\n", true), 4);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "C2\r\n");
    // Neither opened nor created: nothing written, nothing said.
    con.output.clear();
    EXPECT_EQ(write_text_file('C', " :\\nodir\\x.cfg", "x", true), 0);
    EXPECT_EQ(con.output, "");
}

TEST_F(Files, AskForDisketteWaitsForTheProbeFile)
{
    fs::path system = base / "system";
    write_file(system / "orvan.dir" / "orvan.ov2", "");
    // Without always-ask and the diskette in place: nothing shown.
    insert(system);
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", false), 0);
    EXPECT_EQ(con.output, "");
    // Always-ask: shown once even so.
    con.type(" ");
    // The waiting key answers the one message; after it the probe file is found and the wait is
    // over.
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", true), 0);
    EXPECT_EQ(con.output, "\a\nPlease insert it\nStrike any key \n");
    // A wrong diskette brings the message again, until the right one is in.
    con.output.clear();
    insert(base / "wrong");
    con.type(" ");
    // The second key carries the change of diskette with it. The first key leaves the wrong one
    // in, so the probe fails once more and the message is shown exactly twice.
    con.then([&] { insert(system); }, " ");
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", false), 0);
    EXPECT_EQ(con.output, "\a\nPlease insert it\nStrike any key \n\a\nPlease insert it\nStrike any key \n");
    // The input ends: so does the wait.
    insert(base / "wrong");
    // No key is queued any more. The end of input has to be passed on as a result, because the
    // probe file will never appear and the loop would otherwise have no way out.
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", false), INPUT_ENDED);
}

TEST_F(Files, LoadAndSaveCarryWholeFilesUpToTheCapacity)
{
    std::string msg(20000, 'm');
    // A Ctrl-Z in the middle must count as an ordinary byte; a text-style read would stop after
    // 100 of the 20000.
    msg[100] = 26;
    write_file(drive_a / "orvan.msg", msg);
    carry_buffer b;
    EXPECT_EQ(load_file("a:\\orvan.msg", b, CARRY_CAPACITY), 20000);
    EXPECT_EQ(save_file("c:\\orvan.msg", b, 20000), 0);
    EXPECT_EQ(read_file(drive_c / "orvan.msg"), msg);
    // The capacity is inclusive: 20000 bytes fit into 20000, and a limit one lower refuses the
    // file and leaves the buffer empty.
    EXPECT_EQ(load_file("a:\\orvan.msg", b, 20000), 20000);
    // A file longer than the capacity is not carried at all: never a part of it.
    EXPECT_EQ(load_file("a:\\orvan.msg", b, 19999), -1);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(load_file("a:\\missing", b, CARRY_CAPACITY), -1);
    // Neither the missing file nor the one that was too long is announced; the caller learns of
    // both only through -1.
    EXPECT_EQ(con.output, "");
}

TEST_F(Files, AFileThatCannotBeMadeIsPassedOverAndAFailedWriteIsReported)
{
    carry_buffer b(5000, 'r');
    // Neither opened nor created: nothing said, nothing failed.
    EXPECT_EQ(save_file("c:\\nodir\\drwr1.rep", b, 5000), -1);
    EXPECT_EQ(write_text_file('C', " :\\nodir\\orvan.cfg", "C2\r\n", true), 0);
    EXPECT_EQ(write_text_file('C', " :\\nodir\\default.orv", " \r\n", false), 0);
    EXPECT_EQ(con.output, "");
    EXPECT_FALSE(file_ops().failure_told);

    // Once bytes go to the disk a failure is told, and the file stays as it was.
    write_file(drive_c / "drwr1.rep", "old report");
    write_file(drive_c / "orvan.dir" / "orvan.cfg", "G2\r\n");
    write_file(drive_c / "orvan.dir" / "default.orv", "old\r\n");
    dos_layer->forget();
    // Two bytes are less than the 5000 of the report and the 4 of "C2\r\n", so both replacements
    // start and then run out of space.
    dos_layer->write_budget = 2;
    EXPECT_EQ(save_file("c:\\drwr1.rep", b, 5000), -1);
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\orvan.cfg", "C2\r\n", true), 0);
    dos_layer->write_budget = 0;
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 0);
    // The path is reported as the caller built it: a small c: from the literal given to save_file,
    // a capital C: where the drive letter was put into a template.
    EXPECT_EQ(con.output, "error on file: c:\\drwr1.rep\n"
                          "error on file: C:\\orvan.dir\\orvan.cfg\n"
                          "error on file: C:\\orvan.dir\\default.orv\n");
    EXPECT_TRUE(file_ops().failure_told);
    EXPECT_EQ(read_file(drive_c / "drwr1.rep"), "old report");
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.cfg"), "G2\r\n");
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "old\r\n");
}

// How often each watched directory is opened to be read.
class directory_reads {
public:
    // Non-blocking mode lets take() stop when the queue is empty instead of waiting for another
    // event. Directories are counted from here on, so an object made after the test files are
    // written does not see that preparation.
    explicit directory_reads(std::initializer_list<fs::path> dirs) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch number returned for a directory is the key under which later events are traced
        // back to its path.
        for (const fs::path& d : dirs)
            names_[::inotify_add_watch(fd_, d.c_str(), IN_OPEN)] = d.string();
    }
    ~directory_reads() { ::close(fd_); }
    // The reads of every directory since the last call.
    std::map<std::string, int> take()
    {
        // Every watched directory starts at 0, so one that was not read appears in the result and
        // makes a comparison with the expected map fail.
        std::map<std::string, int> counts;
        for (const auto& [wd, name] : names_)
            counts[name] = 0;
        // The buffer is read as inotify_event records through a cast, which needs their alignment.
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // An event without a name concerns the watched directory itself. Opening
                // a:\orvan.dir also raises an event on the watched root, but with the name
                // "orvan.dir" attached; counting that would credit the root with a read it did not
                // have.
                if ((e->mask & IN_OPEN) && (e->mask & IN_ISDIR) && e->len == 0)
                    ++counts[names_[e->wd]];
                // Records vary in length: the fixed header is followed by len bytes of name, so
                // the step has to include both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return counts;
    }

private:
    int fd_;
    std::map<int, std::string> names_;
};

TEST_F(Files, ACopyReadsEachDirectoryOnceHoweverManyFilesMatch)
{
    fs::path from = drive_a / "orvan.dir";
    fs::path to = drive_c / "orvan.dir";
    for (int i = 0; i < 150; ++i)
        write_file(from / ("O" + std::to_string(1000 + i) + ".DAT"), std::to_string(i));
    fs::create_directories(to);
    // The watches are set after the 150 sources and the target directory exist, so the counts
    // cover the copy alone.
    directory_reads reads({from, to});
    EXPECT_EQ(copy_files("a:\\orvan.dir\\o*.*", 'C', " :\\orvan.dir"), 150);
    EXPECT_NE(con.output.find("\n     150 File(s) copied\n"), std::string::npos);
    // One read per side for 150 files: names and targets are looked up in a remembered listing,
    // which has to be kept up to date as files are added.
    EXPECT_EQ(reads.take(), (std::map<std::string, int>{{from.string(), 1}, {to.string(), 1}}));
    EXPECT_EQ(read_file(to / "O1149.DAT"), "149");
}

TEST_F(Files, DirectoriesAreReadAgainOnlyAfterAKey)
{
    // These names satisfy the patterns of copy_startup_diskette, and hdsetup.bat is for the
    // separate copy after it, so each of the six copies has something to do.
    for (const char* n : {"orvan.exe", "orvan.ovl", "usxlat.exe", "runpdef.bat", "pdefedit.exe", "hdsetup.bat"})
        write_file(drive_a / "orvan.dir" / n, n);
    write_file(drive_a / "orvan.bat", "bat");
    fs::create_directories(drive_c / "orvan.dir");
    directory_reads reads({drive_a, drive_a / "orvan.dir", drive_c, drive_c / "orvan.dir"});
    const std::map<std::string, int> once = {{drive_a.string(), 1},
                                             {(drive_a / "orvan.dir").string(), 1},
                                             {drive_c.string(), 1},
                                             {(drive_c / "orvan.dir").string(), 1}};
    copy_startup_diskette('C');
    copy_files("a:\\orvan.dir\\hdsetup.bat", 'C', " :\\orvan.dir");
    // Six copies share one read of each directory. take() also empties the queue, so the next
    // comparison starts from zero.
    EXPECT_EQ(reads.take(), once);
    // A key is where a diskette may have changed: then every directory is read anew, once.
    con.type(" ");
    // The pause is what discards the remembered listings. Code that waits for a diskette by other
    // means would go on seeing the previous one.
    ASSERT_EQ(pause_message("Please insert it"), 0);
    copy_startup_diskette('C');
    EXPECT_EQ(reads.take(), once);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "hdsetup.bat"), "hdsetup.bat");
}

TEST_F(Files, ASignalDuringACopyLeavesTheOldFileAndNoPartOfTheNew)
{
    const fs::path target = drive_c / "orvan.dir" / "orvan.ovl";
    write_file(drive_a / "orvan.dir" / "orvan.ovl", std::string(3 * COPY_BLOCK, 'n'));
    child_options o;
    o.io = child_options::streams::pipes;
    o.no_core = true;  // SIGQUIT
    // The first four signals can be caught, which gives the run a chance to remove its temporary
    // file; SIGKILL cannot, and is the case that leaves one behind.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        write_file(target, "old overlay");
        pty_process run(
            [&] {
                // The child has none of this process's descriptors: what the drives held open goes.
                dos_layer->forget();
                // The handlers must be in place before the copy begins, as the signal is raised
                // from inside it.
                console_catch_signals();
                // Raising the signal just before a write strikes when the temporary file is there
                // but the new overlay is not complete.
                dos_layer->before_write = [sig] { ::raise(sig); };
                copy_files("a:\\orvan.dir\\orvan.ovl", 'C', " :\\orvan.dir");
            },
            o);
        ASSERT_TRUE(run.running_ok());
        // Every signal ends the run by itself, a hangup too.
        EXPECT_EQ(run.wait_for_exit(), 128 + sig);
        EXPECT_EQ(run.end_signal(), sig);
        EXPECT_EQ(read_file(target), "old overlay");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            if (e.path().filename().string().rfind(PARTIAL_PREFIX, 0) == 0)
                left.push_back(e.path().filename().string());
        // Only a kill leaves its temporary behind, and the next look at the directory removes it.
        EXPECT_EQ(left.size(), sig == SIGKILL ? 1u : 0u);
        // Forgetting the listing forces the attribute query below to read the directory again, and
        // that reading clears away the leftover. The query also confirms that the old file is
        // still visible.
        dos_layer->forget();
        EXPECT_EQ(dos_layer->get_attributes("c:\\orvan.dir\\orvan.ovl"), DOS_ATTR_ARCHIVE);
        for (const std::string& name : left)
            EXPECT_FALSE(fs::exists(target.parent_path() / name)) << name;
    }
}

// Where a run's console loses its output: its reader goes before the copy begins, or while the
// bytes of the first file move.
enum class reader_goes { before_the_copy, during_the_bytes };

// Copies `pattern` into C:\orvan.dir in a child whose console (a pipe) loses its reader `when`,
// and ends the child as install_main ends such a run (status 1); 4 when bytes moved though the
// output was lost before the copy began.
std::unique_ptr<pty_process> copy_losing_output(fake_dos& dos_layer, const std::string& pattern, reader_goes when)
{
    child_options o;
    o.io = child_options::streams::pipes;
    return std::make_unique<pty_process>(
        [&dos_layer, pattern, when] {
            dos_layer.forget();  // the child has none of this process's descriptors
            console_catch_signals();
            // Both ends of this pipe belong to the child, so it can take away its own reader at a
            // chosen moment. The pipes of the process wrapper stay open and carry the final
            // message.
            int out[2];
            if (::pipe(out) != 0)
                ::_exit(2);
            posix_console gone(-1, out[1]);
            installer_use(&dos_layer, &gone);
            // The hook calls this before every write, so the descriptor is set to -1 after the
            // first close and later calls do nothing.
            auto reader_leaves = [&out] {
                if (out[0] >= 0)
                    ::close(out[0]);
                out[0] = -1;
            };
            if (when == reader_goes::before_the_copy)
                reader_leaves();
            // The next line shown meets the closed pipe.
            int writes = 0;
            // Closing the reader alone goes unnoticed until something is written. The newline sent
            // here makes the console record the loss while the first file's bytes are still
            // moving.
            dos_layer.before_write = [&] {
                ++writes;
                reader_leaves();
                gone.write("\n", 1);
            };
            copy_files(pattern, 'C', " :\\orvan.dir");
            // The exit statuses keep the outcomes apart: 2 when no pipe could be made, 3 when the
            // console never noticed the loss, 4 when bytes moved after an earlier loss, otherwise
            // what install_output_lost returns.
            if (when == reader_goes::before_the_copy && writes > 0)
                ::_exit(4);  // bytes moved after the output was lost
            ::_exit(gone.output_lost() != 0 ? install_output_lost(gone.output_lost()) : 3);
        },
        o);
}

TEST_F(Files, OutputLostDuringACopyLeavesTheOldFileAndNoPartOfTheNew)
{
    const fs::path target = drive_c / "orvan.dir" / "orvan.ovl";
    write_file(drive_a / "orvan.dir" / "orvan.ovl", std::string(3 * COPY_BLOCK, 'n'));
    write_file(target, "old overlay");
    const auto run = copy_losing_output(*dos_layer, "a:\\orvan.dir\\orvan.ovl", reader_goes::during_the_bytes);
    ASSERT_TRUE(run->running_ok());
    EXPECT_EQ(run->wait_for_exit(), 1);
    EXPECT_NE(run->output().find("the output cannot be written"), std::string::npos) << run->output();
    EXPECT_EQ(read_file(target), "old overlay");
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        EXPECT_NE(e.path().filename().string().rfind(PARTIAL_PREFIX, 0), 0u) << e.path();
}

// The run ends where the output was lost: no file of the copy is stored after that, whichever
// came first, and the run's last words say why.
TEST_F(Files, OutputLostStopsTheCopyAtTheFileItWasLostAt)
{
    for (reader_goes when : {reader_goes::before_the_copy, reader_goes::during_the_bytes}) {
        SCOPED_TRACE(when == reader_goes::before_the_copy ? "before the copy" : "during the bytes");
        // The directory is rebuilt for each case, so that a file stored in the first cannot be
        // mistaken for one from the second.
        fs::remove_all(drive_c / "orvan.dir");
        write_file(drive_c / "orvan.dir" / "orvan.ovl", "old overlay");
        for (const char* name : {"orvan.ovl", "orvan.ov1", "orvan.ov2"})
            write_file(drive_a / "orvan.dir" / name, std::string(COPY_BLOCK + 1, 'n'));
        const auto run = copy_losing_output(*dos_layer, "a:\\orvan.dir\\orvan.*", when);
        ASSERT_TRUE(run->running_ok());
        EXPECT_EQ(run->wait_for_exit(), 1);
        // The text must match completely: the copy's own lines went to the broken pipe, and the
        // closing message appears once.
        EXPECT_EQ(run->output(), "install: the output cannot be written (Broken pipe); the run ends here\n");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(drive_c / "orvan.dir"))
            names.push_back(e.path().filename().string());
        // One name is left whichever source came first in directory order: no new file was stored,
        // and no temporary remains.
        EXPECT_EQ(names, std::vector<std::string>{"orvan.ovl"});
        EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.ovl"), "old overlay");
    }
}

TEST_F(Files, AnAppendThatAnotherRunHoldsOffTooLongIsReported)
{
    write_file(drive_c / "orvan.dir" / "default.orv", "old\r\n");
    const int other_run = ::open((drive_c / "orvan.dir").c_str(), O_RDONLY | O_DIRECTORY);
    // The lock is taken on the directory, not on default.orv, since that is where appending runs
    // exclude each other. It belongs to this separate open, so it holds off even an append from
    // the same process.
    ASSERT_EQ(::flock(other_run, LOCK_EX), 0);
    // The wait is limited: the append gives up with 0 bytes, is reported like a failed write, and
    // leaves the old line alone.
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 0);  // waits a while
    ::close(other_run);
    EXPECT_EQ(con.output, "error on file: C:\\orvan.dir\\default.orv\n");
    EXPECT_TRUE(file_ops().failure_told);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "old\r\n");
}

TEST_F(Files, AppendsOfTwoRunsAtOnceAreAllKept)
{
    fs::create_directories(drive_c / "orvan.dir");
    constexpr int APPENDS = 100;
    auto appends = [this] {
        drive_map m;
        // Drives are indexed from A as 0, so 2 is C. Both children map it to the same host
        // directory but have a DOS layer of their own, and so share nothing except the disk.
        m.root[2] = drive_c.string();
        posix_dos other(m);
        fake_console quiet;
        installer_use(&other, &quiet);
        for (int i = 0; i < APPENDS; ++i)
            write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false);
        ::_exit(file_ops().failure_told ? 1 : 0);
    };
    child_options o;
    o.io = child_options::streams::pipes;
    pty_process first(appends, o);
    pty_process second(appends, o);
    for (pty_process* run : {&first, &second}) {
        ASSERT_TRUE(run->running_ok());
        EXPECT_EQ(run->wait_for_exit(30000), 0);
    }
    std::string all;
    for (int i = 0; i < 2 * APPENDS; ++i)
        all += " \r\n";
    // 200 appends of 3 bytes make 600. Two runs that took the same end of file would overwrite
    // each other and leave fewer, which the size shows at a glance before the full comparison.
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv").size(), all.size());
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), all);
}

}  // namespace
