// The system checks: free space at its 64-bit boundary, the open files counted up to fourteen,
// CONFIG.SYS made, extended or left alone, and the DOS Diskette asked for until it is in.
#include "installer/dialogue.h"
#include "installer/install.h"
#include "installer/testing/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace e2e;

namespace {

class SystemChecks : public installer_test {
protected:
    // An installation onto the hard disk C with fewer files left to open than the product needs,
    // so that the CONFIG.SYS step has its line to add.
    void onto_hard_disk_short_of_handles()
    {
        // One below the 14 handles at which the count stops, so the step does not return early.
        dos_layer->nul_limit = 13;
        install_state.target_drive = 'C';
        install_state.has_hard_disk = true;
    }

    // Draws on the same console and puts its text back, because the caller compares con.output in
    // the same expression.
    std::string screen(screen_id s)
    {
        std::string saved = con.output;
        con.output.clear();
        show_screen(s);
        std::string out = con.output;
        con.output = saved;
        return out;
    }
};

TEST_F(SystemChecks, FreeSpaceIsComparedIn64BitsAtTheBoundary)
{
    struct space_case {
        std::uint64_t clusters, sectors, bytes;
        int passes;
    };
    // The need is 1200000 bytes. In the last case 292 x 4096 is 1196032, so a product cut to 32
    // bits would fall short of it although the disk has room.
    const space_case cases[] = {
        // clang-format off
        {1172, 2, 512, 1},          // 1200128 bytes
        {1171, 2, 512, 0},          // 1199104 bytes
        {1200000, 1, 1, 1},
        {1199999, 1, 1, 0},
        {1048576, 1, 4096, 1},      // 4 GiB: 0 in 32 bits
        {1048576 + 292, 1, 4096, 1}, // 4 GiB and a little: a small number in 32 bits
        // clang-format on
    };
    for (const space_case& c : cases) {
        // DOS counts drives from 1, so C is 3; D would be 4, which has no figures here.
        dos_layer->free_space[3] = dos_disk_free{c.clusters, c.sectors, c.bytes};
        EXPECT_EQ(has_free_space('C', REQUIRED_BYTES), c.passes)
            << c.clusters << " x " << c.sectors << " x " << c.bytes;
    }
    EXPECT_EQ(has_free_space('D', REQUIRED_BYTES), 0);  // the drive cannot report
}

TEST_F(SystemChecks, NoSpaceReport)
{
    EXPECT_EQ(report_no_space(REQUIRED_BYTES), 1);
    EXPECT_EQ(con.output, "\a***** ERROR ***** Insufficient disk space to install ORVANTINE\n"
                          "       ORVANTINE requires 1200000 bytes free\n" +
                              screen(SCREEN_RESTART));
}

TEST_F(SystemChecks, FreeHandlesAreCountedUpToFourteenAndClosedAgain)
{
    const std::pair<int, int> cases[] = {{100, 14}, {14, 14}, {13, 13}, {0, 0}};
    for (const auto& [limit, count] : cases) {
        dos_layer->nul_limit = limit;
        EXPECT_EQ(count_free_handles(), count);
        EXPECT_EQ(count_free_handles(), count);  // every handle was given back
    }
}

TEST_F(SystemChecks, EnoughHandlesLeaveConfigSysAlone)
{
    install_state.target_drive = 'C';
    install_state.has_hard_disk = true;
    EXPECT_EQ(config_sys_step(), RUN_ON);
    EXPECT_EQ(con.output, "");
    EXPECT_FALSE(fs::exists(drive_c / "config.sys"));
}

TEST_F(SystemChecks, HardDiskGetsANewConfigSysOf22Bytes)
{
    onto_hard_disk_short_of_handles();
    write_file(drive_c / "COMMAND.COM", "dos");
    EXPECT_EQ(config_sys_step(), RUN_ON);
    EXPECT_EQ(read_file(drive_c / "config.sys"), "FILES=20\r\nBUFFERS=20\r\n");
    EXPECT_EQ(con.output, screen(SCREEN_REBOOT));
}

TEST_F(SystemChecks, AnExistingConfigSysGetsTheLineAtItsVeryEnd)
{
    onto_hard_disk_short_of_handles();
    write_file(drive_c / "command.com", "dos");
    // These are 10 + 11 + 1 bytes; the new line must land after the last one, 0x1A, as the step
    // seeks to the physical end.
    const std::string old("FILES=10\r\nBUFFERS=5\r\n\x1a", 22);
    write_file(drive_c / "CONFIG.SYS", old);
    EXPECT_EQ(config_sys_step(), RUN_ON);
    EXPECT_EQ(read_file(drive_c / "CONFIG.SYS"), old + "FILES=20\r\n");
}

TEST_F(SystemChecks, AConfigSysThatCannotTakeTheLineStaysAsItWas)
{
    onto_hard_disk_short_of_handles();
    write_file(drive_c / "command.com", "dos");
    const std::string old("DEVICE=ANSI.SYS\r\n", 17);
    write_file(drive_c / "CONFIG.SYS", old);
    // The disk is full; then another run holds the root while this one would append.
    dos_layer->write_budget = 0;
    EXPECT_EQ(config_sys_step(), RUN_ON);
    dos_layer->write_budget = -1;
    const int other_run = ::open(drive_c.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other_run, LOCK_EX), 0);
    dos_layer->forget();
    EXPECT_EQ(config_sys_step(), RUN_ON);
    ::close(other_run);
    EXPECT_EQ(read_file(drive_c / "CONFIG.SYS"), old);
    const std::string error = "error on file: C:\\config.sys\n";
    EXPECT_EQ(con.output, error + screen(SCREEN_REBOOT) + error + screen(SCREEN_REBOOT));
    EXPECT_TRUE(file_ops().failure_told);
}

TEST_F(SystemChecks, NoDosOnTheHardDiskEndsTheRun)
{
    onto_hard_disk_short_of_handles();
    con.type(" ");
    EXPECT_EQ(config_sys_step(), 1);
    // The prompt is centred under its message: (63 - 15) / 2 gives 24 blanks.
    EXPECT_EQ(con.output, "\a\nDOS files cannot be found, please install DOS on your hard disk\n" +
                              std::string(24, ' ') + "Strike any key \n");
    EXPECT_FALSE(fs::exists(drive_c / "config.sys"));
}

TEST_F(SystemChecks, FloppiesAskForTheDosDisketteUntilItIsIn)
{
    dos_layer->nul_limit = 13;
    install_state.target_drive = 'A';
    install_state.on_floppies = true;
    fs::path dos_disk = base / "dos";
    write_file(dos_disk / "COMMAND.COM", "dos");
    const std::string ask = "\a\nPlease insert your DOS Diskette in drive A\n             Strike any key \n";
    const std::string wrong =
        "\a\nDOS diskette not inserted, please insert DOS diskette\n                   Strike any key \n";
    // Each round of the loop takes two keys while COMMAND.COM is missing, one for the request and
    // one for the refusal.
    con.type(" ");                             // still the File Cabinet Diskette
    con.type(" ");                             // "not inserted"
    con.then([&] { insert(dos_disk); }, " ");  // now the DOS diskette
    EXPECT_EQ(config_sys_step(), RUN_ON);
    EXPECT_EQ(read_file(dos_disk / "config.sys"), "FILES=20\r\n");
    EXPECT_EQ(con.output, ask + wrong + ask + screen(SCREEN_REBOOT));
}

TEST_F(SystemChecks, TheDosDisketteRequestEndsWithTheInput)
{
    dos_layer->nul_limit = 13;
    install_state.target_drive = 'A';
    install_state.on_floppies = true;
    // The one key answers the request; the input then ends at the message that the diskette is not
    // inserted, which returns 1.
    con.type(" ");
    EXPECT_EQ(config_sys_step(), 1);
    EXPECT_NE(con.output.find("***** ERROR *****"), std::string::npos);
}

}  // namespace
