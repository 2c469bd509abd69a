// The monotonic clock in milliseconds.
#include "host/clock.h"

#include <time.h>

std::int64_t host_monotonic_ms()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
