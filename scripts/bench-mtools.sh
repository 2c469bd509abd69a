#!/usr/bin/env bash
# The cost of one file written, one read, one wildcard listing and one free-space query on a 1.44 MB
# diskette image and a 32 MB hard-disk image through mtools, beside the same on a directory drive.
#
#   scripts/bench-mtools.sh [files] [bytes per file] [work dir]
#
# Defaults: 20 files of 32767 bytes (one copy block). Every read is checked against what was written.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-20}"
bytes="${2:-32767}"
base="${3:-${TMPDIR:-/tmp}}"

"$root/scripts/deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVAN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mtools_bench >/dev/null

work="$(mktemp -d "$base/bench-mtools.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "$(mtools --version | head -1), $(nproc) cores"
"$build/bench/mtools_bench" "$work" "$files" "$bytes"
