#include "screen/terminal/giveback.h"

// platform.h before term.h, whose capability macros (bell, lines) would rewrite it.
#include "screen/platform.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <initializer_list>

namespace {

// A signal handler may not call curses: the reset strings and the tty modes are ready before.
struct giveback_state {
    volatile std::sig_atomic_t armed = 0;
    char reset[512] = {};
    std::size_t reset_length = 0;
    struct termios modes {};
    bool modes_saved = false;
};

giveback_state giveback;

int append_reset_char(int c)
{
    if (giveback.reset_length < sizeof giveback.reset)
        giveback.reset[giveback.reset_length++] = static_cast<char>(c);
    return c;
}

void give_back_from_signal()
{
    if (!giveback.armed)
        return;
    giveback.armed = 0;
    std::size_t done = 0;
    while (done < giveback.reset_length) {
        ssize_t n = write(STDOUT_FILENO, giveback.reset + done, giveback.reset_length - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (giveback.modes_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &giveback.modes);
}

void on_fatal_signal(int sig)
{
    give_back_from_signal();
    screen_run_abort_hook(sig);
    // SA_RESETHAND has put the default action back: it ends the program once the handler returns.
    std::raise(sig);
}

}  // namespace

void giveback_save_modes()
{
    giveback.modes_saved = tcgetattr(STDIN_FILENO, &giveback.modes) == 0;
}

void giveback_arm()
{
    giveback.reset_length = 0;
    // Attributes off, cursor shown, keypad in its normal mode, the main screen back.
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* s = tigetstr(cap);
        if (s != nullptr && s != reinterpret_cast<const char*>(-1))
            tputs(s, 1, append_reset_char);
    }
    giveback.armed = 1;

    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

void giveback_disarm() { giveback.armed = 0; }
