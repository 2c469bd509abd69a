// pdefedit ended with changes unsaved, on pseudo-terminals of its own: a hangup racing the end of
// its input, and two runs on one file ending at once. The recovery file must always be whole,
// its own, and told on standard error.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/definitions.h"
#include "testing/pty.h"

using e2e::bytes;
using e2e::definition;
using e2e::pty_process;

namespace {

const std::string pdefedit = PDEFEDIT_PATH;

const std::string DOWN = "\x1b[B";
const std::string PGDN = "\x1b[6~";
// The heading of the first code page: once it shows, every key before PgDn has been taken.
const std::string CODE_PAGE = "On Codes";

// The editor on LASER.prt in `dir`, on a terminal that is not its controlling one: closed, it
// ends the input and sends no hangup, which is left to the test (as to a shell). Standard error
// goes to the file `errors` there, which outlives the terminal.
pty_process editor_in(const std::string& dir, const std::string& errors)
{
    e2e::child_options o;
    o.no_core = true;
    o.cwd = dir;
    o.env = {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
    return pty_process({"sh", "-c", "exec \"$0\" LASER.prt 2>" + errors, pdefedit}, o);
}

// The printer name's first letter typed over with `letter`, then PgDn: an unsaved change.
::testing::AssertionResult change_name(pty_process& e, char letter)
{
    if (!e.running_ok() || !e.read_until("Printer name? :") || !e.send(DOWN + letter + PGDN) ||
        !e.read_until(CODE_PAGE)) {
        return ::testing::AssertionFailure() << "no code page after the change:\n" << e2e::escaped(e.output());
    }
    return ::testing::AssertionSuccess();
}

std::string told(const std::string& name) { return "pdefedit: unsaved changes written to " + name; }

TEST(PdefeditHangup, RacingTheEndOfInputTheRecoveryFileIsWholeAndTold)
{
    e2e::temp_dir dir;
    const bytes original = definition("*LASER", {{27, 69}});
    std::mt19937 rng(19);
    int ended_by_hangup = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ::unlink(dir.file("LASER.prt.sav").c_str());
        ASSERT_TRUE(e2e::write_bytes(dir.file("LASER.prt"), original));
        ::unlink(dir.file("errors").c_str());
        pty_process e = editor_in(dir.path(), "errors");
        ASSERT_TRUE(change_name(e, 'M'));

        // As a closing terminal does: the input ends and a hangup comes, in either order, a
        // moment apart.
        const bool input_first = rng() % 2 == 0;
        const auto apart = std::uniform_int_distribution<useconds_t>(0, 1000)(rng);
        if (input_first) {
            e.close_terminal();
        } else {
            e.signal(SIGHUP);
        }
        ::usleep(apart);
        if (input_first) {
            e.signal(SIGHUP);
        } else {
            e.close_terminal();
        }
        const std::optional<int> status = e.wait_for_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(*status == 128 + SIGHUP || *status == 1) << *status;
        ended_by_hangup += *status == 128 + SIGHUP ? 1 : 0;

        EXPECT_EQ(e2e::read_bytes(dir.file("LASER.prt.sav")), definition("*MASER", {{27, 69}}));
        EXPECT_EQ(e2e::read_bytes(dir.file("LASER.prt")), original);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"LASER.prt", "LASER.prt.sav", "errors"}))
            << "nothing else beside";
        const std::vector<std::string> errors = e2e::lines_of(e2e::read_file(dir.file("errors")));
        ASSERT_FALSE(errors.empty()) << "nothing told";
        EXPECT_EQ(errors[0], told("LASER.prt.sav"));
    }
    EXPECT_GT(ended_by_hangup, 0) << "the hangup never came first: the race was not run";
}

TEST(PdefeditTwoRuns, EndingAtOnceEachKeepsItsChangesInARecoveryFileOfItsOwn)
{
    e2e::temp_dir dir;
    ASSERT_TRUE(e2e::write_bytes(dir.file("LASER.prt"), definition("*LASER", {{27, 69}})));
    pty_process first = editor_in(dir.path(), "first.errors");
    pty_process second = editor_in(dir.path(), "second.errors");
    ASSERT_TRUE(change_name(first, 'A'));
    ASSERT_TRUE(change_name(second, 'B'));
    ASSERT_TRUE(first.signal(SIGTERM));
    ASSERT_TRUE(second.signal(SIGTERM));
    EXPECT_EQ(first.wait_for_exit(), 128 + SIGTERM);
    EXPECT_EQ(second.wait_for_exit(), 128 + SIGTERM);

    EXPECT_EQ(dir.names(), (std::vector<std::string>{"LASER.prt", "LASER.prt.sav", "LASER.prt.sav.1", "first.errors",
                                                     "second.errors"}));
    std::vector<bytes> kept = {e2e::read_bytes(dir.file("LASER.prt.sav")),
                               e2e::read_bytes(dir.file("LASER.prt.sav.1"))};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<bytes>{definition("*AASER", {{27, 69}}), definition("*BASER", {{27, 69}})}));
    // Each run names the file that holds its own changes.
    for (const auto& [errors, head] : {std::pair{"first.errors", "*AASER"}, std::pair{"second.errors", "*BASER"}}) {
        const std::string own = e2e::read_bytes(dir.file("LASER.prt.sav")) == definition(head, {{27, 69}})
                                    ? "LASER.prt.sav"
                                    : "LASER.prt.sav.1";
        EXPECT_EQ(e2e::read_file(dir.file(errors)), told(own) + "\n") << errors;
    }
}

}  // namespace
