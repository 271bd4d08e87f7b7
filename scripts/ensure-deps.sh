#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing,
# so a machine that has them all makes no apt call.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev            # widgets, QtTest
  qt6-tools-dev qt6-l10n-tools  # Qt's translation system: lupdate, lrelease and their CMake functions
  libpcap-dev             # header only: the library itself is loaded at run time
  libgtest-dev libbenchmark-dev
  qt6-translations-l10n   # Qt's own texts (file dialog, OK, Cancel) in Korean: qtbase_ko
  fonts-nanum             # Hangul captions
  xvfb xauth xdotool      # window tests under a real X server, clicked by xdotool
  xclip                   # the desktop test reads the viewer's clipboard
  e2fsprogs               # chattr: a folder even root cannot write (the Windows viewer's test)
  openbox x11-utils       # a real window manager for them; xwininfo and xprop read the frames
  iproute2                # network namespaces in tests
  ethtool                 # offloads off on the real-network tests' veths
  procps                  # ps and pgrep: the privileged test, the idle-CPU bench
  libcap2-bin             # setcap for the capture right
  libcap-dev              # the capture helper gives up its capabilities with libcap
  libicu-dev              # the filter folds case with ICU
  libsqlite3-dev          # the chat archive (SQLite with FTS5 and its trigram tokenizer)
  clang-14 libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes
  clang-format-14         # the format stage of test.sh
  shellcheck              # ... and its check of every shell script
  tcpdump ngrep           # peers in the benchmarks
  python3                 # test scripts: the include check, the fuzz seed layouts
  help2man                # the man pages, from each program's --help, at build time
  lintian                 # the package test checks the .deb against Debian's policy
  tzdata                  # named time zones of the time text tests (Asia/Seoul, America/St_Johns)
  stress-ng               # scripts/stress-check.sh: every core busy beside the tests
  strace                  # the INI test sees the syncs before a settings file is replaced
  dbus-daemon             # a private bus for the test of the desktop notification
)
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
