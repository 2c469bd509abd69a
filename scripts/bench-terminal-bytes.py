#!/usr/bin/env python3
"""Counts the bytes the terminal side of pdefedit's screen sends through a pseudo-terminal.

Runs termbench (screen/terminal/e2e) on an 80x25 pseudo-terminal under several TERM settings and
prints, per setting, the bytes of: the first editor-like screen, one character typed into a
field, a page change in the editor's window, and a change of all 2000 cells.

    scripts/bench-terminal-bytes.py [--build-dir DIR]   (default: build)
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TERMS = ["xterm-256color", "tmux-256color", "screen", "vt100"]
STEPS = ["drawn", "typed", "page", "full"]
TYPED_AIM = 20


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "termbench", "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "termbench")


def measure(program, term):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    marker_r, marker_w = os.pipe()
    env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8")
    proc = subprocess.Popen([program, str(marker_w)], stdin=slave, stdout=slave, stderr=slave,
                            pass_fds=(marker_w,), env=env, start_new_session=True)
    os.close(slave)
    os.close(marker_w)
    counts = {}
    pending = b""
    got = 0
    markers = b""
    try:
        while len(counts) < len(STEPS):
            ready, _, _ = select.select([master, marker_r], [], [], 10)
            if not ready:
                raise RuntimeError(f"termbench under {term} stopped answering")
            if master in ready:
                got += len(os.read(master, 65536))
            if marker_r in ready:
                data = os.read(marker_r, 256)
                if not data:
                    raise RuntimeError(f"termbench under {term} ended early")
                markers += data
                while b"\n" in markers:
                    name, markers = markers.split(b"\n", 1)
                    # The step's output is in the terminal already: take what is left of it.
                    while select.select([master], [], [], 0)[0]:
                        chunk = os.read(master, 65536)
                        if not chunk:
                            break
                        got += len(chunk)
                    counts[name.decode()] = got
                    got = 0
                    os.write(master, b"x")
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(marker_r)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    program = build(os.path.abspath(args.build_dir))

    print("bytes sent to an 80x25 terminal")
    print(f"{'TERM':<16}" + "".join(f"{s:>8}" for s in STEPS))
    typed_xterm = None
    for term in TERMS:
        counts = measure(program, term)
        print(f"{term:<16}" + "".join(f"{counts[s]:>8}" for s in STEPS))
        if term == "xterm-256color":
            typed_xterm = counts["typed"]
    print()
    print("drawn: first editor-like screen; typed: one character in a field; "
          "page: next page in the 19x76 window; full: all 2000 cells changed")
    verdict = "within" if typed_xterm <= TYPED_AIM else "OVER"
    print(f"typed character under xterm-256color: {typed_xterm} bytes ({verdict} the aim of {TYPED_AIM})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
