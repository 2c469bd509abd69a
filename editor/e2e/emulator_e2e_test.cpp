// pdefedit in the terminal emulators people use, each on an X server of its own: keys pressed on
// the keyboard while the emulator's window has the focus, the definition saved, its bytes
// compared, the cursor's shape the same after the run as before; and the terminal platform's
// one-cell field in reverse video, with the cursor on it and without, compared pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/command.h"
#include "testing/definitions.h"
#include "testing/x_terminal.h"

namespace {

const std::string pdefedit = PDEFEDIT_PATH;
const std::string termcheck = TERMCHECK_PATH;

struct emulator_case {
    const char* name;  // the test's name
    e2e::x_emulator emulator;
};

using e2e::x_options;

void PrintTo(const emulator_case& c, std::ostream* os)
{
    *os << c.emulator.program << " (TERM=" << c.emulator.term << ")";
}

const emulator_case emulators[] = {
    {"xterm", {"xterm", "xterm-256color", x_options::xterm}},
    {"urxvt", {"urxvt", "rxvt-unicode-256color", x_options::xterm}},
    {"lxterminal", {"lxterminal", "xterm-256color", x_options::lxterminal}},  // VTE
    {"mlterm", {"mlterm", "mlterm", x_options::mlterm}},
    {"st", {"st", "st-256color", x_options::st}},
    {"kitty", {"kitty", "xterm-kitty", x_options::kitty}},
    {"alacritty", {"alacritty", "alacritty", x_options::alacritty}},
};

// Bytes in hex, a line for each line of the file (after each 0xFF 0x0A), so that a failure shows
// the groups that differ.
std::string hex_lines(const e2e::bytes& b)
{
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        out += hex;
        out += i > 0 && b[i - 1] == 0xFF && b[i] == 0x0A ? '\n' : ' ';
    }
    return out;
}

class InEmulator : public ::testing::TestWithParam<emulator_case> {
protected:
    // Starts `program` in the emulator, once it is known to be there.
    void start(const std::string& program)
    {
        for (const std::string& needed :
             {std::string("Xvfb"), std::string("xdotool"), std::string("xwd"), GetParam().emulator.program}) {
            if (!e2e::program_in_path(needed))
                GTEST_SKIP() << needed << " is not installed (scripts/deps.sh test installs it)";
        }
        ASSERT_TRUE(display.start()) << display.error();
        terminal.emplace(display, GetParam().emulator);
        ASSERT_TRUE(terminal->start({program}, dir.path(), {{"LC_ALL", "C.UTF-8"}})) << known();
        ASSERT_TRUE(terminal->wait_for_program()) << known();
        ASSERT_EQ(terminal->size_seen(), "25 80") << "rows and columns the program was given";
    }

    // Presses what `script` says: its text is typed, and each {Keysym} is that key. False when
    // xdotool failed.
    bool press(const std::string& script)
    {
        std::string text;
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] != '{') {
                text += script[i];
                continue;
            }
            const std::size_t end = script.find('}', i);
            if (end == std::string::npos || (!text.empty() && !terminal->type(text)) ||
                !terminal->keys({script.substr(i + 1, end - i - 1)}))
                return false;
            text.clear();
            i = end;
        }
        return text.empty() || terminal->type(text);
    }

    // Waits until `name` in the directory holds at least `size` bytes.
    bool wait_for_file(const std::string& name, std::size_t size = 0)
    {
        for (int waited = 0; waited < 10000; waited += 20) {
            if (e2e::file_exists(dir.file(name)) && e2e::read_bytes(dir.file(name)).size() >= size)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // What is known when a step fails.
    std::string known()
    {
        std::string s = terminal ? terminal->describe() : std::string("no terminal");
        s += "\nfiles in " + dir.path() + ":";
        for (const auto& n : dir.names())
            s += " " + n + " (" + std::to_string(e2e::read_bytes(dir.file(n)).size()) + " bytes)";
        return s;
    }

    e2e::temp_dir dir{"orvan-emulator"};
    e2e::x_display display;
    std::optional<e2e::x_terminal> terminal;
};

class PdefeditInEmulator : public InEmulator {
protected:
    void SetUp() override { start(pdefedit); }
};

// Each key that goes astray leaves its trace: another file name, a code in another field, or no
// save at all.
TEST_P(PdefeditInEmulator, KeysPressedInTheWindowMakeTheDefinition)
{
    // The name, mended on the keypad: Left twice onto the X, Del, Ins, E put in before the R,
    // Ins again (back to overwriting).
    ASSERT_TRUE(press("LASXR{KP_Left}{KP_Left}{KP_Delete}{KP_Insert}E{KP_Insert}{Return}")) << known();
    ASSERT_TRUE(wait_for_file("LASER.prt")) << "created on opening\n" << known();

    // First page: down to the name, up to the daisy-wheel question, on to the codes.
    ASSERT_TRUE(press("{KP_Down}HP LASERJET{KP_Up}y{Next}")) << known();
    // BOLD: On codes, Tab to the Off codes, the keypad's Enter between two of them, a code typed
    // as a character in ASCII mode and back.
    ASSERT_TRUE(press("27{Return}69{Tab}27{KP_Enter}70{Return}{F2}!{F2}")) << known();
    // PRINT TERMINATE's last field by End; from the first field by Home, Tab twice to UNDERLINE,
    // a digit mended with Left and Del.
    ASSERT_TRUE(press("{KP_End}12{KP_Home}{Tab}{Tab}27{Return}49{KP_Left}{KP_Delete}5{Return}49")) << known();
    // The third page by the keypad's PgDn, back by its PgUp to UNDERLINE's Off codes.
    ASSERT_TRUE(press("{KP_Next}27{Return}80{KP_Prior}{Tab}{Tab}{Tab}27{Return}45{Return}48")) << known();
    // PgUp to the first page; the name lengthened at its end, reached with the keypad's Right.
    std::string to_the_end;
    for (int i = 0; i < 11; ++i)
        to_the_end += "{KP_Right}";
    ASSERT_TRUE(press("{Prior}{KP_Down}" + to_the_end + " 4")) << known();
    // Ctrl-C leaves the pages as F10 does.
    ASSERT_TRUE(press("{ctrl+c}y{Return}")) << known();
    ASSERT_TRUE(wait_for_file("LASER.prt", 95)) << "saved\n" << known();
    ASSERT_TRUE(press("y{Return}")) << known();

    const std::optional<int> status = terminal->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not end\n" << known();
    EXPECT_EQ(*status, 0);
    std::vector<e2e::bytes> groups(24);
    groups[0] = {27, 69};      // BOLD On: ESC E
    groups[1] = {27, 70, 33};  // BOLD Off: ESC F !
    groups[2] = {27, 45, 49};  // UNDERLINE On: ESC - 1
    groups[3] = {27, 45, 48};  // UNDERLINE Off: ESC - 0
    groups[22] = {12};         // PRINT TERMINATE
    groups[23] = {27, 80};     // PITCH 10 DEFAULT On: ESC P
    const e2e::bytes expected = e2e::definition("*HP LASERJET 4", groups);
    EXPECT_EQ(hex_lines(e2e::read_bytes(dir.file("LASER.prt"))), hex_lines(expected))
        << "saved as:\n"
        << e2e::run_command({pdefedit, "--dump", dir.file("LASER.prt")}).out;
    EXPECT_EQ(terminal->modes_after(), terminal->modes_before()) << "terminal given back as found";
    // The shape the user had, as the terminal tells it; some do not tell (rxvt-unicode, st,
    // alacritty), and are given back their default shape.
    if (terminal->shape_before().empty())
        std::printf("%s does not tell its cursor's shape: not compared\n", GetParam().emulator.program.c_str());
    else
        EXPECT_EQ(terminal->shape_after(), terminal->shape_before()) << "the cursor's shape given back";
}

// The pixels of the cell at (row, col) on a screen of 80x25 cells that differ between two shots by
// at least a quarter of the range in a colour: the terminal's margins are told apart from the cells
// by the cells' own size, the window's size divided among the columns and rows.
int cell_change(const e2e::x_image& a, const e2e::x_image& b, int row, int col, int* cell_width)
{
    if (a.width != b.width || a.height != b.height || a.width == 0)
        return -1;
    const int cw = a.width / 80, ch = a.height / 25;
    *cell_width = cw;
    // The margins: what is left over, on the left and on the top at most.
    const int left = a.width - cw * 80, top = a.height - ch * 25;
    int changed = 0;
    // A column and a row either side, for margins that are not all on one side.
    for (int y = row * ch; y < (row + 1) * ch + top && y < a.height; ++y) {
        for (int x = col * cw; x < (col + 1) * cw + left && x < a.width; ++x) {
            const std::uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift : {0, 8, 16}) {
                const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
                if (d >= 64 || d <= -64) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

// The image moved left by `cells` cells of 80 columns, so that a cell lies where the cell `cells`
// columns to its left lay.
e2e::x_image shifted_left(const e2e::x_image& a, int cells)
{
    e2e::x_image b = a;
    const int dx = a.width / 80 * cells;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x + dx < a.width; ++x)
            b.pixels[static_cast<std::size_t>(y * a.width + x)] = a.at(x + dx, y);
    return b;
}

class FieldInEmulator : public InEmulator {
protected:
    void SetUp() override { start(termcheck); }
};

// The one-cell field in reverse video (termcheck's, at row 2, column 6), with the cursor elsewhere
// and then on it: the cursor shows there in every emulator, by at least two of the cell's
// pixel rows.
TEST_P(FieldInEmulator, CursorOnAOneCellFieldShowsInItsCell)
{
    // Once the field is drawn: its cell no longer looks like the blank cell two columns on.
    e2e::x_image without;
    int drawn = 0, width = 0;
    for (int waited = 0; waited < 10000 && (width == 0 || drawn < width * 2); waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        without = terminal->screenshot();
        drawn = cell_change(without, shifted_left(without, 2), 2, 6, &width);
    }
    ASSERT_GE(drawn, width * 2) << "the field is not drawn\n" << known();
    ASSERT_TRUE(press("{ctrl+f}")) << known();
    // The most it changes in the shots of a while: a blinking cursor may be off in some.
    int changed = 0, cell_width = 0;
    for (int waited = 0; waited < 5000 && !(changed >= 2 * cell_width && waited >= 500); waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        changed = std::max(changed, cell_change(without, terminal->screenshot(), 2, 6, &cell_width));
    }
    std::printf("%s: %d pixels of the field's cell change with the cursor on it (cells %d wide)\n",
                GetParam().emulator.program.c_str(), changed, cell_width);
    EXPECT_GE(changed, 2 * cell_width) << known();
    ASSERT_TRUE(press("{ctrl+q}")) << known();
    EXPECT_EQ(terminal->wait_for_exit(), 0) << known();
}

const auto case_name = [](const ::testing::TestParamInfo<emulator_case>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Emulators, PdefeditInEmulator, ::testing::ValuesIn(emulators), case_name);
INSTANTIATE_TEST_SUITE_P(Emulators, FieldInEmulator, ::testing::ValuesIn(emulators), case_name);

}  // namespace
