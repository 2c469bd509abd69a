// Drives the built `install` program the way a user does: diskette directories on disk, drive A a
// symlink that is switched when a diskette is asked for, the dialogue through a pseudo-terminal or
// through pipes, and the resulting trees read back byte for byte.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// ---- files and trees ---------------------------------------------------------------------------

// A directory tree as relative paths ("orvan.dir/orvan.exe"); a directory maps to nullopt, a
// symlink to "symlink -> " and its target, a FIFO or device to SPECIAL_FILE.
using Tree = std::map<std::string, std::optional<std::string>>;
inline const std::string SPECIAL_FILE = "(neither a file nor a directory)";

Tree read_tree(const std::string& root);
void write_tree(const std::string& root, const Tree& tree);
// Every difference between two trees, one line each; empty when equal.
std::string tree_diff(const Tree& expected, const Tree& actual);

// Made-up file contents of a given size, different per name, holding the bytes a text-mode copy
// would damage (NUL, CR, LF, Ctrl-Z).
std::string made_up(const std::string& name, std::size_t size);

// A fresh directory under the temporary root, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// DOS find-first/next as the installer sees a host directory: normal files only (no directories,
// no names beginning with "."), names that fit 8.3, wildcards on the padded name and extension,
// in readdir order. Returns the host names.
std::vector<std::string> dos_find(const std::string& host_dir, const std::string& pattern);
std::string upper(std::string s);

// ---- the dialogue ------------------------------------------------------------------------------

enum class Console { Pty, Pipe };

// One run's script: what the program must write, what the user types, and when a diskette changes.
struct Item {
    enum Kind { Out, Skip, Key, Line, Insert, EndInput, Hangup } kind;
    std::string text; // Out: exact output; Skip: output to find, anything before it accepted;
                      // Key: bytes; Line: the typed line (Enter added); Insert: the diskette's dir;
                      // EndInput: the input ends, whatever the program writes then is accepted;
                      // Hangup: the terminal closes (pty only)
};

struct Result {
    bool ok = false;           // the transcript matched and the program ended in time
    std::string failure;       // why not, with the transcript around the first difference
    int exit_code = -1;        // -1 when killed or ended by a signal
    int signal = 0;            // the signal that ended it, if one did
    std::string transcript;    // everything the program wrote (CR removed on a pty)
    bool terminal_restored = true; // pty only: line mode and echo back on after the run
};

struct RunOptions {
    std::vector<std::string> args;                  // words after the program name
    std::map<char, std::string> drives;             // letter -> host directory (A: the symlink)
    std::string cwd;
    Console console = Console::Pty;
    std::string term = "xterm-256color";
    int fd_limit = 0;                               // RLIMIT_NOFILE for the program, 0: inherited
    long file_size_limit = 0;                       // RLIMIT_FSIZE for the program, 0: inherited
    std::string drive_a_link;                       // the symlink that Insert switches
    int timeout_ms = 10000;                         // per wait for output or exit
};

Result run(const RunOptions& options, const std::vector<Item>& script);

// Runs the program under /bin/sh with the whole input given as a here-document.
Result run_heredoc(const RunOptions& options, const std::string& heredoc_body);

// Points the drive A symlink at a diskette directory, atomically.
void insert_diskette(const std::string& link, const std::string& diskette_dir);

std::string escaped(const std::string& s);

} // namespace e2e
