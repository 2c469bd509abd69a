// Running other programs from a test: a command run to its end with its output collected and
// read as lines, the exec that every forked child of the test support ends in, and how a child's
// end is told.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct command_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv without a shell, standard input from /dev/null, and collects its output.
command_result run_command(const std::vector<std::string>& argv);

// A program's output as its lines, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// `text` quoted for sh.
std::string shell_quote(const std::string& text);

// In a forked child: runs argv, searched for in PATH; the child ends with 127 when it cannot.
[[noreturn]] void exec_argv(const std::vector<std::string>& argv);

// The user nobody, for what another user than the tests' own does.
constexpr uid_t NOBODY_UID = 65534;
constexpr gid_t NOBODY_GID = 65534;

// Runs `body` in a forked child that has become the user `uid` (group `gid`, no other groups):
// the child's exit status, `body`'s result. nullopt when this process may not become that user
// (only a privileged one may), and `body` has not run.
std::optional<int> run_as_user(uid_t uid, gid_t gid, const std::function<int()>& body);

// A wait status as a shell shows it: the exit status, or 128 + the signal that ended it.
int decode_status(int raw);

// A signal's name without its SIG, as a test's name: "TERM", "RTMIN".
std::string signal_name(int sig);

}  // namespace e2e
