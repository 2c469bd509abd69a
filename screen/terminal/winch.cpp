#include "screen/terminal/winch.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

}  // namespace

void winch_catch()
{
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: the wait for input ends at once, and the resize is seen.
    sigaction(SIGWINCH, &sa, nullptr);
}

bool winch_taken()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}
