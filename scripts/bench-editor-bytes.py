#!/usr/bin/env python3
"""Counts the bytes pdefedit sends to an 80x25 pseudo-terminal for single editing steps.

Starts build/pdefedit in a temporary directory under several TERM settings, opens a new
definition, and prints per setting the bytes of: the first screen, the first code page after the
name page, one digit typed into a code field, F2 on a full code page (161 fields redrawn in the
other mode), and PgDn from one code page to the next. The new file is left unsaved (and so
deleted) at the end.

A step's output is taken as complete when the terminal has been quiet for a moment; the figure is
the number of bytes, which does not depend on timing.

    scripts/bench-editor-bytes.py [--build-dir DIR]   (default: build)
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TERMS = ["xterm-256color", "tmux-256color", "screen"]
QUIET_S = 0.4

F2 = b"\x1bOQ"
F10 = b"\x1b[21~"
PGDN = b"\x1b[6~"
ENTER = b"\r"

# (name, keys sent, reported)
STEPS = [
    ("first screen", b"", True),
    ("name typed, first page", b"BENCH" + ENTER, False),
    ("PgDn to the first code page", PGDN, True),
    ("digit typed", b"1", True),
    ("F2 on a full code page", F2, True),
    ("F2 back", F2, True),
    ("PgDn between code pages", PGDN, True),
    ("leave the pages", F10, False),
    ("do not save", b"n" + ENTER, False),
    ("quit", b"y" + ENTER, False),
]


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DORVAN_TESTS=OFF"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "pdefedit", "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "pdefedit")


def drain(master, first_wait):
    """Bytes until the terminal has been quiet for QUIET_S after the first output."""
    got = 0
    wait = first_wait
    while True:
        ready, _, _ = select.select([master], [], [], wait)
        if not ready:
            return got
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += len(chunk)
        wait = QUIET_S


def measure(program, term):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory(prefix="bench-editor-") as cwd:
        proc = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                                start_new_session=True)
        os.close(slave)
        counts = {}
        try:
            for name, keys, reported in STEPS:
                if keys:
                    os.write(master, keys)
                n = drain(master, 5)
                if reported:
                    counts[name] = n
            status = proc.wait(timeout=10)
            if status != 0:
                raise RuntimeError(f"pdefedit under {term} ended with status {status}")
            if os.listdir(cwd):
                raise RuntimeError(f"pdefedit under {term} left {os.listdir(cwd)}")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = build(os.path.abspath(args.build_dir))
    names = [name for name, _, reported in STEPS if reported]
    results = {term: measure(program, term) for term in TERMS}
    width = max(len(n) for n in names)
    print(f"{'bytes sent':<{width}}  " + "  ".join(f"{t:>14}" for t in TERMS))
    for name in names:
        print(f"{name:<{width}}  " + "  ".join(f"{results[t][name]:>14}" for t in TERMS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
