// Drives the built `install` program the way a user does: diskette directories on disk, drive A a
// symlink that is switched when a diskette is asked for (testing/drives.h), the dialogue through a
// pseudo-terminal or through pipes, and the resulting trees read back byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testing/drives.h"

namespace e2e {

// DOS find-first/next as the installer sees a host directory: normal files only (no directories,
// no names beginning with "."), names that fit 8.3, wildcards on the padded name and extension,
// in readdir order. Returns the host names.
std::vector<std::string> dos_find(const std::string& host_dir, const std::string& pattern);
std::string upper(std::string s);

// ---- the dialogue ------------------------------------------------------------------------------

enum class Console { Pty, Pipe };

// One run's script: what the program must write, what the user types, and when a diskette changes.
struct Item {
    enum Kind { Out, Skip, Key, Line, Insert, EndInput, Hangup, Signal, Type, LineMode } kind;
    std::string text;  // Out: exact output; Skip: output to find, anything before it accepted;
                       // Key: bytes, sent once the terminal is raw; Line: the typed line (Enter
                       // added); Insert: the diskette's dir; EndInput: the input ends, whatever the
                       // program writes then is accepted; Hangup: the terminal closes (pty only);
                       // Signal: the number of a signal sent to the program (pty only: once the
                       // terminal is raw); Type: bytes sent at once, whatever the terminal's mode;
                       // LineMode: the terminal must be (or come) back in line mode with echo
};

struct Result {
    bool ok = false;                // the transcript matched and the program ended in time
    std::string failure;            // why not, with the transcript around the first difference
    int exit_code = -1;             // -1 when killed or ended by a signal
    int signal = 0;                 // the signal that ended it, if one did
    std::string transcript;         // everything the program wrote (CR removed on a pty)
    bool terminal_restored = true;  // pty only: line mode and echo back on after the run
};

struct RunOptions {
    std::vector<std::string> args;       // words after the program name
    std::map<char, std::string> drives;  // letter -> host directory, image or list (A: the symlink)
    std::string cwd;
    Console console = Console::Pty;
    std::string term = "xterm-256color";
    int fd_limit = 0;                    // RLIMIT_NOFILE for the program, 0: inherited
    long file_size_limit = 0;            // RLIMIT_FSIZE for the program, 0: inherited
    std::string drive_a_link;            // the symlink that Insert switches
    std::string path = "/usr/bin:/bin";  // PATH for the program
    int timeout_ms = 10000;              // per wait for output or exit
};

Result run(const RunOptions& options, const std::vector<Item>& script);

// Runs the program under /bin/sh with the whole input given as a here-document.
Result run_heredoc(const RunOptions& options, const std::string& heredoc_body);

// Runs `command` with /bin/sh -c on a pseudo-terminal (the console option is not used), where
// "$0" is the program and "$@" the words of options.args; Signal items go to the shell.
Result run_in_shell(const RunOptions& options, const std::string& command, const std::vector<Item>& script);

}  // namespace e2e
