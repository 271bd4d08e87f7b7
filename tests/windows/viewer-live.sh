#!/usr/bin/env bash
# The real murmel-view.exe under wine, capturing live from the stand-in packet driver's adapter
# (System32\Npcap\wpcap.dll of the test's prefix), which delivers chat.pcap's frames at their
# pace: the adapter chosen and Start pressed, the log shows the lines murmel-dump.exe writes for
# that file (read back through Select all and Copy); Stop ends the capture and closes the adapter
# while the window goes on; the lock's kernel filter was set.
#   viewer-live.sh BIN-FOLDER PREFIX STANDIN-wpcap.dll GOLDEN-INPUT-FOLDER
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")
standin=$(realpath "$3")
input=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
"$here/standin-prefix.sh" "$prefix" "$standin"
# shellcheck source=tests/windows/viewer-session.sh
. "$here/viewer-session.sh"

MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$bin/murmel-dump.exe" --color never -r \
  "$input/chat.pcap" > "$work/chat.expected" 2> "$work/chat-dump.err" ||
  fail "murmel-dump.exe failed on chat.pcap"
[ -s "$work/chat.expected" ] || fail "murmel-dump.exe wrote no lines for chat.pcap"

export MURMEL_STANDIN_FRAMES=$input/chat.pcap MURMEL_STANDIN_LOG=$work/standin.log
standin_log() { cat "$work/standin.log" 2> /dev/null || true; }
# The log less the separators the window adds where a capture starts and stops.
chat_lines() { copied_log "$1" | grep -Ev '^----- .+ -----$' || true; }

start live
w=$(window) || fail "no window titled $title"
# The adapter list has the focus first: its one adapter chosen, then Start (Alt+R).
xdotool windowactivate --sync "$w" key --clearmodifiers Home
xdotool key --clearmodifiers alt+r
expected=$(tr -d '\r' < "$work/chat.expected")
for _ in $(seq 60); do
  [ "$(chat_lines "$w")" = "$expected" ] && break
  sleep 0.5
done
[ "$(chat_lines "$w")" = "$expected" ] ||
  fail "the live log is not murmel-dump.exe's lines: $(copied_log "$w"); driver: $(standin_log)"
grep -q '^activate .* snaplen 262144 promisc 0 timeout 100 buffer 33554432$' "$work/standin.log" ||
  fail "the adapter was not opened with the capture's settings: $(standin_log)"
grep -q '^setfilter .*:2\] = 7777 ' "$work/standin.log" ||
  fail "no kernel filter on the lock's port: $(standin_log)"
echo "live: $(wc -l < "$work/chat.expected") lines as murmel-dump.exe writes them"

# Stop (Alt+S): the adapter closed, the window still there, a stop separator in the log.
xdotool windowactivate --sync "$w" key --clearmodifiers alt+s
for _ in $(seq 100); do grep -q '^close ' "$work/standin.log" && break; sleep 0.1; done
grep -qx 'close 12' "$work/standin.log" || fail "Stop did not close the adapter: $(standin_log)"
[ ! -f "$work/live.rc" ] || fail "the viewer ended at Stop"
log=$(copied_log "$w")
[ "$(grep -Ec '^----- .+ -----$' <<< "$log")" -ge 2 ] || fail "no start and stop separators: $log"
echo "stopped: the adapter closed, $(grep -Ec '^----- .+ -----$' <<< "$log") separators"
close_window "$w" live
