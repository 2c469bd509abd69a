#!/usr/bin/env bash
# Lays out the C++ sources (every tracked .cpp and .h file) as .clang-format says, with
# clang-format 14.
#   scripts/format.sh           formats them in place
#   scripts/format.sh --check   changes nothing: lists the files that differ and exits 1 if any do
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=0
case "${1:-}" in
"") ;;
--check) check=1 ;;
*)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

# Another version lays the same file out differently; only 14 is the reference.
format=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
        format="$candidate"
        break
    fi
done
if [ -z "$format" ]; then
    echo "format: clang-format 14 is needed (Debian: apt-get install clang-format-14)" >&2
    exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "$check" -eq 0 ]; then
    "$format" -i --style=file "${files[@]}"
    exit 0
fi
# One clang-format per file, run on all cores at once; the files that differ, sorted.
differ="$(printf '%s\0' "${files[@]}" |
    xargs -0 -n 8 -P "$(nproc)" sh -c 'for f; do "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' "$format" |
    sort)"
if [ -n "$differ" ]; then
    echo "$differ"
    exit 1
fi
