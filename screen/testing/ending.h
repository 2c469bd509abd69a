// A run's ending in a test: the step that must end the run, ended as a program's main loop ends
// it.
#pragma once

#include <functional>

#include "screen/platform.h"

// Runs `step`, which must end the run (a screen_ending recorded), and ends it with screen_end_run:
// the exit status, or -1 when the step came back with no ending recorded.
inline int ending_status(const std::function<void()>& step)
{
    step();
    const screen_ending* ending = screen_ending_pending();
    return ending != nullptr ? screen_end_run(*ending) : -1;
}
