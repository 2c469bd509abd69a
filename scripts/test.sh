#!/usr/bin/env bash
# Builds everything twice (plain, then under ASan+UBSan), warnings as errors, and runs the whole
# test suite in both, then runs the fuzz targets briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
export LC_ALL=C.UTF-8
"$root/scripts/deps.sh" test

cmake -S "$root" -B "$root/build" -DORVAN_TESTS=ON -DORVAN_WERROR=ON >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure --no-tests=error

cmake -S "$root" -B "$root/build-asan" -DORVAN_TESTS=ON -DORVAN_SANITIZE=ON -DORVAN_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure --no-tests=error

if [ -x "$root/scripts/fuzz.sh" ]; then
    "$root/scripts/fuzz.sh" 20
fi
