#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60) on a small seed corpus made here. Exits non-zero when a target crashes or one of
# its checks fails; the others still run. ORVAN_FUZZ_BUILD names another build directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${ORVAN_FUZZ_BUILD:-$root/build-fuzz}"
targets="prt_fuzz keymap_fuzz console_fuzz wildcard_fuzz dos_path_fuzz"

cmake -S "$root" -B "$build" -DORVAN_FUZZ=ON -DORVAN_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets >/dev/null

# Seeds. The shape of each target's input is described in its source.
python3 - "$build/corpus" <<'PY'
import sys, os
root = sys.argv[1]

def definition(head, groups):
    b = bytearray(head)
    for g in range(47):
        b += b"\xff\x0a"
        if g < len(groups):
            b += bytes(groups[g])
    return bytes(b)

seeds = {
    # The empty definition, the LASER one, an over-long name, a group of eight codes.
    "prt": {
        "empty": definition(b"#", []),
        "laser": definition(b"*LASER", [[27, 69]]),
        "long-name": definition(b"#ABCDEFGHIJKLMNOPQRSTUVWXYZ", [[1]]),
        "eight-codes": definition(b"#", [[], [], [], [], [], [], [], [1, 2, 3, 4, 5, 6, 7, 8], [9]]),
        "full": definition(b"*EPSON FX-80", [[27, g % 200 + 1, 3, 4, 5, 6, 7] for g in range(47)]),
        "bare-newlines": b"#NAME\n\x1b\n\x1b\x45\xff\x0a\x01",
    },
    # Cursor keys, Alt, UTF-8 (one overlong), keys curses decoded.
    "keymap": {
        "arrows": b"\x01\x1b[A\x1bOB\x1b[1~",
        "alt": b"\x00\x1bx\x1b\x1b\x1bO",
        "utf8": b"\x01\xc3\xa9\xe2\x95\x94\xe0\x81\x80",
        "curses": b"\x01\x1b\xfe\x03\xfe\x0a",
    },
    # Keys, an edited line, Esc with pauses, a line at its limit.
    "console": {
        "keys": b"\x00\x1b[A\x1bOP\x1b[24~x\x7f\x00",
        "line": b"\x20ab\x7fc\x1b[D\r\xc3\xa9\x7f\r",
        "pauses": b"\x51\x1b\x1b[A\x1bx\x1b[1",
        "full-line": b"\x40" + b"x" * 126 + b"\xc3\xa9\r",
    },
    "wildcard": {
        "star": b"*.TXT\0readme.txt",
        "query": b"A?C.*\0abc.d",
        "long": b"LONGNAME.EXT\0longname.ext",
    },
    # A tree (count, then kind/name/target triples), the flags byte, then requests: walks into a
    # directory, climbs out of it, lists, reads, writes and updates through links, the NUL device.
    "dos_path": {
        "walk": b"\x00\x00\x02C:\\README.TXT\n\x01C:\\SUB\n\x02INNER.DAT\n\x04*.*\n\x0a\n"
                b"\x02..\\..\\OUTSIDE\\SECRET.TXT\n\x03C:SUB\\DEEP\\X\n",
        "names": b"\x00\x00\x04D:\\*.PRT\n\x05c:\\mixed.prt\n\x02NUL\n\x06NUL\n",
        "links": b"\x04\x03\x23\x05\x03\x24\x06\x03\x27\x0b\x03\x2d\x08\x00"
                 b"\x02C:\\X\n\x04C:\\*.*\n\x06C:\\X\n\x07C:\\SUB\\X\n\x02D:\\X\n",
        "fifos": b"\x02\x02\x00\x02\x01\x01\x01\x04C:\\*.*\n\x02C:\\README.TXT\n\x07C:\\README.TXT\n\x08C:\\NEW\n",
    },
}
for target, files in seeds.items():
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
PY

status=0
run() { # target, corpus, longest input
    if ! "$build/$1" -max_total_time="$seconds" -max_len="$3" -timeout=10 \
        -artifact_prefix="$build/" "$build/corpus/$2" 2>"$build/$1.log"; then
        tail -40 "$build/$1.log" >&2
        echo "fuzz: $1 failed; see $build/$1.log" >&2
        status=1
        return
    fi
    echo "$1: $(tail -1 "$build/$1.log")"
}
run prt_fuzz prt 4096
run keymap_fuzz keymap 64
run console_fuzz console 512
run wildcard_fuzz wildcard 64
run dos_path_fuzz dos_path 256
exit $status
