#!/usr/bin/env bash
# murmel-dump.exe -i ADAPTER under wine, capturing live from the stand-in driver, which delivers
# a golden case's capture file at 50 times its recorded pace: standard output byte for byte as the
# Linux build's golden file for reading that file, and, after Ctrl+C (console-ctrl.exe sends it in
# the console wine makes for a terminal), the same end report plus the kernel's drop count a live
# capture reports. The driver was asked for what the Linux helper asks (snapshot, timeout,
# promiscuous mode, buffer), was given the lock's kernel filter with the lock's port, and was
# closed. With --early, the frames come at their recorded pace and Ctrl+C comes once the stream
# is locked on, long before the last frames are due: the capture ends at once all the same, its
# end report counting the frames the driver delivered up to then.
#   dump-live.sh DUMP.exe CONSOLE-CTRL.exe PREFIX CASE [--early]
set -euo pipefail
dump=$1 ctrl=$2 prefix=$3 case=$4 early=${5:-}
speed=50
[ "$early" = --early ] && speed=1
here=$(cd "$(dirname "$0")" && pwd)
golden=$(cd "$here/../golden" && pwd)
work=$(mktemp -d)
runner=
# Not wineserver -k: the other tests share the prefix.
trap 'if [ -n "$runner" ]; then pkill -P "$runner" 2> /dev/null || true; fi; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1" >&2
  for f in out err standin.log; do [ -s "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }; done
  exit 1
}

line=$(awk -v c="$case" '$1 == c' "$golden/TESTLIST")
[ -n "$line" ] || fail "no case $case in TESTLIST"
read -r _ input options <<< "$line"
# shellcheck disable=SC2086 # the options are words
set -- $options
envs=()
while [ $# -gt 0 ] && [[ $1 == *=* ]]; do envs+=("$1"); shift; done

adapter=$(MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$dump" -L | cut -f1)
[ -n "$adapter" ] || fail "the stand-in lists no adapter"

# The run inside a terminal (script), so that wine gives the programs a console.
{
  echo '#!/bin/sh'
  printf 'exec %q %q %q %q -i %q' "$here/wine-run.sh" "$ctrl" "$work/trigger" "$dump" "$adapter"
  for word in "$@"; do printf ' %q' "$word"; done
  printf ' > %q 2> %q\n' "$work/out" "$work/err"
} > "$work/run.sh"
chmod +x "$work/run.sh"
(
  status=0
  env "${envs[@]}" MURMEL_WINEPREFIX="$prefix" MURMEL_STANDIN_FRAMES="$golden/input/$input" \
    MURMEL_STANDIN_LOG="$work/standin.log" MURMEL_STANDIN_DROPS=5 MURMEL_STANDIN_SPEED=$speed \
    timeout 120 script -qec "$work/run.sh" /dev/null < /dev/null > /dev/null 2>&1 || status=$?
  echo "$status" > "$work/rc"
) &
runner=$!

if [ "$early" = --early ]; then
  what="the lock"
  ready() { grep -q '^locked on port ' "$work/err" 2> /dev/null; }
else
  what="every frame"
  ready() { grep -q '^frames ended ' "$work/standin.log" 2> /dev/null; }
fi
for _ in $(seq 600); do
  ready && break
  [ -f "$work/rc" ] && fail "murmel-dump.exe ended before $what: $(cat "$work/rc")"
  sleep 0.1
done
ready || fail "not $what in time"
echo "$what after ${SECONDS} s, then Ctrl+C"
touch "$work/trigger"
for _ in $(seq 600); do [ -f "$work/rc" ] && break; sleep 0.1; done
[ -f "$work/rc" ] || fail "murmel-dump.exe did not end after Ctrl+C"
echo "ended after ${SECONDS} s"
[ "$(cat "$work/rc")" = 0 ] || fail "exit status $(cat "$work/rc")"

if [ "$early" = --early ]; then
  grep -q '^frames ended ' "$work/standin.log" && fail "every frame was delivered before the end"
  delivered=$(sed -n 's/^close //p' "$work/standin.log")
  [ -n "$delivered" ] || fail "the adapter was not closed at the end"
  grep -qx "$delivered frames received" "$work/err" ||
    fail "the end report does not count the $delivered frames delivered"
  grep -qx '5 frames dropped by the kernel' "$work/err" || fail "no kernel drops in the end report"
  echo "$case stopped early: $delivered frames delivered, the end report says so"
  exit 0
fi

cmp -s "$work/out" "$golden/expected/$case.out" ||
  fail "standard output differs from the Linux build's: $(diff <(od -c "$golden/expected/$case.out") <(od -c "$work/out") | head -20)"
# A live capture also reports the kernel's drops, behind the frames received.
awk '{ print } /^[0-9]+ frames received$/ { print "5 frames dropped by the kernel" }' \
  "$golden/expected/$case.err" > "$work/err.expected"
cmp -s "$work/err" "$work/err.expected" ||
  fail "the end report differs: $(diff "$work/err.expected" "$work/err")"

[ "$(head -1 "$work/standin.log")" = "activate $adapter snaplen 262144 promisc 0 timeout 100 buffer 33554432" ] ||
  fail "not the helper's settings: $(head -1 "$work/standin.log")"
frames=$(sed -n 's/^frames ended //p' "$work/standin.log")
[ "$(tail -1 "$work/standin.log")" = "close $frames" ] || fail "the adapter was not closed at the end"
if port=$(sed -n 's/^locked on port //p' "$work/err") && [ -n "$port" ] && [ "$port" != 0 ]; then
  filters=$(grep '^setfilter ' "$work/standin.log" || true)
  [ "$(wc -l <<< "$filters")" -eq 1 ] && [[ $filters == *":2] = $port "* ]] ||
    fail "not one kernel filter on port $port: $filters"
  echo "kernel filter on the lock: ${filters#setfilter }"
elif grep -q '^setfilter ' "$work/standin.log"; then
  fail "a kernel filter without a lock on a port"
fi
echo "$case live: $(wc -l < "$work/out") lines as on Linux, Ctrl+C ended it with the end report"
