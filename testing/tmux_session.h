// Driving programs in a real terminal for end-to-end tests: a private tmux server per session,
// keys sent with send-keys, the screen read back with capture-pane (text, or cells with their
// colours and attributes).
//
//     e2e::tmux_session s;
//     ASSERT_TRUE(s.start({program, "arg"}, options));   // 80x25, TERM=xterm-256color by default
//     ASSERT_TRUE(s.wait_for_text("READY"));
//     s.send_keys({"F10"});                               // tmux key names; send_literal for bytes
//     EXPECT_EQ(s.rows()[3], "...");
//     EXPECT_EQ(s.wait_for_exit(), 0);
//     EXPECT_EQ(s.modes_after(), s.modes_before());       // the terminal given back
//
// Each session has its own tmux server, so tests may run in parallel. Programs that must see
// their input end (a closed terminal) run under pty_process instead, which this header brings
// along with run_command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/command.h"
#include "testing/files.h"
#include "testing/pty.h"

namespace e2e {

// One cell of a styled capture. Colours: -1 the terminal's default, 0-7 the ANSI colours,
// 8-15 their bright forms, 16-255 the rest of the 256-colour palette.
struct styled_cell {
    std::string text = " ";  // the character, UTF-8
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool hidden = false;
};

// The output of capture-pane -e -p as rows of cells; styles carry over from row to row. Characters
// of the VT100 line-drawing set (which tmux marks with SO and SI) are given as the glyphs the
// terminal draws for them (q as ─).
std::vector<std::vector<styled_cell>> parse_styled_capture(const std::string& capture);

class tmux_session {
public:
    struct options {
        int width = 80;
        int height = 25;
        std::string term = "xterm-256color";                   // TERM for the program
        std::vector<std::pair<std::string, std::string>> env;  // more variables for it
    };

    // A tmux server of its own (unique socket) and a temporary directory; both go at the end,
    // and with them every process of the pane: what the hangup does not end is killed.
    tmux_session();
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    // Starts argv in a new detached session of the given size, under a small shell that records
    // the terminal modes before and after and the exit status, then keeps the pane open.
    // Returns false when the pane did not come up at the size asked for.
    bool start(const std::vector<std::string>& argv, const options& o);
    bool start(const std::vector<std::string>& argv) { return start(argv, options{}); }

    std::string capture();            // the screen as text, rows joined by '\n'
    std::vector<std::string> rows();  // the screen as text, one string a row
    std::vector<std::vector<styled_cell>> styled_rows();

    // Polls the screen until `pred` holds; false on timeout.
    bool wait_for(const std::function<bool(const std::string& screen)>& pred, int timeout_ms = 5000);
    bool wait_for_text(const std::string& text, int timeout_ms = 5000);

    void send_keys(const std::vector<std::string>& keys);  // tmux key names: F1, Home, M-a, C-c
    void send_literal(const std::string& text);            // the bytes of `text`, as typed
    void resize(int width, int height);

    // tmux's value of a format for the pane, such as "#{cursor_x}" or "#{alternate_on}".
    std::string pane_format(const std::string& format);

    // The program's exit status once it has ended.
    std::optional<int> exit_status();
    std::optional<int> wait_for_exit(int timeout_ms = 5000);
    // The process id of the program (waits for it to start; 0 if it does not).
    int program_pid();
    // The terminal goes away, as when the user closes its window: the server and its pane are
    // gone, and what runs there gets its hangup. The directory stays.
    void close_terminal();

    // The terminal modes (stty -g) around the program's run; the second once it has ended.
    std::string modes_before();
    std::string modes_after();

    const std::string& directory() const { return dir_.path(); }

private:
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    std::string run_tmux(const std::vector<std::string>& args) const;

    std::string socket_;
    int pane_session_ = 0;  // the pane's shell leads a session of its own
    temp_dir dir_;
};

}  // namespace e2e
