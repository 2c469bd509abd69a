// The platform the window layer draws through, its messages on standard error, the abort hook kept
// as the give-back stack's cleanup, and the run's ending recorded and then ended (screen_end_run).
#include "screen/platform.h"
#include "screen/screen_internal.h"

#include <cstdio>
#include <cstdlib>

#include "term/giveback.h"

namespace {

screen_platform* current_platform = nullptr;

const char* program_name = nullptr;

}  // namespace

void platform_set(screen_platform* p) { current_platform = p; }

bool platform_present() { return current_platform != nullptr; }

screen_platform& platform()
{
    if (current_platform == nullptr) {
        // A wiring fault of the program, not a user error: nothing sensible can be drawn.
        screen_print_error("no screen platform set");
        std::abort();
    }
    return *current_platform;
}

void screen_set_program_name(const char* name) { program_name = name; }

void screen_print_error(const char* text)
{
    if (program_name != nullptr)
        std::fprintf(stderr, "%s: %s\n", program_name, text);
    else
        std::fprintf(stderr, "%s\n", text);
}

// The hook is kept by the terminal's cleanup code, not here, so both ways of ending share one
// hook.
void screen_set_abort_hook(void (*hook)(int sig)) { term_set_cleanup(hook); }

void screen_run_abort_hook() { term_run_cleanup(0); }

void screen_ending_record(screen_ending::cause why, const char* words)
{
    if (g_screen.ending)
        return;
    screen_ending ending{why};
    std::snprintf(ending.words, sizeof ending.words, "%s", words != nullptr ? words : "");
    g_screen.ending = ending;
}

const screen_ending* screen_ending_pending() { return g_screen.ending ? &*g_screen.ending : nullptr; }

int screen_end_run(const screen_ending& ending)
{
    // The terminal is given back first, so the words land on a usable screen.
    if (platform_present())
        platform().restore();
    screen_run_abort_hook();
    switch (ending.why) {
    case screen_ending::cause::input_ended:
        screen_print_error("the keyboard input has ended");
        return 1;
    case screen_ending::cause::terminal_error:
        std::printf("\nTERMINAL ERROR: %s\n", ending.words);
        std::fflush(stdout);
        return 1;
    case screen_ending::cause::left_at_notice:
        break;
    }
    return 0;
}
