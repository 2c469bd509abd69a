// Running other programs from a test: a command run to its end with its output collected and
// read as lines, the exec that every forked child of the test support ends in, how a child's end
// is told, and the end of whatever a test started that is still running.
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

// Clock ticks since boot, the unit in which /proc tells when a process started.
long long ticks_since_boot();
// The processes of the process group or session `id` that are still running (a zombie has
// ended), from /proc; with `started_by` (ticks since boot), only those started by then.
std::vector<int> processes_of(int id, long long started_by = 0);
// Whether process `pid` is still running (not ended, not a zombie).
bool process_running(int pid);
// Ends what is left of the process group or session `id`, one the test started: waits up to
// `grace_ms` for its processes to end by themselves, then kills them and waits until they have
// gone. False when some are still there after all. Once the leader is reaped, another process
// may take its id for a group or session of its own: `started_by` the moment it was reaped keeps
// that one out.
bool end_processes_of(int id, int grace_ms, long long started_by = 0);

}  // namespace e2e
