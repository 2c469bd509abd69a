#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing.
#   scripts/deps.sh         what building the programs needs
#   scripts/deps.sh demo    that, and mtools, with which scripts/make-demo-diskettes.sh --images
#                           makes the demo images, and dosfstools, whose fsck.fat checks them
#   scripts/deps.sh bench   that, and what the benchmark scripts run beside the programs: mtools
#                           (the demo images, mcopy), strace, python3, gcc and dialog
#   scripts/deps.sh test    that, and what the tests, the fuzz target and the scripts need
set -euo pipefail
case "${1:-}" in
"" | demo | bench | test) ;;
*)
    echo "usage: $0 [demo | bench | test]" >&2
    exit 2
    ;;
esac

packages=(g++ cmake make libncurses-dev)
if [ "${1:-}" = demo ]; then
    packages+=(mtools dosfstools)
fi
if [ "${1:-}" = bench ]; then
    packages+=(mtools dosfstools strace python3 gcc dialog)
fi
if [ "${1:-}" = test ]; then
    # mtools and dosfstools: the oracle of the image tests, which read back with mtools what the
    # installer wrote, make images with mformat and mkfs.fat and check them with fsck.fat; strace
    # records the writes of the power-cut replay. groff-base: the
    # manual pages are checked with groff. dpkg-dev and file: cpack -G DEB finds the package's
    # dependencies with dpkg-shlibdeps and file. locales: the terminal's tests make an ISO 8859-1
    # locale with localedef. clang-format-14: the layout of the sources is checked with it.
    packages+=(libgtest-dev tmux clang libclang-rt-dev python3 mtools dosfstools strace groff-base dpkg-dev file locales)
    packages+=(clang-format-14)
    # The editor typed at in real terminal emulators: an X server without a screen, the emulators
    # (lxterminal for VTE; stterm is st; kitty and alacritty draw with OpenGL, which Mesa's software
    # renderer gives them under Xvfb), xdotool to press their keys and xwd (x11-apps) to read
    # their windows back.
    packages+=(xvfb xterm rxvt-unicode lxterminal mlterm stterm kitty alacritty xdotool x11-apps)
fi
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
