#!/usr/bin/env bash
# Start-up of the two programs beside the floor a terminal program can reach: the time from the
# start to the whole first frame on an 80x25 pseudo-terminal, the peak resident memory, and the
# system calls of the start, for
#   pdefedit   the editor up to its file name prompt;
#   install    the installer up to its first screen (drive A an empty directory);
#   minimal    a minimal ncurses program that draws the editor's name prompt (frame, title, help
#              lines, the prompt and its field) and waits for a key, built here and never shipped;
#   dialog     Debian's dialog drawing an input box with the same prompt.
#
#   scripts/bench-startup.sh [runs]          (default 40 runs of each, interleaved)
#
# The first frame is complete when the terminal has been quiet for 150 ms after it; the time is
# that of its last byte. Peak memory is VmHWM of the process once its frame is drawn (its own
# memory after exec, not that of the process that started it); the run then ends by SIGTERM.
# The figures are the median and the lowest of the runs, and the highest peak. The system calls
# are counted once, with strace -f, from exec up to the first wait for a key.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-40}"

"$root/scripts/deps.sh" bench

build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVAN_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target pdefedit orvan_install >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-startup.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The floor: what any ncurses program does to show this screen and wait for a key.
cat >"$work/minimal.c" <<'C'
#define _XOPEN_SOURCE_EXTENDED 1
#include <curses.h>
#include <locale.h>

int main(void)
{
    setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    attrset(A_NORMAL);
    mvadd_wch(0, 0, WACS_D_ULCORNER);
    mvhline_set(0, 1, WACS_D_HLINE, 78);
    mvadd_wch(0, 79, WACS_D_URCORNER);
    mvvline_set(1, 0, WACS_D_VLINE, 23);
    mvvline_set(1, 79, WACS_D_VLINE, 23);
    mvadd_wch(24, 0, WACS_D_LLCORNER);
    mvhline_set(24, 1, WACS_D_HLINE, 78);
    mvadd_wch(24, 79, WACS_D_LRCORNER);
    attrset(A_BOLD);
    mvaddstr(1, 28, "ORVANTINE PRINTER SETUP");
    mvaddstr(22, 4, "FUNCTION:  F2=ASCII/DECIMAL MODE F10=EXIT        PAGE: PgUp=UP PgDn=DOWN");
    mvaddstr(23, 4, "FIELD:  UP=PREV DOWN=NEXT  HOME=FIRST END=LAST   COL: TAB=NEXT BTAB=PREV");
    attrset(A_NORMAL);
    mvaddstr(8, 10, "Enter the printer file name :");
    attrset(A_REVERSE);
    mvaddstr(8, 39, "____________________");
    move(8, 39);
    refresh();
    getch();
    endwin();
    return 0;
}
C
gcc -O2 -o "$work/minimal" "$work/minimal.c" -lncursesw
mkdir "$work/drive-a" "$work/files"

python3 - "$runs" "$work" "$build/pdefedit" "$build/install" <<'PY'
import fcntl, os, pty, re, select, signal, statistics, struct, subprocess, sys, termios, time

runs, work, pdefedit, install = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
QUIET_S = 0.15
PROGRAMS = [
    ("pdefedit", [pdefedit]),
    ("install", [install]),
    ("minimal", [os.path.join(work, "minimal")]),
    ("dialog", ["dialog", "--inputbox", "Enter the printer file name :", "8", "60"]),
]
ENV = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", ORVAN_DRIVE_A=os.path.join(work, "drive-a"))
ENV.pop("ORVAN_DRIVE_C", None)


def terminal():
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return master, slave


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def one_run(argv):
    """Seconds to the last byte of the first frame, and the peak memory in KiB."""
    master, slave = terminal()
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=ENV,
                         cwd=os.path.join(work, "files"), start_new_session=True)
    os.close(slave)
    last = None
    while True:
        ready, _, _ = select.select([master], [], [], QUIET_S if last is not None else 5)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        last = time.perf_counter()
    peak = peak_kib(p.pid)
    p.send_signal(signal.SIGTERM)
    while p.poll() is None:
        # What it writes as it ends must not fill the terminal and hold it up.
        if select.select([master], [], [], 0.05)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                pass
    os.close(master)
    if last is None:
        sys.exit("bench-startup: %s drew nothing" % argv[0])
    return last - start, peak


# A system call that waits for the first key: where the start ends.
WAITS_FOR_INPUT = re.compile(r"^\d+ +(read|poll|ppoll|select|pselect6)\((0,|\[\{fd=0,|1, \[0\])")


def start_calls(argv):
    """System calls from exec to the first wait for a key (strace -f); the traced run then ends."""
    master, slave = terminal()
    log = os.path.join(work, "strace.txt")
    p = subprocess.Popen(["strace", "-f", "-o", log] + argv, stdin=slave, stdout=slave, stderr=slave, env=ENV,
                         cwd=os.path.join(work, "files"), start_new_session=True)
    os.close(slave)
    seen = False
    while True:
        ready, _, _ = select.select([master], [], [], 0.5 if seen else 10)
        if not ready:
            break
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
        seen = True
    # The program itself, not strace: its first child.
    children = open("/proc/%d/task/%d/children" % (p.pid, p.pid)).read().split()
    os.kill(int(children[0]), signal.SIGKILL)
    p.wait()
    os.close(master)
    calls = 0
    for line in open(log):
        if WAITS_FOR_INPUT.match(line):
            break
        if not line.split(None, 1)[1].startswith(("+++", "---")):
            calls += 1
    return calls


results = {name: ([], []) for name, _ in PROGRAMS}
for _ in range(runs):
    for name, argv in PROGRAMS:
        t, peak = one_run(argv)
        results[name][0].append(t * 1000)
        results[name][1].append(peak / 1024)

print("%-10s %10s %10s %12s %10s" % ("program", "median ms", "lowest ms", "peak MiB", "syscalls"))
floor = statistics.median(results["minimal"][0])
for name, argv in PROGRAMS:
    times, peaks = results[name]
    print("%-10s %10.2f %10.2f %12.2f %10d" % (name, statistics.median(times), min(times), max(peaks),
                                                start_calls(argv)))
for name in ("pdefedit", "install"):
    print("%s: first frame %.2f times the minimal ncurses program's, %.2f times dialog's" %
          (name, statistics.median(results[name][0]) / floor,
           statistics.median(results[name][0]) / statistics.median(results["dialog"][0])))
PY
