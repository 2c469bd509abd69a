// key_get over the headless console: bytes as key values, the wait, the move key dropped, and the
// run's ending from the input or recorded while it waits.
#include <cstdio>

#include "screen/testing/test_support.h"

namespace {

using Keys = screen_test;

struct key_case {
    const char* what;
    std::initializer_list<int> bytes;
    int value;
    int extended;
};

TEST_F(Keys, ConsoleBytesBecomeKeyValues)
{
    const key_case cases[] = {
        // clang-format off
        {"F10", {0, 68}, 0x144, 1},      {"Shift+Tab", {0, 15}, 0x10F, 1},
        {"Enter", {13}, 13, 0},          {"letter a", {'a'}, 0x61, 0},
        {"F1", {0, 59}, KEY_F1, 1},      {"Home", {0, 71}, KEY_HOME, 1},
        {"Del", {0, 83}, KEY_DEL, 1},    {"byte 0xE1", {0xE1}, 0xE1, 0},
        {"Esc", {27}, KEY_ESC, 0},       {"Ctrl-C", {3}, 3, 0},
        // clang-format on
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int b : c.bytes)
            hp.push_byte(b);
        EXPECT_EQ(key_get(), c.value);
        EXPECT_EQ(g_screen.key_extended, c.extended);
    }
    // Shows that each case took exactly its own bytes, two for an extended key and one for the
    // others.
    EXPECT_EQ(hp.bytes_left(), 0u);
}

TEST_F(Keys, WaitsWhileNoKeyIsReady)
{
    hp.push_idle(5);
    hp.push_key('x');
    EXPECT_EQ(key_get(), 'x');
}

TEST_F(Keys, MoveKeyIsDroppedWhileAWindowIsOpen)
{
    // The setter returns the previous key: KEY_F2 from the start state first, then the KEY_F9 just
    // set.
    EXPECT_EQ(key_set_move_key(KEY_F9), KEY_F2);
    EXPECT_EQ(key_set_move_key(KEY_F9), KEY_F9);

    // No window: an ordinary key.
    hp.push_key(KEY_F9);
    EXPECT_EQ(key_get(), KEY_F9);

    // These flags hold WIN_FIXED but not WIN_BORDER, so the text area starts at the window's
    // corner: cursor 4, 7 in a window at 3, 3 lands on screen row 7, column 10.
    const int w = win_open(3, 3, 21, 78, nullptr, 0x109C, 0, 0);
    win_set_cursor(4, 7);
    // Reset after the cursor is placed, so that only the moves made by key_get are counted.
    hp.reset_counters();
    hp.push_keys({KEY_F9, KEY_F9, KEY_F2});
    const auto before = screen_cells();
    EXPECT_EQ(key_get(), KEY_F2);
    EXPECT_EQ(screen_cells(), before);  // nothing moved
    EXPECT_EQ(rec(w).top, 3);
    EXPECT_EQ(hp.cursor_moves(), 2);  // put back after each drop
    EXPECT_EQ(hp.cursor_row(), 7);
    EXPECT_EQ(hp.cursor_col(), 10);

    // A window opened without WIN_FIXED does not move either.
    win_open(0, 0, 2, 10, nullptr, WIN_SHOWN | WIN_CURSOR, 0, 0);
    hp.push_keys({KEY_F9, 'k'});
    EXPECT_EQ(key_get(), 'k');
}

// Shows the order of the last steps of a run on standard error.
class noisy_platform : public headless_platform {
public:
    void restore() override { std::fputs("[restored]", stderr); }
};

void note_hook(int sig) { std::fprintf(stderr, "[hook %d]", sig); }

TEST_F(Keys, EndedInputEndsTheRunInsteadOfWaiting)
{
    noisy_platform p;
    platform_set(&p);
    screen_set_program_name("pdefedit");
    screen_set_abort_hook(note_hook);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ending_status([] { key_get(); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[restored][hook 0]pdefedit: the keyboard input has ended\n");
    screen_set_program_name(nullptr);
}

TEST_F(Keys, InputEndingBetweenTheTwoBytesOfAnExtendedKey)
{
    hp.push_byte(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ending_status([] { key_get(); }), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("input has ended"), std::string::npos);
    EXPECT_EQ(hp.restores(), 1);
}

// A platform that ends the run while the program waits for a key, as the terminal does when the
// user leaves at its size notice: the keys typed after it are never read.
class leaving_platform : public headless_platform {
public:
    bool key_ready() override
    {
        screen_ending_record(screen_ending::cause::left_at_notice);
        return true;
    }
};

// Once an ending is recorded, wherever it was, key_get reads nothing more and gives KEY_RUN_ENDS
// every time; the first ending recorded stands.
TEST_F(Keys, AfterTheRunsEndingNoKeyIsReadOrHandedBack)
{
    struct {
        const char* what;
        void (*ends)();
        screen_ending::cause why;
    } cases[] = {
        {"no more input", [] { EXPECT_EQ(key_get(), KEY_RUN_ENDS); }, screen_ending::cause::input_ended},
        {"a terminal error", [] { fatal_error("Out of memory in getsay()"); }, screen_ending::cause::terminal_error},
        {"left at the size notice", [] { screen_ending_record(screen_ending::cause::left_at_notice); },
         screen_ending::cause::left_at_notice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_state_reset();
        c.ends();
        hp.push_keys({'a', KEY_F10});
        key_put_back('b');
        const std::size_t left = hp.bytes_left();
        EXPECT_EQ(key_get(), KEY_RUN_ENDS);
        EXPECT_EQ(key_get(), KEY_RUN_ENDS);
        EXPECT_EQ(hp.bytes_left(), left) << "nothing read";
        fatal_error("later");
        ASSERT_NE(screen_ending_pending(), nullptr);
        EXPECT_EQ(screen_ending_pending()->why, c.why);
        EXPECT_STRNE(screen_ending_pending()->words, "later");
        while (hp.bytes_left() > 0)
            hp.read_byte();
    }
}

TEST_F(Keys, AnEndingRecordedWhileWaitingEndsTheKeyThatWasWanted)
{
    leaving_platform p;
    platform_set(&p);
    p.push_keys({'a', KEY_F10});
    EXPECT_EQ(key_get(), KEY_RUN_ENDS);
    EXPECT_EQ(p.bytes_left(), 3u) << "the keys after it are not read";
    ASSERT_NE(screen_ending_pending(), nullptr);
    EXPECT_EQ(screen_ending_pending()->why, screen_ending::cause::left_at_notice);
    testing::internal::CaptureStderr();
    EXPECT_EQ(screen_end_run(*screen_ending_pending()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the user left: nothing to say";
    EXPECT_EQ(p.restores(), 1);
}

}  // namespace
