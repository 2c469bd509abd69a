// The fixture of the window layer's tests: a fresh layer state on a fresh headless screen.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "screen/screen_internal.h"
#include "screen/testing/ending.h"
#include "screen/testing/headless.h"

class screen_test : public ::testing::Test {
public:
    // Every cell of the screen, for exact comparisons.
    static std::vector<cell> screen_cells(const headless_platform& p)
    {
        std::vector<cell> out;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c)
                out.push_back(p.cell_at(r, c));
        return out;
    }

    // A backdrop in which neighbouring cells differ, so a misplaced cell cannot go unnoticed.
    static void draw_backdrop(headless_platform& p)
    {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c)
                p.set_cell(r, c, make_cell('a' + (r + c) % 26, 0x01 + (r * 3 + c) % 0x7F));
    }

protected:
    void SetUp() override
    {
        screen_state_reset();
        platform_set(&hp);
    }
    void TearDown() override { platform_set(nullptr); }

    std::vector<cell> screen_cells() const { return screen_cells(hp); }
    void draw_backdrop() { draw_backdrop(hp); }

    const window_record& rec(int w) const { return g_screen.window_table[w]; }

    // The character at buffer cell (row, col) of window w.
    int buffer_char(int w, int row, int col) const { return cell_char(rec(w).cells[row * rec(w).buf_cols + col]); }

    headless_platform hp;
};
