#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60) on a seed corpus of printer definitions. Exits non-zero when a target crashes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DORVAN_FUZZ=ON -DORVAN_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target prt_fuzz >/dev/null

corpus="$build/corpus/prt"
mkdir -p "$corpus"
# Seeds: the empty definition, the LASER one, an over-long name, a group of eight codes.
python3 - "$corpus" <<'PY'
import sys, os
d = sys.argv[1]
def definition(head, groups):
    b = bytearray(head)
    for g in range(47):
        b += b"\xff\x0a"
        if g < len(groups):
            b += bytes(groups[g])
    return bytes(b)
seeds = {
    "empty": definition(b"#", []),
    "laser": definition(b"*LASER", [[27, 69]]),
    "long-name": definition(b"#ABCDEFGHIJKLMNOPQRSTUVWXYZ", [[1]]),
    "eight-codes": definition(b"#", [[], [], [], [], [], [], [], [1, 2, 3, 4, 5, 6, 7, 8], [9]]),
    "full": definition(b"*EPSON FX-80", [[27, g % 200 + 1, 3, 4, 5, 6, 7] for g in range(47)]),
    "bare-newlines": b"#NAME\n\x1b\n\x1b\x45\xff\x0a\x01",
}
for name, data in seeds.items():
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
PY

"$build/prt_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$build/" "$corpus" 2>"$build/prt_fuzz.log" || {
    tail -40 "$build/prt_fuzz.log" >&2
    echo "fuzz: prt_fuzz failed; see $build/prt_fuzz.log" >&2
    exit 1
}
tail -1 "$build/prt_fuzz.log"
