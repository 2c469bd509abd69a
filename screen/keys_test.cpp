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
    EXPECT_EQ(key_set_move_key(KEY_F9), KEY_F2);
    EXPECT_EQ(key_set_move_key(KEY_F9), KEY_F9);

    // No window: an ordinary key.
    hp.push_key(KEY_F9);
    EXPECT_EQ(key_get(), KEY_F9);

    const int w = win_open(3, 3, 21, 78, nullptr, 0x109C, 0, 0);
    win_set_cursor(4, 7);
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

}  // namespace
