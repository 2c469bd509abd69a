#include "screen/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

screen_platform* current_platform = nullptr;

// Atomic so that a signal handler and the main flow cannot both take the hook.
std::atomic<void (*)()> abort_hook{nullptr};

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

void screen_set_abort_hook(void (*hook)()) { abort_hook.store(hook); }

void screen_run_abort_hook()
{
    void (*hook)() = abort_hook.exchange(nullptr);
    if (hook != nullptr)
        hook();
}
