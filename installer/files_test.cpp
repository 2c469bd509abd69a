#include "installer/dialogue.h"
#include "installer/files.h"
#include "installer/test_support.h"

#include <cctype>

using namespace e2e;

namespace {

class Files : public installer_test {};

TEST_F(Files, DrivePathPutsTheLetterInPlaceOfTheBlank)
{
    EXPECT_EQ(drive_path('C', " :\\orvan.dir"), "C:\\orvan.dir");
    EXPECT_EQ(drive_path('A', " :\\orvan.dir\\orvan.prt"), "A:\\orvan.dir\\orvan.prt");
}

TEST_F(Files, APatternThatMatchesNothingReportsZero)
{
    EXPECT_EQ(copy_files("a:\\orvan.dir\\*.prt", 'C', " :\\orvan.dir"), 0);
    EXPECT_EQ(con.output, "\n     0 File(s) copied\n");
}

TEST_F(Files, IntoADirectoryEveryFileKeepsItsOwnName)
{
    write_file(drive_a / "orvan.dir" / "Orvan.Exe", "exe");
    write_file(drive_a / "orvan.dir" / "orvan.ovl", "ovl");
    fs::create_directories(drive_c / "ORVAN.DIR");
    EXPECT_EQ(copy_files("a:\\orvan.dir\\orvan.*", 'C', " :\\orvan.dir"), 2);
    EXPECT_EQ(read_file(drive_c / "ORVAN.DIR" / "Orvan.Exe"), "exe");
    EXPECT_EQ(read_file(drive_c / "ORVAN.DIR" / "orvan.ovl"), "ovl");
    // The names as the system reports them, in directory order, then the count.
    std::string out = con.output;
    EXPECT_TRUE(out.ends_with("\n     2 File(s) copied\n")) << out;
    EXPECT_NE(out.find("\nORVAN.EXE"), std::string::npos);
    EXPECT_NE(out.find("\nORVAN.OVL"), std::string::npos);
    EXPECT_EQ(out.size(), std::string("\nORVAN.EXE\nORVAN.OVL\n     2 File(s) copied\n").size());
}

TEST_F(Files, OntoOneFileTheLastMatchRemains)
{
    fs::path d = drive_a / "orvan.dir";
    for (const char* n : {"ep1.prt", "ep2.prt", "ep3.prt"})
        write_file(d / n, n);
    fs::create_directories(drive_c / "orvan.dir");
    EXPECT_EQ(copy_files("a:\\orvan.dir\\EP*.PRT", 'C', " :\\orvan.dir\\orvan.prt"), 3);
    // The last in directory order, the name the listing showed last, holds its own bytes.
    std::string out = con.output;
    std::string last_name = out.substr(out.rfind("\nEP") + 1, 7);
    for (char& c : last_name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "orvan.prt"), last_name);
    EXPECT_NE(out.find("\n     3 File(s) copied\n"), std::string::npos);
}

TEST_F(Files, BlockBoundariesAndEmptyFilesCopyExactly)
{
    std::string block(COPY_BLOCK, 'x');
    block[0] = 26;                      // no text translation of any kind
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
    dos_layer->unreadable.insert("A:\\B.TXT");
    EXPECT_EQ(copy_files("a:\\*.txt", 'C', " :\\"), 3);
    EXPECT_NE(con.output.find("open error on file: a:\\B.TXT\n"), std::string::npos);
    EXPECT_EQ(con.output.find("\nB.TXT"), std::string::npos);
    EXPECT_NE(con.output.find("\n     2 File(s) copied\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(drive_c / "b.txt"));
}

TEST_F(Files, ATargetThatCannotBeCreatedIsReportedAfterTheName)
{
    write_file(drive_a / "a.txt", "a");
    EXPECT_EQ(copy_files("a:\\a.txt", 'C', " :\\nodir\\a.txt"), 1);
    EXPECT_EQ(con.output, "\nA.TXTerror on file: C:\\nodir\\a.txt\n\n     0 File(s) copied\n");
}

TEST_F(Files, AFullDiskIsReportedAndLeavesNoPartialFile)
{
    write_file(drive_a / "big.bin", std::string(100000, 'b'));
    write_file(drive_a / "small.bin", "s");
    dos_layer->write_budget = 40000;
    EXPECT_EQ(copy_files("a:\\big.bin", 'C', " :\\"), 1);
    EXPECT_EQ(con.output, "\nBIG.BINerror on file: C:\\big.bin\n\n     0 File(s) copied\n");
    EXPECT_FALSE(fs::exists(drive_c / "big.bin"));
    con.output.clear();
    dos_layer->write_budget = 10;
    EXPECT_EQ(copy_files("a:\\small.bin", 'C', " :\\"), 1);
    EXPECT_EQ(con.output, "\nSMALL.BIN\n     1 File(s) copied\n");
}

TEST_F(Files, ACopyOntoItsOwnSourceLeavesItWhole)
{
    write_file(drive_a / "orvan.dir" / "ORVAN.PRT", "definition");
    write_file(drive_a / "orvan.dir" / "epson.prt", "epson");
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
    EXPECT_EQ(list_names("a:\\*.txt"), 245);
    write_file(drive_a / "F9999999.TXT", "");
    EXPECT_EQ(list_names("a:\\*.txt"), -1);
    EXPECT_EQ(file_ops().table[0], nullptr);
    con.output.clear();
    EXPECT_EQ(copy_files("a:\\*.txt", 'C', " :\\"), 0);
    EXPECT_EQ(con.output, "\n     0 File(s) copied\n");
}

TEST_F(Files, MakeDirectoryAndPathExists)
{
    EXPECT_EQ(path_exists('C', " :\\orvan.dir"), 0);
    EXPECT_EQ(make_directory('C', " :\\orvan.dir"), 0);
    EXPECT_TRUE(fs::is_directory(drive_c / "orvan.dir"));
    EXPECT_EQ(make_directory('C', " :\\ORVAN.DIR"), 0); // exists already: nothing done
    EXPECT_EQ(path_exists('C', " :\\ORVAN.DIR"), 1);
    write_file(drive_c / "orvan.spl", "a plain file");
    EXPECT_NE(make_directory('C', " :\\orvan.spl"), 0);
    EXPECT_EQ(path_exists('C', " :\\orvan.spl"), 1);
}

TEST_F(Files, WriteTextFileWritesOverAFinalCtrlZAndAppendsOtherwise)
{
    write_file(drive_c / "orvan.dir" / "default.orv", std::string("line\r\n\x1a", 7));
    EXPECT_EQ(write_text_file('C', " :\\orvan.dir\\default.orv", " \r\n", false), 3);
    EXPECT_EQ(read_file(drive_c / "orvan.dir" / "default.orv"), "line\r\n \r\n");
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
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", true), 0);
    EXPECT_EQ(con.output, "\a\nPlease insert it\nStrike any key \n");
    // A wrong diskette brings the message again, until the right one is in.
    con.output.clear();
    insert(base / "wrong");
    con.type(" ");
    con.then([&] { insert(system); }, " ");
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", false), 0);
    EXPECT_EQ(con.output, "\a\nPlease insert it\nStrike any key \n\a\nPlease insert it\nStrike any key \n");
    // The input ends: so does the wait.
    insert(base / "wrong");
    EXPECT_EQ(ask_for_diskette("Please insert it", "a:\\orvan.dir\\orvan.ov2", false), INPUT_ENDED);
}

TEST_F(Files, LoadAndSaveCarryWholeFiles)
{
    std::string msg(20000, 'm');
    msg[100] = 26;
    write_file(drive_a / "orvan.msg", msg);
    carry_buffer b;
    EXPECT_EQ(load_file("a:\\orvan.msg", b), 20000);
    EXPECT_EQ(save_file("c:\\orvan.msg", b, 20000), 0);
    EXPECT_EQ(read_file(drive_c / "orvan.msg"), msg);
    EXPECT_EQ(load_file("a:\\missing", b), -1);
    EXPECT_EQ(con.output, "");
}

TEST_F(Files, AFailedSaveIsReportedAndLeavesNoPartialFile)
{
    carry_buffer b(5000, 'r');
    EXPECT_EQ(save_file("c:\\nodir\\drwr1.rep", b, 5000), -1);
    EXPECT_EQ(con.output, "error on file: c:\\nodir\\drwr1.rep\n");
    con.output.clear();
    dos_layer->write_budget = 1000;
    EXPECT_EQ(save_file("c:\\drwr1.rep", b, 5000), -1);
    EXPECT_EQ(con.output, "error on file: c:\\drwr1.rep\n");
    EXPECT_FALSE(fs::exists(drive_c / "drwr1.rep"));
}

} // namespace
