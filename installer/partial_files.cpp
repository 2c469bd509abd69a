// The slots of files under temporary names, filled name first and flag last, so that the signal
// handler that removes them only ever sees whole names.
#include "installer/partial_files.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct partial_slot {
    volatile sig_atomic_t used;
    int dir_fd;
    char name[PARTIAL_NAME_MAX];
};

partial_slot g_slots[PARTIAL_SLOTS];

}  // namespace

int partial_note(int dir_fd, const char* name)
{
    std::size_t length = std::strlen(name);
    // A name of 47 characters is the longest that fits, as the terminator takes the last of the 48
    // bytes.
    if (length >= PARTIAL_NAME_MAX)
        return -1;
    for (std::size_t i = 0; i < PARTIAL_SLOTS; ++i) {
        partial_slot& s = g_slots[i];
        if (s.used)
            continue;
        s.dir_fd = dir_fd;
        std::memcpy(s.name, name, length + 1);
        // The handler must never see the flag before the name.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.used = 1;
        return static_cast<int>(i);
    }
    return -1;
}

void partial_done(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < PARTIAL_SLOTS)
        g_slots[slot].used = 0;
}

void partial_discard_all()
{
    for (partial_slot& s : g_slots) {
        if (!s.used)
            continue;
        ::unlinkat(s.dir_fd, s.name, 0);
        s.used = 0;
    }
}
