// The clock both programs measure waits by.
#pragma once

#include <cstdint>

// Milliseconds of a clock that only goes forward, whatever is done to the time of day.
// Async-signal-safe.
std::int64_t host_monotonic_ms();
