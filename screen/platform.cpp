#include "screen/platform.h"

#include <cstdio>
#include <cstdlib>

#include "term/giveback.h"

namespace {

screen_platform* current_platform = nullptr;

}  // namespace

void platform_set(screen_platform* p) { current_platform = p; }

bool platform_present() { return current_platform != nullptr; }

screen_platform& platform()
{
    if (current_platform == nullptr) {
        // A wiring fault of the program, not a user error: nothing sensible can be drawn.
        std::fputs("pdefedit: no screen platform set\n", stderr);
        std::abort();
    }
    return *current_platform;
}

void screen_set_abort_hook(void (*hook)(int sig)) { term_set_cleanup(hook); }

void screen_run_abort_hook() { term_run_cleanup(0); }
