#!/usr/bin/env bash
# Builds the programs, the printer library and the manual pages (installing what the build
# needs), then starts pdefedit in this terminal; arguments go to pdefedit. Afterwards
# `cmake --install build` installs everything that was built.
#
# ORVAN_BUILD names another build directory (default: build). A new one is configured without
# the tests; one that exists keeps its settings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVAN_BUILD:-$root/build}"
"$root/scripts/deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DORVAN_TESTS=OFF >/dev/null
fi
echo "run-pdefedit: building in $build" >&2
cmake --build "$build" -j "${ORVAN_JOBS:-$(nproc)}" >/dev/null
exec "$build/pdefedit" "$@"
