#!/usr/bin/env bash
# The real murmel-view.exe under wine with the stand-in packet driver (System32\Npcap\wpcap.dll
# of the test's prefix): a capture file given at the start shows the same lines as
# murmel-dump.exe writes for it (read back through Edit > Select all and Copy); a second start
# with another file ends with exit status 0 and the running window reads that file; the filter
# (Ctrl+L) leaves the lines murmel-dump.exe --filter leaves (a term in other letter case).
#   viewer-open.sh BIN-FOLDER PREFIX STANDIN-wpcap.dll GOLDEN-INPUT-FOLDER
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")
standin=$(realpath "$3")
input=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
"$here/standin-prefix.sh" "$prefix" "$standin"
# shellcheck source=tests/windows/viewer-session.sh
. "$here/viewer-session.sh"

# Files named in Hangul, in a folder with a blank: the names travel as UTF-8 (and, to the running
# copy, over the call pipe).
mkdir -p "$work/캡처 파일"
first="$work/캡처 파일/채팅.pcap"
second="$work/캡처 파일/marker.pcap"
cp "$input/chat.pcap" "$first"
cp "$input/marker.pcap" "$second"
for name in chat marker; do
  MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$bin/murmel-dump.exe" --color never -r \
    "$input/$name.pcap" > "$work/$name.expected" 2> "$work/$name-dump.err" ||
    fail "murmel-dump.exe failed on $name.pcap"
  [ -s "$work/$name.expected" ] || fail "murmel-dump.exe wrote no lines for $name.pcap"
done
filter="LOWER CASE"
MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$bin/murmel-dump.exe" --color never -r \
  "$input/chat.pcap" --filter "$filter" > "$work/filtered.expected" 2> "$work/filter-dump.err" ||
  fail "murmel-dump.exe --filter failed"
[ -s "$work/filtered.expected" ] || fail "murmel-dump.exe --filter left no line"

start first "$first"
w=$(window) || fail "no window titled $title"
wait_log "$w" "$work/chat.expected" 30 ||
  fail "the log is not murmel-dump.exe's lines: $(copied_log "$w")"
echo "opened: $(wc -l < "$work/chat.expected") lines as murmel-dump.exe writes them"

start second "$second"
ended second 60 || fail "the second start did not end"
[ "$(cat "$work/second.rc")" = 0 ] || fail "the second start ended with $(cat "$work/second.rc")"
[ "$(xdotool search --onlyvisible --name "^$title\$" | wc -l)" -eq 1 ] || fail "a second window"
# The running window read the second file: its lines end the log now.
expected=$(tr -d '\r' < "$work/marker.expected")
for _ in $(seq 60); do
  log=$(copied_log "$w")
  [[ $log == *"$expected" ]] && break
  sleep 0.5
done
[[ $log == *"$expected" ]] || fail "the file of the second start was not read: $log"
echo "the second start's file was read by the running window"

# The filter as the user types it, over both files' lines (the term is only in the first one).
xdotool windowactivate --sync "$w" key --clearmodifiers ctrl+l
xdotool type --delay 30 "$filter"
wait_log "$w" "$work/filtered.expected" 20 ||
  fail "the filter '$filter' does not leave murmel-dump.exe's lines: $(copied_log "$w")"
echo "filtered: $(cat "$work/filtered.expected")"
close_window "$w" first
