#!/usr/bin/env bash
# Builds pdefedit (installing what the build needs) and starts it in this terminal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DORVAN_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target pdefedit >/dev/null
exec "$root/build/pdefedit"
