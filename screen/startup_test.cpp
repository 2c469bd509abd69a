// video_init and win_shutdown: the screen blanked or kept, the full-screen record, the adapter
// applied, every window closed top first, and a start in a run that has ended.
#include "screen/testing/test_support.h"

namespace {

using Startup = screen_test;

TEST_F(Startup, CleanStartBlanksTheScreen)
{
    draw_backdrop();
    // The cursor is moved away from the origin first, so the 0,0 expected below can only come from
    // the start itself.
    win_set_cursor(9, 9);
    video_init(0);
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        ASSERT_EQ(hp.row_text(r), std::string(80, ' '));
        for (int c = 0; c < SCREEN_COLS; ++c)
            ASSERT_EQ(hp.attr_at(r, c), 0x07);
    }
    EXPECT_EQ(hp.cursor_row(), 0);
    EXPECT_EQ(hp.cursor_col(), 0);
    EXPECT_EQ(g_screen.open_count, 0);
}

TEST_F(Startup, FullScreenRecordIsFilledButNotOpen)
{
    // The class colour is set before the start because video_init copies the class colours into
    // record 0 as it fills it. WHITE + BRIGHT is 7 + 8, the 0x0F expected in attr_get; the other
    // two classes keep their start values, 0x70 and 0x07.
    colour_class_set(CLASS_GET, WHITE + BRIGHT);
    video_init(0);
    const window_record& full = rec(0);
    EXPECT_EQ(full.flags, 0);
    EXPECT_EQ(full.bottom, 24);
    EXPECT_EQ(full.right, 79);
    EXPECT_EQ(full.buf_rows, 25);
    EXPECT_EQ(full.buf_cols, 80);
    EXPECT_EQ(full.attr_text, ATTR_NORMAL);
    EXPECT_EQ(full.attr_border, 0);
    EXPECT_EQ(full.attr_title, 0);
    EXPECT_EQ(full.attr_get, 0x0F);
    EXPECT_EQ(full.attr_get_active, 0x70);
    EXPECT_EQ(full.attr_say, 0x07);
    EXPECT_EQ(g_screen.open_count, 0);
    // Record 0 never gets WIN_OPEN, so closing it is refused.
    EXPECT_EQ(win_close(0), -1);
}

TEST_F(Startup, StartAppliesTheAdapter)
{
    // Both initial video mode bits (5-4) set means the monochrome adapter, so the start must
    // switch to the mono colours.
    hp.set_equipment_word(0x0030);
    video_init(0);
    EXPECT_EQ(g_screen.screen_io_mode, SCREEN_IO_DIRECT);
    EXPECT_EQ(g_screen.window_colour_table[4][1], MONO_COLOUR_ROW[1]);
}

TEST_F(Startup, KeptScreenStaysBehindTheFirstWindow)
{
    draw_backdrop();
    const auto backdrop = screen_cells();
    video_init(1);
    EXPECT_EQ(screen_cells(), backdrop);
    const int w = win_open(5, 5, 15, 50, "KEEP", WIN_SHOWN | WIN_BORDER, 0, 0);
    // The window covers rows 5-15 and columns 5-50, so (4,4) and (16,51) are the cells diagonally
    // just outside its corners. The saved copy is flat, hence row * 80 + col.
    EXPECT_EQ(hp.cell_at(4, 4), backdrop[4 * 80 + 4]);
    EXPECT_EQ(hp.cell_at(16, 51), backdrop[16 * 80 + 51]);
    win_close(w);
    EXPECT_EQ(screen_cells(), backdrop);
}

TEST_F(Startup, ShutdownClosesEveryShownWindowTopFirst)
{
    video_init(0);
    win_set_cursor(2, 2);
    win_put_string("before any window", 0x07);
    const auto before = screen_cells();
    const int low = win_open(3, 3, 15, 60, "LOW", WIN_SHOWN | WIN_BORDER, 0, 0);
    win_put_string("in the low window", 0x07);
    const int high = win_open(8, 20, 20, 70, "HIGH", WIN_SHOWN | WIN_BORDER, 0, 0);
    win_put_string("in the high window", 0x07);
    // Without WIN_SHOWN this window stays off the stack, and win_shutdown closes only what it
    // copies from there.
    const int hidden = win_open(0, 0, 4, 4, nullptr, 0, 0, 0);
    win_select(low);  // low on top now: it closes first
    // Stack positions start at 1, so with two shown windows the top is at 2.
    ASSERT_EQ(g_screen.window_stack[2], low);

    win_shutdown(1);
    EXPECT_EQ(screen_cells(), before);
    EXPECT_EQ(rec(low).flags & WIN_OPEN, 0);
    EXPECT_EQ(rec(high).flags & WIN_OPEN, 0);
    EXPECT_NE(rec(hidden).flags & WIN_OPEN, 0);  // not on the screen: stays open
    EXPECT_EQ(g_screen.stack_count, 0);
    EXPECT_EQ(hp.cursor_row(), 23);
    EXPECT_EQ(hp.cursor_col(), 0);
}

TEST_F(Startup, ShutdownWithoutClosing)
{
    video_init(0);
    // Only the value 1 closes windows; 2 must behave like 0. The pass with 1 opens no window, so
    // the screen can be expected unchanged in all three.
    for (int close_all : {1, 0, 2}) {
        SCOPED_TRACE(close_all);
        const int w = close_all == 1 ? 0 : win_open(3, 3, 10, 30, nullptr, WIN_SHOWN, 0, 0);
        const auto before = screen_cells();
        win_set_cursor(5, 5);
        win_shutdown(close_all);
        EXPECT_EQ(screen_cells(), before);
        EXPECT_EQ(hp.cursor_row(), 23);
        EXPECT_EQ(hp.cursor_col(), 0);
        if (w > 0) {
            EXPECT_NE(rec(w).flags & WIN_OPEN, 0);
            // Closed by hand, as the shutdown left it open and the next pass must start without
            // it.
            win_close(w);
        }
    }
}

// The program's main loop asks video_init whether the run can go on, as every terminal error
// is a value it must come back with.
TEST_F(Startup, AStartInARunThatHasEndedSaysSo)
{
    // The first start succeeds, so the -1 below is due to the recorded ending alone. fatal_error
    // returns normally, and video_init looks for a pending ending only after doing its other work.
    EXPECT_EQ(video_init(0), 0);
    fatal_error("Invalid Video I/O Mode (VC_VIO)");
    EXPECT_EQ(video_init(0), -1);
}

}  // namespace
