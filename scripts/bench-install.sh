#!/usr/bin/env bash
# System calls and times of a whole installation against cp -r of the same files, side by side in
# one run:
#   demo     a full hard-disk installation from the demo diskettes (scripts/make-demo-diskettes.sh),
#            against cp -r of the files it copied (same names, bytes and directories);
#   10,000   the same, with 10,000 more files matching a:\orvan.dir\o*.* on the System Diskette,
#            against cp -r of those files and the demo ones. The installer lists them all, but its
#            name store (4000 bytes, as DOS had it) holds only about 180 such names, so that copy
#            copies none of them: the figure shows what listing them costs;
#   images   the demo installation from the demo set as diskette images (make-demo-diskettes.sh
#            --images), drive A a changer of them and the hard disk the 32 MB image hd.img, against
#            mcopy -s of the same files out of the diskette images and into a fresh hd.img (the
#            installer reads and writes the images itself, and starts no program), and beside it the
#            same installation from the directories.
#
#   scripts/bench-install.sh [rounds] [install program]
#
# The demo's Startup Diskette carries the printer library, built here into build-release/printers.
#
# System calls are counted with strace -f -c (every process, the installer's start included, and
# every mcopy); times are the median of the rounds, without strace. The
# installer is driven through a pipe, a diskette swapped as it is asked for (the changer needs no
# swap).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
program="${2:-}"

"$root/scripts/deps.sh" bench
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVAN_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target orvan_install printers >/dev/null
if [ -z "$program" ]; then
    program="$build/install"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT

python3 - "$root" "$program" "$work" "$rounds" "$build/printers" <<'PY'
import os, shutil, statistics, subprocess, sys, time

root, program, work, rounds, printers = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

# What the user does in a full hard-disk installation: the prompt's end, then the answer; a
# diskette name means "insert it, then strike a key". With the changer the System Diskette goes in
# unasked, and the other requests take their key as they come.
DIALOGUE = [("Strike any key ", "k"), ("(Y/N): ", "y"), ("(Y/N): ", "y"), ("(Y/N): ", "y"),
            ("Enter: ", "c\n"), ("Strike any key ", "system"), ("Strike any key ", "dictionary"),
            ("Strike any key ", "startup"), ("(Y/N): ", "y"), ("Enter: ", "epsonfx\n")]
CHANGER_DIALOGUE = [("Strike any key ", "k"), ("(Y/N): ", "y"), ("(Y/N): ", "y"), ("(Y/N): ", "y"),
                    ("Enter: ", "c\n"), ("Strike any key ", "k"), ("Strike any key ", "k"), ("(Y/N): ", "y"),
                    ("Enter: ", "epsonfx\n")]
COMPLETE = "Installation Complete"
DISKETTES = ["startup", "system", "dictionary", "dos", "cabinet"]
MTOOLS_ENV = dict(os.environ, HOME="/dev/null", MTOOLSRC="/dev/null")

def make_set(name, extra):
    d = os.path.join(work, name)
    subprocess.run([os.path.join(root, "scripts/make-demo-diskettes.sh"), d, printers], check=True,
                   stdout=subprocess.DEVNULL)
    for i in range(extra):
        with open(os.path.join(d, "system/orvan.dir", "O%07d.DAT" % i), "wb") as f:
            f.write(b"o" * 200)
    return d

def insert(d, disk):
    os.unlink(os.path.join(d, "drive-a"))
    os.symlink(os.path.join(d, disk), os.path.join(d, "drive-a"))

def fresh_hd(d):
    hd = os.path.join(d, "hd")
    for e in os.listdir(hd):
        if e != "command.com":
            p = os.path.join(hd, e)
            shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)

def make_image_set():
    d = os.path.join(work, "images")
    subprocess.run([os.path.join(root, "scripts/make-demo-diskettes.sh"), "--images", d, printers], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(d, "hd.img"), os.path.join(d, "hd-fresh.img"))
    return d

def install(d, wrap):
    fresh_hd(d)
    insert(d, "startup")
    env = dict(os.environ, ORVAN_DRIVE_A=os.path.join(d, "drive-a"), ORVAN_DRIVE_C=os.path.join(d, "hd"))
    return converse(DIALOGUE, env, os.path.join(d, "hd"), wrap, d)

def install_images(d, wrap):
    shutil.copy(os.path.join(d, "hd-fresh.img"), os.path.join(d, "hd.img"))
    env = dict(os.environ, ORVAN_DRIVE_A=":".join(os.path.join(d, n + ".img") for n in DISKETTES),
               ORVAN_DRIVE_C=os.path.join(d, "hd.img"))
    return converse(CHANGER_DIALOGUE, env, d, wrap, d)

def image_files(image):
    # Every file of the image but the directories.
    out = subprocess.run(["mdir", "-/", "-b", "-i", image, "::/"], check=True, capture_output=True,
                         text=True, env=MTOOLS_ENV).stdout
    return sum(1 for line in out.splitlines() if line and not line.endswith("/"))

def converse(dialogue, env, cwd, wrap, d):
    p = subprocess.Popen(wrap + [program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, cwd=cwd, env=env)
    seen = ""
    start = time.monotonic()
    for prompt, answer in dialogue + [(COMPLETE, None)]:
        while not seen.endswith(prompt) and not (answer is None and prompt in seen):
            b = os.read(p.stdout.fileno(), 65536)
            if not b:
                sys.exit("bench-install: the installer ended early:\n" + seen[-2000:])
            seen += b.decode("utf-8", "replace")
        if answer is None:
            break
        if len(answer) > 1 and not answer.endswith("\n"):
            insert(d, answer)
            answer = "k"
        seen = ""
        p.stdin.write(answer.encode())
        p.stdin.flush()
    p.stdin.close()
    p.stdout.read()
    if p.wait() != 0:
        sys.exit("bench-install: the installer ended with %d" % p.returncode)
    return time.monotonic() - start

def copied_tree(d):
    # The files the installation copied, as one tree: what cp -r gets to copy.
    src = os.path.join(work, "cp-source")
    shutil.rmtree(src, ignore_errors=True)
    shutil.copytree(os.path.join(d, "hd"), src, symlinks=True)
    for made in ["command.com", "orvan.dir/orvan.cfg", "orvan.dir/default.orv"]:
        os.unlink(os.path.join(src, made))
    extra = [e for e in os.listdir(os.path.join(d, "system/orvan.dir")) if e.startswith("O0")]
    for e in extra:
        shutil.copy(os.path.join(d, "system/orvan.dir", e), os.path.join(src, "orvan.dir", e))
    return src, sum(len(fs) for _, _, fs in os.walk(src))

def cp(src, wrap):
    dst = os.path.join(work, "cp-target")
    shutil.rmtree(dst, ignore_errors=True)
    start = time.monotonic()
    subprocess.run(wrap + ["cp", "-r", src, dst], check=True)
    return time.monotonic() - start

def calls(run):
    out = os.path.join(work, "strace.txt")
    run(["strace", "-f", "-c", "-o", out])
    for line in open(out):
        if line.split()[-1:] == ["total"]:
            return int(line.split()[3])
    sys.exit("bench-install: no total in the strace summary")

def commands_run(run):
    # The programs the installation started (none: images are read and written in-process).
    out = os.path.join(work, "execve.txt")
    run(["strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", out])
    return sum(1 for line in open(out) if "execve(" in line and "= 0" in line) - 1

print("%-8s %-10s %7s %12s %12s" % ("set", "program", "files", "syscalls", "median ms"))
for name, extra in [("demo", 0), ("10,000", 10000)]:
    d = make_set(name.replace(",", ""), extra)
    times = [install(d, []) for _ in range(rounds)]
    n_install = calls(lambda w: install(d, w))
    src, files = copied_tree(d)
    n_cp = calls(lambda w: cp(src, w))
    cp_times = [cp(src, []) for _ in range(rounds)]
    # The files on the hard disk but command.com, orvan.cfg and default.orv.
    installed = sum(len(fs) for _, _, fs in os.walk(os.path.join(d, "hd"))) - 3
    print("%-8s %-10s %7d %12d %12.1f" % (name, "install", installed, n_install, statistics.median(times) * 1000))
    print("%-8s %-10s %7d %12d %12.1f" % (name, "cp -r", files, n_cp, statistics.median(cp_times) * 1000))
    print("%-8s %-10s %7s %12.2f %12.2f" % (name, "ratio", "", n_install / n_cp,
                                            statistics.median(times) / statistics.median(cp_times)))
    if name == "demo":
        dir_times, dir_calls = times, n_install

d = make_image_set()
image_times = [install_images(d, []) for _ in range(rounds)]
n_images = calls(lambda w: install_images(d, w))
started = commands_run(lambda w: install_images(d, w))
installed = image_files(os.path.join(d, "hd.img")) - 3

# The files the installation put on hd.img, and where each came from: the diskette file with the
# same bytes (the printer under its own name, the reports from ORVAN.DIR).
def extract(image, into):
    shutil.rmtree(into, ignore_errors=True)
    os.makedirs(into)
    # An empty image (the blank cabinet) has nothing to copy, which mcopy calls a failure.
    subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/*", into + "/"], env=MTOOLS_ENV,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {os.path.relpath(os.path.join(top, f), into): os.path.join(top, f)
            for top, _, fs in os.walk(into) for f in fs}

copied = os.path.join(work, "copied")
made_here = {"COMMAND.COM", "ORVAN.DIR/ORVAN.CFG", "ORVAN.DIR/DEFAULT.ORV"}
for rel, path in list(extract(os.path.join(d, "hd.img"), copied).items()):
    if rel.upper() in made_here:
        os.unlink(path)
wanted = {open(os.path.join(top, f), "rb").read() for top, _, fs in os.walk(copied) for f in fs}
sources = {}
for n in DISKETTES:
    for rel, path in extract(os.path.join(d, n + ".img"), os.path.join(work, "from-" + n)).items():
        content = open(path, "rb").read()
        if content in wanted and content not in sources:
            sources[content] = (n, rel)
plan = {}
for n, rel in sources.values():
    plan.setdefault(n, []).append("::/" + rel)
out = os.path.join(work, "mcopy-out")
script = "set -e\nrm -rf '%s'\n" % out
for n, paths in plan.items():
    script += "mkdir -p '%s/%s'\nmcopy -n -i '%s' %s '%s/%s/'\n" % (
        out, n, os.path.join(d, n + ".img"), " ".join("'%s'" % p for p in paths), out, n)
script += "mcopy -s -i '%s' %s ::/\n" % (os.path.join(d, "hd-mcopy.img"), " ".join(
    "'%s'" % os.path.join(copied, e) for e in sorted(os.listdir(copied))))

def mcopy(wrap):
    shutil.copy(os.path.join(d, "hd-fresh.img"), os.path.join(d, "hd-mcopy.img"))
    start = time.monotonic()
    subprocess.run(wrap + ["sh", "-c", script], check=True, env=MTOOLS_ENV)
    return time.monotonic() - start

mcopy_times = [mcopy([]) for _ in range(rounds)]
n_mcopy = calls(mcopy)
print("%-8s %-10s %7d %12d %12.1f" % ("images", "install", installed, n_images, statistics.median(image_times) * 1000))
print("%-8s %-10s %7d %12d %12.1f" % ("images", "mcopy -s", len(sources), n_mcopy,
                                      statistics.median(mcopy_times) * 1000))
print("%-8s %-10s %7s %12.2f %12.2f" % ("images", "ratio", "", n_images / n_mcopy,
                                        statistics.median(image_times) / statistics.median(mcopy_times)))
print("%-8s %-10s %7s %12d %12.1f" % ("images", "dirs", "", dir_calls, statistics.median(dir_times) * 1000))
print("images: %d programs started by one installation" % started)
PY
