#!/usr/bin/env bash
# Times the installer's copy (copy_files: 32767-byte reads and writes) against cp on one 256 MiB
# file, in one run, and checks that every copy holds the source's bytes exactly.
#
#   scripts/bench-copy.sh [rounds] [work dir]
#
# Each round copies the file once with each (in alternating order, after a sync, onto a new
# target); the medians are compared. Aim: copy_files no slower than cp by more than 10 %.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
base="${2:-${TMPDIR:-/tmp}}"

"$root/scripts/deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVAN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target copy_bench >/dev/null
bench="$build/bench/copy_bench"

work="$(mktemp -d "$base/bench-copy.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/cp" "$work/install"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/a/big.bin"
cat "$work/a/big.bin" >/dev/null # the source is read from the page cache by both

now() { date +%s%N; }
run_cp() {
    rm -f "$work/cp/big.bin"
    sync
    local t0 t1
    t0=$(now)
    cp "$work/a/big.bin" "$work/cp/big.bin"
    t1=$(now)
    cp_times+=("$(((t1 - t0) / 1000))")
}
run_install() {
    rm -f "$work/install/big.bin"
    sync
    local t0 t1
    t0=$(now)
    "$bench" "$work/a" "$work/install" big.bin >/dev/null 2>"$work/report"
    t1=$(now)
    install_times+=("$(((t1 - t0) / 1000))")
}

cp_times=()
install_times=()
for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then run_cp; run_install; else run_install; run_cp; fi
    if ! cmp -s "$work/a/big.bin" "$work/cp/big.bin" || ! cmp -s "$work/a/big.bin" "$work/install/big.bin"; then
        echo "bench-copy: a copy differs from its source" >&2
        exit 1
    fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cp_med=$(median "${cp_times[@]}")
in_med=$(median "${install_times[@]}")
awk -v c="$cp_med" -v i="$in_med" -v n="$rounds" -v ct="${cp_times[*]}" -v it="${install_times[*]}" 'BEGIN {
    printf "256 MiB, %d rounds, bytes identical in every copy\n", n
    printf "cp          median %8.1f ms   (each: %s us)\n", c / 1000, ct
    printf "copy_files  median %8.1f ms   (each: %s us)\n", i / 1000, it
    r = i / c
    printf "ratio copy_files / cp = %.3f: %s\n", r, (r <= 1.10 ? "within the aim (at most 1.10)" : "slower than the aim of 1.10")
}'
