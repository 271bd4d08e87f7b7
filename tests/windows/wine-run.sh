#!/usr/bin/env bash
# Runs a Windows program of the build under wine, in the build's own wine prefix (made on first
# use), quietly, and never with wine's own wpcap.dll: only a capture library found where the
# program looks for the driver's (System32\Npcap) is ever loaded.
#   wine-run.sh PROGRAM.exe ARGS...
# MURMEL_WINEPREFIX chooses another prefix (a test with a driver of its own, or none).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
shift
if [ -z "${MURMEL_WINEPREFIX:-}" ]; then
  # The build folder: two levels above bin/PROGRAM.exe.
  build=$(cd "$(dirname "$exe")/.." && pwd)
  MURMEL_WINEPREFIX=$build/wine
fi
export WINEPREFIX=$MURMEL_WINEPREFIX
export WINEDEBUG=-all
# n: native only, so wine's builtin wpcap (a bridge to the host's libpcap) is never used.
export WINEDLLOVERRIDES="wpcap=n;mscoree=;mshtml=;winemenubuilder.exe="
export WINEARCH=win64
"$here/wine-prefix.sh" "$WINEPREFIX"
# GoogleTest's listing, read by the test discovery, comes in text mode (CR LF); everything else
# is passed through untouched.
if [ "${1:-}" = "--gtest_list_tests" ]; then
  wine "$exe" "$@" | tr -d '\r'
  exit "${PIPESTATUS[0]}"
fi
# The run of a test program or a batch program (MURMEL_WINE_BATCH=1: no input, output read at
# its end) is taken again once when wine itself failed, two faults of wine under load: its loader
# as the process ends (the host's ld.so: "Inconsistency detected by ld.so: dl-fini.c"), or the
# program's link to the wine server, cut as the server ended ("wine client error:0: recvmsg").
# Anything else the program says or returns stands.
if [[ "${1:-}" == --gtest_* ]] || [ "${MURMEL_WINE_BATCH:-}" = 1 ]; then
  err=$(mktemp)
  out=$(mktemp)
  trap 'rm -f "$err" "$out"' EXIT
  for attempt in 1 2; do
    status=0
    wine "$exe" "$@" > "$out" 2> "$err" || status=$?
    if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] ||
      ! grep -qE "^(Inconsistency detected by ld.so: dl-fini.c|wine client error:)" "$err"; then
      break
    fi
    echo "wine-run.sh: wine failed (status $status): once more" >&2
  done
  cat "$out"
  cat "$err" >&2
  exit "$status"
fi
exec wine "$exe" "$@"
