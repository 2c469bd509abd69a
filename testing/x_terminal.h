// Driving a program in a real terminal emulator (xterm, rxvt-unicode, a VTE terminal, mlterm, st,
// kitty, alacritty) for end-to-end tests: an X server of its own without a screen (Xvfb), the
// emulator's window on it running the program under a small shell, keys pressed with xdotool
// through the server's XTEST extension, as a keyboard presses them (not sent to the window as
// synthetic events, which xterm ignores), and the window's pixels read back (xwd).
//
//     e2e::x_display x;
//     ASSERT_TRUE(x.start()) << x.error();
//     e2e::x_terminal t(x, {"xterm", "xterm-256color"});
//     ASSERT_TRUE(t.start({program}, directory, {{"LC_ALL", "C.UTF-8"}})) << t.describe();
//     ASSERT_TRUE(t.wait_for_program()) << t.describe();   // focused, the program reading keys
//     t.type("LASER");
//     t.keys({"Return", "KP_Down", "ctrl+c"});              // X keysyms, as xdotool names them
//     EXPECT_EQ(t.wait_for_exit(), 0);
//     EXPECT_EQ(t.modes_after(), t.modes_before());        // the terminal given back
//     EXPECT_EQ(t.shape_after(), t.shape_before());        // and its cursor's shape
//
// Everything started here ends with the object that started it, or with the test process should
// it die first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/files.h"

namespace e2e {

// Whether `name` is an executable file in one of PATH's directories.
bool program_in_path(const std::string& name);

// An X server without a screen, on a display number no other server has (never :0).
class x_display {
public:
    x_display();
    ~x_display();
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;

    // Starts Xvfb and waits until it takes connections; false, with the reason in error(), when
    // no server came up within the time.
    bool start(int timeout_ms = 20000);
    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    const std::string& error() const { return error_; }

private:
    void stop();

    pid_t pid_ = -1;
    int number_ = -1;
    std::string name_;
    std::string error_;
    temp_dir dir_;  // the server's log
};

// How an emulator is told its size, its title and the program to run.
enum class x_options {
    xterm,       // -geometry, -tn, -title, -e: xterm, urxvt
    lxterminal,  // --geometry=, --title=, -e with one string (VTE)
    mlterm,      // -g, -y, -T, -e
    st,          // -g, -t, -e
    kitty,       // -o settings, --title, the program last
    alacritty,   // -o settings, --title, -e
};

struct x_emulator {
    std::string program;
    std::string term;  // TERM for the program, as the emulator sets it
    x_options options = x_options::xterm;
};

// A screenshot: pixels row after row, 0xRRGGBB.
struct x_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The image in an xwd file (ZPixmap, 24 or 32 bits a pixel); empty when it is not one.
x_image read_xwd(const std::string& path);

class x_terminal {
public:
    x_terminal(const x_display& display, x_emulator emulator);
    ~x_terminal();
    x_terminal(const x_terminal&) = delete;
    x_terminal& operator=(const x_terminal&) = delete;

    // Opens the emulator's window, cols x rows, with argv running in `cwd` with the variables of
    // `env`. The emulator reads none of the user's X resources (its HOME is a directory of its
    // own). False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::pair<std::string, std::string>>& env, int cols = 80, int rows = 25);
    // Waits until the window is shown and has the keyboard focus, and the program has put its
    // terminal into raw mode and sleeps waiting for input: from then on every key pressed
    // reaches it, in order.
    bool wait_for_program(int timeout_ms = 20000);

    // Presses keys on the keyboard (X keysym names such as KP_Up, Next, ctrl+c), or types text.
    bool keys(const std::vector<std::string>& keysyms);
    bool type(const std::string& text);

    // The program's exit status once it has ended; nullopt when it has not within the time.
    std::optional<int> wait_for_exit(int timeout_ms = 20000);

    // As the terminal was just before the program started: `stty size` ("25 80") and `stty -g`;
    // and the modes just after it ended.
    std::string size_seen() const;
    std::string modes_before() const;
    std::string modes_after() const;
    // The terminal's answer, in hex, to the request for its cursor shape (DECRQSS for DECSCUSR)
    // just before the program started and just after it ended; empty where the emulator gives
    // none.
    std::string shape_before() const;
    std::string shape_after() const;

    // The emulator's window as it is shown now; empty when it could not be read.
    x_image screenshot();

    // What is known about the emulator and the program, for a failure message.
    std::string describe();

private:
    bool emulator_running();
    std::string window_id();
    bool program_reads_keys() const;
    int program_pid() const;  // the shell's child; 0 before it has one
    bool program_waits_for_input() const;
    bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr, int timeout_ms = 10000);
    std::string control(const std::string& name) const;
    void stop();

    const x_display& display_;
    x_emulator emulator_;
    std::string title_;  // names the window, to find it
    std::string window_;
    pid_t pid_ = -1;
    std::optional<int> emulator_status_;
    temp_dir dir_;  // the shell around the program, the files it records, the emulator's log and HOME
};

}  // namespace e2e
