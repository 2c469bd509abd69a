// Adapter kinds, screen transfer, colours, the bell and the terminal error.
#include <algorithm>

#include "screen/screen_internal.h"

// clang-format off
const std::uint16_t START_COLOUR_TABLE[COLOUR_ROWS][COLOUR_SLOTS] = {
    // border text  say   get   active title
    {0x0B, 0x0A, 0x0A, 0x0B, 0x0E, 0x0B},
    {0x70, 0x1E, 0x1E, 0x1F, 0x70, 0x70},
    {0x47, 0x74, 0x74, 0x70, 0x4F, 0x74},
    {0x1F, 0x0B, 0x0B, 0x0E, 0x1E, 0x71},
    {0x2F, 0x0A, 0x0A, 0x0E, 0x2F, 0x2F},
    {0x0F, 0x0E, 0x0E, 0x0B, 0x30, 0x0F},
    {0x74, 0x0F, 0x0F, 0x04, 0x71, 0x4F},
    {0x1B, 0x1F, 0x1F, 0x1B, 0x70, 0x1B},
    {0x70, 0x2F, 0x2F, 0x20, 0x70, 0x07},
    {0x6F, 0x76, 0x76, 0x70, 0x60, 0x6F},
};
// clang-format on

// Bright border, normal text and say, underlined get, reverse-video active get, bright title.
const std::uint16_t MONO_COLOUR_ROW[COLOUR_SLOTS] = {0x0F, 0x07, 0x07, 0x01, 0x70, 0x0F};

namespace {

struct adapter_settings {
    int kind;
    int io_mode;
    bool mono_colours;
};

constexpr adapter_settings ADAPTERS[] = {
    {ADAPTER_MONO, SCREEN_IO_DIRECT, true},
    {ADAPTER_COLOUR, SCREEN_IO_SYNC, false},
    {ADAPTER_EGA_BIT0_CLEAR, SCREEN_IO_DIRECT, true},
    {ADAPTER_EGA_BIT0_SET, SCREEN_IO_DIRECT, false},
};

// Bits 5-4 of the equipment word: the initial video mode.
constexpr std::uint16_t EQUIPMENT_VIDEO = 0x30;
constexpr std::uint16_t EQUIPMENT_COLOUR_40 = 0x10;
constexpr std::uint16_t EQUIPMENT_COLOUR_80 = 0x20;
constexpr std::uint16_t EQUIPMENT_MONO_80 = 0x30;

constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLS;

// Both transfer modes come down to the platform's cell copy; the mode is still checked, as a
// corrupted mode is a fault worth stopping for. The run is kept on the screen: callers are
// trusted with it, but one bad call must not reach outside the 2000 cells.
bool transfer_run(int row, int col, int& count)
{
    if (g_screen.screen_io_mode != SCREEN_IO_DIRECT && g_screen.screen_io_mode != SCREEN_IO_SYNC) {
        fatal_error("Invalid Video I/O Mode (VC_VIO)");
        return false;
    }
    if (count <= 0 || row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS)
        return false;
    count = std::min(count, SCREEN_CELLS - (row * SCREEN_COLS + col));
    return true;
}

}  // namespace

std::uint16_t video_equipment() { return platform().equipment_word(); }

int video_detect()
{
    switch (video_equipment() & EQUIPMENT_VIDEO) {
    case EQUIPMENT_MONO_80:
        return ADAPTER_MONO;
    case EQUIPMENT_COLOUR_40:
    case EQUIPMENT_COLOUR_80:
        return ADAPTER_COLOUR;
    default:  // an adapter with a BIOS of its own
        return (platform().ega_control_byte() & 0x01) != 0 ? ADAPTER_EGA_BIT0_SET : ADAPTER_EGA_BIT0_CLEAR;
    }
}

void video_apply(int kind)
{
    for (const adapter_settings& a : ADAPTERS) {
        if (a.kind != kind)
            continue;
        g_screen.screen_io_mode = a.io_mode;
        if (a.mono_colours)
            colours_use_mono();
        return;
    }
}

void screen_read(int row, int col, cell* cells, int count)
{
    if (transfer_run(row, col, count))
        platform().read_cells(row, col, cells, count);
}

void screen_write(int row, int col, const cell* cells, int count)
{
    if (transfer_run(row, col, count))
        platform().write_cells(row, col, cells, count);
}

void bios_set_cursor(int row, int col) { platform().set_cursor(row, col); }

void colours_use_mono()
{
    for (auto& row : g_screen.window_colour_table)
        std::copy_n(MONO_COLOUR_ROW, COLOUR_SLOTS, row);
}

void fatal_error(const char* msg) { screen_ending_record(screen_ending::cause::terminal_error, msg); }

void beep() { platform().bell(); }
