// The recovery block: arming it as a file is opened and saved, and what a signal handler does
// with it at an abnormal end.
#include "editor/recovery.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "editor/files.h"

recovery_state g_recovery;

void recovery_state_reset() { g_recovery = recovery_state{}; }

void recovery_note_saved(const unsigned char* bytes, std::size_t n)
{
    recovery_state& r = g_recovery;
    const std::sig_atomic_t armed = r.armed;
    r.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(r.saved_bytes, bytes, n);
    r.saved_length = static_cast<int>(n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    r.armed = armed;
}

void recovery_arm(const char* recovery_path)
{
    recovery_state& r = g_recovery;
    r.armed = 0;
    unsigned char bytes[PRT_MAX_BYTES];
    recovery_note_saved(bytes, prt_encode(bytes));
    // Six characters of the process id make the temporary name this run's own.
    char tag[7];
    unsigned id = static_cast<unsigned>(::getpid());
    for (int k = 5; k >= 0; --k, id /= 36) {
        tag[k] = "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36];
    }
    tag[6] = '\0';
    const int len = std::snprintf(r.path, sizeof r.path, "%s", recovery_path);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof r.path ||
        !files_temporary_name(r.path, tag, r.temp, sizeof r.temp) || !files_directory_of(r.path, r.dir, sizeof r.dir)) {
        return;  // a name too long to hold: no recovery file
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the names are whole before the flag
    r.armed = 1;
}

void recovery_disarm() { g_recovery.armed = 0; }

int recovery_write()
{
    recovery_state& r = g_recovery;
    if (r.armed == 0) {
        return RECOVERY_NONE;
    }
    r.armed = 0;
    unsigned char bytes[PRT_MAX_BYTES];
    const std::size_t n = prt_encode(bytes);
    if (n == static_cast<std::size_t>(r.saved_length) && std::memcmp(bytes, r.saved_bytes, n) == 0) {
        return RECOVERY_NONE;
    }
    if (prt_unstorable_row() >= 0) {
        return RECOVERY_UNSTORABLE;
    }
    // Private: whoever may read the definition, the user's unsaved work is theirs. The name is
    // taken now, not when the file was opened: another run on the same file may have taken it
    // meanwhile.
    return files_put_numbered(r.temp, r.path, r.dir, bytes, n, 0600, r.written, sizeof r.written) == 0
               ? RECOVERY_WRITTEN
               : RECOVERY_FAILED;
}

void recovery_arm_new_file(const char* path)
{
    recovery_state& r = g_recovery;
    const int len = std::snprintf(r.unsaved_new_file, sizeof r.unsaved_new_file, "%s", path);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof r.unsaved_new_file) {
        return;  // a cut name could be another file's
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before the flag
    r.unsaved_new_file_armed = 1;
}

void recovery_disarm_new_file() { g_recovery.unsaved_new_file_armed = 0; }

void recovery_remove_new_file()
{
    recovery_state& r = g_recovery;
    if (r.unsaved_new_file_armed != 0) {
        ::unlink(r.unsaved_new_file);
        r.unsaved_new_file_armed = 0;
    }
}
