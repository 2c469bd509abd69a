// What is left of a run that ends abnormally (a signal, a closed terminal): the unsaved changes
// go to a recovery file beside the definition, and an empty file the run made and never saved
// goes. This block is all that a signal handler changes, so it is plain byte arrays and flags,
// filled before they are armed; besides it the handler only reads the field values as they stand
// (prt_encode). The functions a handler calls, recovery_write and recovery_remove_new_file, are
// async-signal-safe.
#pragma once

#include <csignal>
#include <cstddef>

#include "editor/editor.h"
#include "editor/prt.h"

struct recovery_state {
    // A file this run created and has not saved.
    char unsaved_new_file[EDITOR_PATH_MAX] = {};
    volatile std::sig_atomic_t unsaved_new_file_armed = 0;
    // The definition as opened or last saved, and where unsaved changes go: the recovery file's
    // first name, the temporary it is written under, their directory; and the name it was given
    // once written.
    unsigned char saved_bytes[PRT_MAX_BYTES] = {};
    int saved_length = 0;
    char path[EDITOR_PATH_MAX] = {};
    char temp[EDITOR_PATH_MAX] = {};
    char dir[EDITOR_PATH_MAX] = {};
    char written[EDITOR_PATH_MAX] = {};
    volatile std::sig_atomic_t armed = 0;
};

extern recovery_state g_recovery;

// Back to the start: nothing armed.
void recovery_state_reset();

// Unsaved changes: the fields as they stand now count as saved, and the run's abnormal end
// writes changes made after this to the recovery file: the first free numbered name of
// `recovery_path` (files_numbered_name), which then stands in g_recovery.written.
void recovery_arm(const char* recovery_path);
void recovery_disarm();
// The fields as they stand, encoded in `bytes`, are saved.
void recovery_note_saved(const unsigned char* bytes, std::size_t n);

constexpr int RECOVERY_NONE = 0;        // not armed, or no unsaved change
constexpr int RECOVERY_WRITTEN = 1;     // in g_recovery.written
constexpr int RECOVERY_UNSTORABLE = 2;  // a code the format cannot hold: nothing written
constexpr int RECOVERY_FAILED = 3;
// Writes the unsaved changes to the recovery file, at most once.
int recovery_write();

// `path` is a file this run created: an abnormal end removes it, until it is disarmed. A name
// too long to hold whole is not armed (a cut name could be another file's).
void recovery_arm_new_file(const char* path);
void recovery_disarm_new_file();
// Removes the armed new file, once.
void recovery_remove_new_file();
