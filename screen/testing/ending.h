// A run's ending in a test: the step that must end the run, ended as a program's main loop ends
// it.
#pragma once

#include <functional>

#include "screen/platform.h"

// Runs `step`, which must end the run (screen_ending), and ends it with screen_end_run: the exit
// status, or -1 when the step came back without an ending.
inline int ending_status(const std::function<void()>& step)
{
    try {
        step();
    } catch (const screen_ending& ending) {
        return screen_end_run(ending);
    }
    return -1;
}
