#!/usr/bin/env bash
# Makes a demo diskette set (made-up files, none from a real product) and a hard disk with DOS, so that
# `install` can be tried at once, and prints how to run it.
#
#   scripts/make-demo-diskettes.sh [--images] <dir> [<printers>]
#
# The Startup Diskette gets the real printer definitions of the library (printers/), as built
# into <printers> (default: build/printers; cmake --build build --target printers). Installed
# (share/orvantine), the script takes the library beside it and the installer from bin/.
# <dir>/startup, system, dictionary, dos and cabinet (blank) are the diskettes, <dir>/hd the hard
# disk (drive C), holding only a command.com. <dir>/drive-a is drive A: a symlink to the diskette "in the drive", switched with
# <dir>/insert <diskette> as a user swaps diskettes.
#
# With --images the same diskettes are 1.44 MB FAT images made with mtools (<dir>/startup.img and so
# on, names in upper case as DOS writes them, each with a volume serial of its own), and the hard
# disk is both the directory <dir>/hd and the 32 MB FAT16 image <dir>/hd.img.
set -euo pipefail
images=
if [ "${1:-}" = --images ]; then
    images=1
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 [--images] <dir> [<printers>]" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
self="$here/$(basename "$0")"
if [ -d "$here/printers" ]; then
    installer="$(cd "$here/../.." && pwd)/bin/orvan-install"
    printers="${2:-$here/printers}"
    build_hint=""
else
    root="$(cd "$here/.." && pwd)"
    installer="$root/build/install"
    printers="${2:-$root/build/printers}"
    build_hint="; build them: cmake --build $root/build --target printers"
fi
if ! ls "$printers"/*.prt >/dev/null 2>&1; then
    echo "no printer definitions in $printers$build_hint" >&2
    exit 1
fi
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
if [ -n "$images" ]; then
    for t in mformat mmd mcopy; do
        if ! command -v "$t" >/dev/null; then
            echo "$t is missing: install mtools (scripts/deps.sh does)" >&2
            exit 1
        fi
    done
    out="$dir"
    for f in startup.img system.img dictionary.img dos.img cabinet.img hd.img hd; do
        if [ -e "$out/$f" ]; then
            echo "$out/$f already exists; give an empty or new directory" >&2
            exit 1
        fi
    done
    # The diskettes are made as directories first, then copied into their images.
    dir="$(mktemp -d "${TMPDIR:-/tmp}/orvan-demo.XXXXXX")"
    trap 'rm -rf "$dir"' EXIT
fi
for d in startup system dictionary dos cabinet hd; do
    if [ -e "$dir/$d" ] && [ -n "$(ls -A "$dir/$d")" ]; then
        echo "$dir/$d already holds files; give an empty or new directory" >&2
        exit 1
    fi
done

# file <path> <size>: a made-up file of about that many bytes, its first line naming it.
file() {
    mkdir -p "$(dirname "$1")"
    {
        printf 'ORVANTINE demo file %s (made up)\r\n' "$(basename "$1")"
        head -c "$2" /dev/zero | tr '\0' 'x'
        printf '\r\n'
    } >"$1"
}

s="$dir/startup"
file "$s/orvan.bat" 20
file "$s/orvan.dir/orvan.exe" 40000
file "$s/orvan.dir/orvan.ovl" 30000
file "$s/orvan.dir/orvan.hlp" 12000
file "$s/orvan.dir/orvan.msg" 9000
file "$s/orvan.dir/usxlat.exe" 2000
file "$s/orvan.dir/ukxlat.exe" 2000
file "$s/orvan.dir/runpdef.bat" 40
file "$s/orvan.dir/pdefedit.exe" 30000
file "$s/orvan.dir/hdsetup.bat" 60
file "$s/orvan.dir/drwr1.rep" 1500
file "$s/orvan.dir/drwr2.rep" 700
cp "$printers"/*.prt "$s/orvan.dir/"

y="$dir/system"
file "$y/orvan.dir/orvan.ov2" 50000
file "$y/orvan.dir/orvan.ov3" 40000
file "$y/orvan.dir/ospell.exe" 20000
file "$y/orvan.dir/hyphen.dat" 3000
file "$y/orvan.dir/help.txt" 2000

file "$dir/dictionary/orvan.spl/mainlex.mlx" 80000
file "$dir/dictionary/orvan.spl/userlex.usr" 100

file "$dir/dos/command.com" 25000
printf 'FILES=10\r\n' >"$dir/dos/config.sys"

mkdir -p "$dir/cabinet"
file "$dir/hd/command.com" 25000 # the hard disk already has DOS

if [ -n "$images" ]; then
    # mtools gets the image as descriptor 3, so no file name can be taken for an option or an
    # offset; new names are plain 8.3 entries, and no user's mtools settings apply.
    export MTOOLS_NO_VFAT=1 HOME=/dev/null MTOOLSRC=/dev/null
    # to_image <tree> <image> <megabytes, 0 for a 1.44 MB diskette>
    to_image() {
        # A serial of its own for each diskette, by which DOS and emulators tell them apart
        # (mformat's own comes from the clock, the same for images made in one second).
        local serial
        serial="$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
        if [ "$3" = 0 ]; then
            truncate -s 1474560 "$2"
            mformat -i /dev/fd/3 -N "$serial" -f 1440 :: 3<>"$2"
        else
            truncate -s "$(($3 * 1024 * 1024))" "$2"
            mformat -i /dev/fd/3 -N "$serial" -T "$(($3 * 2048))" :: 3<>"$2"
        fi
        local rel
        # The names are this script's own; a directory sorts before what it holds.
        (cd "$1" && find . -mindepth 1 | LC_ALL=C sort) | while IFS= read -r rel; do
            rel="${rel#./}"
            if [ -d "$1/$rel" ]; then
                mmd -i /dev/fd/3 "::/${rel^^}" 3<>"$2"
            else
                mcopy -i /dev/fd/3 "$1/$rel" "::/${rel^^}" 3<>"$2"
            fi
        done
    }
    # What the top of a tree holds: its files, and its directories with the number of their files.
    holds() {
        local e name parts=()
        for e in "$1"/*; do
            [ -e "$e" ] || continue
            name="$(basename "$e")"
            if [ -d "$e" ]; then
                parts+=("${name^^}\\ ($(find "$e" -type f | wc -l) files)")
            else
                parts+=("${name^^}")
            fi
        done
        if [ ${#parts[@]} -eq 0 ]; then
            echo "nothing"
        else
            local IFS=,
            echo "${parts[*]}" | sed 's/,/, /g'
        fi
    }
    for d in startup system dictionary dos cabinet; do
        to_image "$dir/$d" "$out/$d.img" 0
    done
    to_image "$dir/hd" "$out/hd.img" 32
    cp -r "$dir/hd" "$out/hd"
    changer="$out/startup.img:$out/system.img:$out/dictionary.img:$out/dos.img:$out/cabinet.img"
    cat <<EOF
Demo diskette images in $out (1.44 MB, FAT12):
  startup.img     Startup Diskette: $(holds "$dir/startup")
  system.img      System Diskette: $(holds "$dir/system")
  dictionary.img  Floppy Dictionary: $(holds "$dir/dictionary")
  dos.img         DOS diskette: $(holds "$dir/dos")
  cabinet.img     blank, to become the File Cabinet Diskette
and the hard disk, holding $(holds "$dir/hd"): the directory hd, or the image hd.img (32 MB, FAT16).

Drive A takes the images as a changer: a list, the first one in the drive at the start. When a
diskette is asked for, the changer puts in the image that holds it, and the blank one for the File
Cabinet Diskette, so no second terminal is needed. The hard disk (drive C) is hd.img, or hd.

A whole hard-disk installation onto hd.img, the answers in a here-document:
  ORVAN_DRIVE_A=$changer \\
  ORVAN_DRIVE_C=$out/hd.img $installer <<'ANSWERS'
kyyyc
kkyepsonfx
ANSWERS

A whole floppy installation onto the diskette images:
  ORVAN_DRIVE_A=$changer \\
  $installer <<'ANSWERS'
kynyyyyepsonfx
k
ANSWERS

(The last k answers the DOS diskette request, which comes only when fewer than 14 files can be
opened at once: with ulimit -n 16, say.) The installer reads and writes the images itself.
Look into an image with mtools: mdir -i $out/startup.img ::/ORVAN.DIR
Run "rm -rf $out && $self --images $out" to start again from fresh images.
EOF
    exit 0
fi
ln -sfn "$s" "$dir/drive-a"

cat >"$dir/insert" <<EOF
#!/bin/sh
# Puts a diskette into drive A: $dir/insert startup|system|dictionary|dos|cabinet
case "\$1" in
startup|system|dictionary|dos|cabinet) ln -sfn "$dir/\$1" "$dir/drive-a" && echo "drive A: \$1" ;;
*) echo "usage: \$0 startup|system|dictionary|dos|cabinet" >&2; exit 2 ;;
esac
EOF
chmod +x "$dir/insert"

cat <<EOF
Demo diskettes in $dir:
  startup  system  dictionary  dos  cabinet (blank)   and the hard disk: hd
Drive A is $dir/drive-a, now holding the Startup Diskette.

The drives, for install:
  export ORVAN_DRIVE_A=$dir/drive-a
  export ORVAN_DRIVE_C=$dir/hd

Try a hard-disk installation at once (type C for the hard drive):
  cd $dir/hd && ORVAN_DRIVE_A=$dir/drive-a ORVAN_DRIVE_C=$dir/hd $installer

When install asks for a diskette, insert it from another terminal before striking a key:
  $dir/insert system        (or startup, dictionary, dos, cabinet)
which is the same as: ln -sfn $dir/system $dir/drive-a

For a floppy installation, answer N to the hard drive question; it writes onto the diskettes here.
Run "rm -rf $dir && $self $dir" to start again from fresh diskettes.

A scripted run, once the hard-disk installation is done (a key is one byte, a line is a line):
  $dir/insert startup
  cd $dir/hd && ORVAN_DRIVE_A=$dir/drive-a ORVAN_DRIVE_C=$dir/hd $installer printer <<'ANSWERS'
kyc
yepsonfx
ANSWERS
EOF
if [ ! -x "$installer" ] && [ -n "${root:-}" ]; then
    echo
    echo "$installer is not built yet: cmake -S $root -B $root/build && cmake --build $root/build --target orvan_install"
fi
