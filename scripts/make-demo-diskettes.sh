#!/usr/bin/env bash
# Makes a demo diskette set (made-up files, none from a real product) and a hard disk with DOS, so that
# `install` can be tried at once, and prints how to run it.
#
#   scripts/make-demo-diskettes.sh <dir> [<printers>]
#
# The Startup Diskette gets the real printer definitions of the library (printers/), as built
# into <printers> (default: build/printers; cmake --build build --target printers).
# <dir>/startup, system, dictionary, dos and cabinet (blank) are the diskettes, <dir>/hd the hard
# disk (drive C), holding only a command.com. <dir>/drive-a is drive A: a symlink to the diskette "in the drive", switched with
# <dir>/insert <diskette> as a user swaps diskettes.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 <dir> [<printers>]" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
printers="${2:-$root/build/printers}"
if ! ls "$printers"/*.prt >/dev/null 2>&1; then
    echo "no printer definitions in $printers; build them: cmake --build $root/build --target printers" >&2
    exit 1
fi
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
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
  cd $dir/hd && ORVAN_DRIVE_A=$dir/drive-a ORVAN_DRIVE_C=$dir/hd $root/build/install

When install asks for a diskette, insert it from another terminal before striking a key:
  $dir/insert system        (or startup, dictionary, dos, cabinet)
which is the same as: ln -sfn $dir/system $dir/drive-a

For a floppy installation, answer N to the hard drive question; it writes onto the diskettes here.
Run "rm -rf $dir && $root/scripts/make-demo-diskettes.sh $dir" to start again from fresh diskettes.

A scripted run, once the hard-disk installation is done (a key is one byte, a line is a line):
  $dir/insert startup
  cd $dir/hd && ORVAN_DRIVE_A=$dir/drive-a ORVAN_DRIVE_C=$dir/hd $root/build/install printer <<'ANSWERS'
kyc
yepsonfx
ANSWERS
EOF
if [ ! -x "$root/build/install" ]; then
    echo
    echo "build/install is not built yet: cmake -S $root -B $root/build && cmake --build $root/build --target orvan_install"
fi
