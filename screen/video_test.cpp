// Video on the headless platform: adapter kinds, transfers kept on the screen, the cursor and the
// bell, and the terminal error that ends the run with the terminal given back first.
#include <cstdio>

#include "screen/testing/test_support.h"

namespace {

using Video = screen_test;

// One machine setup and what it must lead to. With mono_colours set, each row of the colour table
// must equal MONO_COLOUR_ROW; otherwise the table must still hold its starting values.
struct adapter_case {
    std::uint16_t equipment;
    std::uint8_t ega_byte;
    int kind;
    int io_mode;
    bool mono_colours;
};

TEST_F(Video, AdapterKindFixesAccessSettingsAndColours)
{
    // Only bits 5-4 of the equipment word choose the kind: 0xFFEF leaves 10 there, a colour
    // adapter, and 0xFFCF leaves 00, which hands the choice to bit 0 of the EGA byte. 0xFE has
    // that bit clear despite all the others being set.
    const adapter_case cases[] = {
        {0x0030, 0x00, ADAPTER_MONO, SCREEN_IO_DIRECT, true},
        {0x0010, 0x00, ADAPTER_COLOUR, SCREEN_IO_SYNC, false},
        {0x0020, 0x01, ADAPTER_COLOUR, SCREEN_IO_SYNC, false},
        {0xFFEF, 0x00, ADAPTER_COLOUR, SCREEN_IO_SYNC, false},  // other bits ignored
        {0x0000, 0x00, ADAPTER_EGA_BIT0_CLEAR, SCREEN_IO_DIRECT, true},
        {0x0000, 0xFE, ADAPTER_EGA_BIT0_CLEAR, SCREEN_IO_DIRECT, true},
        {0xFFCF, 0x01, ADAPTER_EGA_BIT0_SET, SCREEN_IO_DIRECT, false},
    };
    for (const adapter_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "equipment " << std::hex << c.equipment << " ega " << int(c.ega_byte));
        // video_apply overwrites the colour table for mono kinds but never puts the colours back,
        // so a colour case that follows a mono one needs a fresh state.
        screen_state_reset();
        hp.set_equipment_word(c.equipment);
        hp.set_ega_control_byte(c.ega_byte);
        ASSERT_EQ(video_detect(), c.kind);
        video_apply(c.kind);
        EXPECT_EQ(g_screen.screen_io_mode, c.io_mode);
        for (int row = 0; row < COLOUR_ROWS; ++row)
            for (int slot = 0; slot < COLOUR_SLOTS; ++slot)
                EXPECT_EQ(g_screen.window_colour_table[row][slot],
                          c.mono_colours ? MONO_COLOUR_ROW[slot] : START_COLOUR_TABLE[row][slot]);
    }
}

TEST_F(Video, ScreenTransferMovesRunsAcrossRows)
{
    for (int mode : {SCREEN_IO_DIRECT, SCREEN_IO_SYNC}) {
        SCOPED_TRACE(mode);
        g_screen.screen_io_mode = mode;
        const cell out[4] = {make_cell('W', 0x1F), make_cell('X', 0x70), make_cell('Y', 0x07), make_cell('Z', 0x8F)};
        // Two cells fit on row 3 from column 78; the run then goes on at column 0 of row 4, since
        // the screen is treated as one line of cells.
        screen_write(3, 78, out, 4);
        EXPECT_EQ(hp.text_at(3, 78, 2), "WX");
        EXPECT_EQ(hp.text_at(4, 0, 2), "YZ");
        EXPECT_EQ(hp.attr_at(4, 1), 0x8F);
        cell in[4] = {};
        screen_read(3, 78, in, 4);
        EXPECT_TRUE(std::equal(in, in + 4, out));
    }
}

TEST_F(Video, CountZeroMovesNothing)
{
    const auto before = screen_cells();
    cell c = make_cell('Q', 0x4E);
    // A count of zero is turned down before the platform is called, so neither the screen nor c
    // may change.
    screen_write(0, 0, &c, 0);
    screen_read(0, 0, &c, 0);
    EXPECT_EQ(screen_cells(), before);
    EXPECT_EQ(c, make_cell('Q', 0x4E));
}

// A run past the end of the screen, or a position off it, must not reach outside the 2000
// cells (the address sanitizer watches the headless array).
TEST_F(Video, RunsAreKeptOnTheScreen)
{
    cell row[10];
    std::fill_n(row, 10, make_cell('#', 0x0F));
    // Cell (24, 75) is number 24 * 80 + 75 = 1995, so 2000 - 1995 = 5 of the ten cells are written
    // and the rest are dropped.
    screen_write(24, 75, row, 10);
    EXPECT_EQ(hp.text_at(24, 70, 10), "     #####");
    EXPECT_EQ(hp.cells_written(), 5);
    // A start off the screen is refused outright, not clipped, so the count of written cells stays
    // at 5.
    screen_write(25, 0, row, 1);
    screen_write(-1, 0, row, 1);
    screen_write(0, 80, row, 1);
    EXPECT_EQ(hp.cells_written(), 5);

    cell in[10];
    std::fill_n(in, 10, make_cell('?', 0));
    // Only two cells remain from column 78: in[1] receives the '#' at (24, 79), and in[2] must
    // keep its filler.
    screen_read(24, 78, in, 10);
    EXPECT_EQ(cell_char(in[1]), '#');
    EXPECT_EQ(cell_char(in[2]), '?');
}

TEST_F(Video, CursorAndBellReachThePlatform)
{
    bios_set_cursor(12, 40);
    EXPECT_EQ(hp.cursor_row(), 12);
    EXPECT_EQ(hp.cursor_col(), 40);
    beep();
    beep();
    EXPECT_EQ(hp.bells(), 2);
}

// Shows the order of the last steps of a run on standard output, where a terminal error's words
// go.
class noisy_platform : public headless_platform {
public:
    void restore() override { std::fputs("[restored]", stdout); }
};

// Prints its argument so that the captured text shows both when the hook ran and that a terminal
// error passes it 0.
void note_hook(int sig) { std::printf("[hook %d]", sig); }

TEST_F(Video, FatalErrorRestoresTheTerminalThenPrintsTheErrorAndEndsWith1)
{
    noisy_platform p;
    // Replaces the fixture's hp, so the restore that shows up in the output is the one from p.
    platform_set(&p);
    screen_set_abort_hook(note_hook);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ending_status([] { fatal_error("Out of memory in getsay()"); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[restored][hook 0]\nTERMINAL ERROR: Out of memory in getsay()\n");
}

TEST_F(Video, InvalidIoModeEndsTheRunFromBothTransfers)
{
    for (bool write : {false, true}) {
        screen_state_reset();
        // 3 is neither of the two valid modes. Both transfers check the mode before the position
        // and count, so a perfectly good one-cell run still ends in the error.
        g_screen.screen_io_mode = 3;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ending_status([write] {
                      cell c = 0;
                      if (write)
                          screen_write(0, 0, &c, 1);
                      else
                          screen_read(0, 0, &c, 1);
                  }),
                  1)
            << write;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTERMINAL ERROR: Invalid Video I/O Mode (VC_VIO)\n")
            << write;
    }
    // hp lives through both rounds of the loop, and each ended run gives the terminal back once.
    EXPECT_EQ(hp.restores(), 2);
}

TEST_F(Video, FatalErrorWorksBeforeAnyPlatformIsSet)
{
    // Undoes what SetUp installed. With no platform there is nothing to restore, yet the message
    // and the status of 1 must still come out.
    platform_set(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ending_status([] { fatal_error("early"); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTERMINAL ERROR: early\n");
}

// Kept outside the test because the hook is a plain function and can't capture a local; the test
// zeroes it first.
int hook_calls = 0;
void counting_hook(int) { ++hook_calls; }

// Needs neither a screen nor window state, so it doesn't use the fixture. The second run must find
// the hook already spent, leaving the count at 1.
TEST(AbortHook, RunsAtMostOnce)
{
    hook_calls = 0;
    screen_set_abort_hook(counting_hook);
    screen_run_abort_hook();
    screen_run_abort_hook();
    EXPECT_EQ(hook_calls, 1);
}

}  // namespace
