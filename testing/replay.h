// Power cuts, replayed: every write a program makes to image files is recorded (strace), and the
// images are checked after each prefix of those writes, as a cut after that write would leave them.
//
//     std::vector<e2e::traced_call> calls;
//     ASSERT_EQ(e2e::trace_writes({"/bin/sh", "-c", command}, calls), "");
//     EXPECT_EQ(e2e::replay_problems(calls, {{image, {before_bytes, old_tree, new_tree}}}), "");
//
// After each prefix fsck.fat -n may find lost clusters, a wrong free-cluster summary and FAT copies
// that differ, nothing else; and each file (read with mtools) holds its old or its new bytes.
#pragma once

#include "testing/drives.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// One call a traced program made on a file: a write (pwrite64, write, pwritev), a sync (fsync,
// fdatasync) or a link of a nameless file to a name (linkat).
struct traced_call {
    std::string call;
    std::string file;  // the path strace gives for the descriptor ("/tmp/x/#1234 (deleted)" for a nameless one)
    std::uint64_t offset = 0;
    std::string bytes;  // what a write wrote
};

// Why the program cannot be traced here (no strace, no ptrace); empty when it can.
std::string tracing_missing();

// Runs argv under strace and collects its writes, syncs and links, in order. The failure, or "".
std::string trace_writes(const std::vector<std::string>& argv, std::vector<traced_call>& out);

// An image as it was before the traced run, and the trees it may hold: every file old or new.
struct replayed_image {
    std::string before;  // the whole image file
    file_tree old_tree;  // as read_image gives them, names in upper case
    file_tree new_tree;
};

// Replays the writes on copies of the images (made in a directory of its own) and checks each one
// after each write made to it. Every problem, one line each; empty when there is none.
std::string replay_problems(const std::vector<traced_call>& calls, const std::map<std::string, replayed_image>& images);

// What fsck.fat -n reports of an image beyond what a cut may leave: lost clusters, a wrong
// free-cluster summary, FAT copies that differ. Empty when nothing else.
std::string cut_problems(const std::string& image);

}  // namespace e2e
