#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60) on a small seed corpus made here. Exits non-zero when a target crashes or one of
# its checks fails; the others still run. ORVAN_FUZZ_BUILD names another build directory, ORVAN_JOBS
# the number of parallel build jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${ORVAN_FUZZ_BUILD:-$root/build-fuzz}"
targets="prt_fuzz keys_fuzz console_fuzz wildcard_fuzz dos_path_fuzz fat_fuzz"
# The printer library is built too: its definitions are seeds of prt_fuzz.
build_targets="$targets printers"

cmake -S "$root" -B "$build" -DORVAN_FUZZ=ON -DORVAN_TESTS=OFF -DORVAN_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${ORVAN_JOBS:-$(nproc)}" --target $build_targets >/dev/null
echo "fuzz: built in $build"

# Seeds. The shape of each target's input is described in its source.
python3 - "$build/corpus" <<'PY'
import sys, os
root = sys.argv[1]

def diskette():
    import struct
    boot = bytearray(512)
    boot[0:3] = b"\xeb\x3c\x90"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2, 0, 0)
    boot[510:512] = b"\x55\xaa"
    fat = bytearray(9 * 512)
    # FILE.TXT in clusters 2 and 3, the directory SUB in 4, SUB\INNER.TXT in 5.
    entries = {0: 0xFF0, 1: 0xFFF, 2: 3, 3: 0xFFF, 4: 0xFFF, 5: 0xFFF}
    for c, v in entries.items():
        at = c * 3 // 2
        w = struct.unpack_from("<H", fat, at)[0]
        w = (w & 0x000F) | (v << 4) if c & 1 else (w & 0xF000) | v
        struct.pack_into("<H", fat, at, w)
    def entry(name, attr, cluster, size):
        return name + bytes([attr]) + bytes(14) + struct.pack("<HI", cluster, size)
    root = entry(b"NO NAME    ", 0x08, 0, 0) + entry(b"\xe5OLD    TXT", 0x20, 0, 0)
    root += b"\x41O\x00R\x00V\x00A\x00N\x00\x0f\x00\x00.\x00B\x00A\x00T\x00\x00\x00\xff\xff\x00\x00\xff\xff\xff\xff"
    root += entry(b"FILE    TXT", 0x20, 2, 700) + entry(b"SUB        ", 0x10, 4, 0)
    root += entry(b"O RVAN  XYZ", 0x20, 0, 0) + entry(b"\x05BC     TXT", 0x20, 0, 0)
    root = root.ljust(14 * 512, b"\0")
    data = bytes(range(256)) * 4
    sub = entry(b".          ", 0x10, 4, 0) + entry(b"..         ", 0x10, 0, 0) + entry(b"INNER   TXT", 0x20, 5, 10)
    clusters = data + sub.ljust(512, b"\0") + b"inner text".ljust(512, b"\0")
    return bytes(boot) + bytes(fat) * 2 + root + clusters

seeds = {
    # Raw bytes: cursor keys, Alt, UTF-8 (one overlong), sequences split by short and long pauses,
    # the program's own sequences. Made input (bit 2): a few items of each kind.
    "keys": {
        "arrows": b"\x01\x1b[A\x1bOB\x1b[1~\x1bOx",
        "alt": b"\x00\x1bx\x1b\x1b\x1bO\xfe\x40\x1b\x1b[A",
        "utf8": b"\x01\xc3\xa9\xe2\x95\x94\xe0\x81\x80\xc3\xfe\x10\xa9",
        "split": b"\x00\x1b[<0;1\xfe\x0a0;10M\x1b]0;ti\xfe\x0atle\x07\x1b[M\xfe\x30 #(",
        "added": b"\x02\x1b[1;5C\x03\x1bOx\x1b\t\x1b[3$z",
        "made": b"\x04\x00\x01\x00\x00\x02\x00\x01\x03\x00\x02\x04\x30\x07\x10\x80\x06\x05\x40\x00\x07",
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
    # The start of a 1.44 MB diskette: its boot sector, FATs, root and first clusters.
    "fat": {"diskette": diskette()},
}
for target, files in seeds.items():
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
PY

# prt_fuzz: the definitions kept with the editor (an empty one, a short one, an over-long name,
# a group of eight codes, a full one, bare line ends) and every definition of the library.
mkdir -p "$build/corpus/prt"
cp "$root"/editor/prt_seeds/*.prt "$build"/printers/*.prt "$build/corpus/prt/"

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
run keys_fuzz keys 256
run console_fuzz console 512
run wildcard_fuzz wildcard 64
run dos_path_fuzz dos_path 256
run fat_fuzz fat 20000
exit $status
