#!/usr/bin/env bash
# Builds the installer and the printer library (installing what the build and the demo images
# need), makes the demo diskette set as images in DIR and starts the installer on them in this
# terminal: drive A a changer of the diskette images, drive C the hard-disk image hd.img.
# Arguments after DIR go to the installer (printer, monitor, dictionary).
#
#   scripts/run-install-demo.sh [DIR [WORD]]
#
# Without DIR the images go into a new directory under ${TMPDIR:-/tmp}, named as it starts. A DIR
# that already holds the six images of a demo set is used as it is, so that a second run installs
# again onto what the first one installed; `rm -rf DIR` starts afresh.
#
# ORVAN_BUILD names another build directory (default: build). A new one is configured without
# the tests; one that exists keeps its settings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVAN_BUILD:-$root/build}"
images=(startup.img system.img dictionary.img dos.img cabinet.img hd.img)

case "${1:-}" in
-h | --help)
    sed -n '2,/^$/s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
-*)
    echo "run-install-demo: unknown option '$1' (see '$0 --help'; a DIR starting with '-' is ./$1)" >&2
    exit 2
    ;;
esac
dir=
if [ $# -ge 1 ]; then
    dir="$(realpath -m -- "$1")"
    shift
fi
# The changer's list is separated by colons, so no path in it can hold one.
if [[ "${dir:-$(realpath -m -- "${TMPDIR:-/tmp}")}" == *:* ]]; then
    echo "run-install-demo: ${dir:-${TMPDIR:-/tmp}} holds a ':', which a drive's list of images cannot name; give another directory" >&2
    exit 2
fi

# Nothing before the installer reads this script's input: it is the installer's answers.
"$root/scripts/deps.sh" demo </dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DORVAN_TESTS=OFF </dev/null >/dev/null
fi
echo "run-install-demo: building the installer and the printer library in $build" >&2
cmake --build "$build" -j "${ORVAN_JOBS:-$(nproc)}" --target orvan_install printers </dev/null >/dev/null

if [ -n "$dir" ]; then
    mkdir -p -- "$dir"
else
    dir="$(realpath -- "$(mktemp -d "${TMPDIR:-/tmp}/orvan-demo.XXXXXX")")"
fi
have=0
for f in "${images[@]}"; do
    if [ -f "$dir/$f" ]; then
        have=$((have + 1))
    fi
done
if [ "$have" -eq "${#images[@]}" ]; then
    echo "run-install-demo: installing onto the demo images already in $dir" >&2
else
    # What the demo script prints is the long way round to what this script does.
    "$root/scripts/make-demo-diskettes.sh" --images "$dir" "$build/printers" </dev/null >/dev/null
    echo "run-install-demo: demo images made in $dir" >&2
fi

changer="$dir/startup.img:$dir/system.img:$dir/dictionary.img:$dir/dos.img:$dir/cabinet.img"
# Ctrl-C or Ctrl-\ ends the installer by its signal: this script still tells where the images
# are, and then ends by the same signal.
trap ':' INT QUIT
status=0
ORVAN_DRIVE_A="$changer" ORVAN_DRIVE_C="$dir/hd.img" "$build/install" "$@" || status=$?
trap - INT QUIT

q() { printf '%q' "$1"; }
cat <<EOF || true

The demo images are in $dir:
  drive A, a changer that puts in the diskette asked for: startup.img,
  system.img, dictionary.img, dos.img, cabinet.img (the File Cabinet Diskette);
  drive C: hd.img
Check an image:  fsck.fat -n $(q "$dir/hd.img")
Look into one:   mdir -i $(q "$dir/hd.img") -/ ::/
Install again:   $(q "$0") $(q "$dir") [printer | monitor | dictionary]
Start afresh:    rm -rf $(q "$dir")
EOF
if ((status > 128 && status < 128 + 65)); then
    kill -s "$((status - 128))" $$
fi
exit "$status"
