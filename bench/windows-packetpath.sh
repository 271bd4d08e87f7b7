#!/usr/bin/env bash
# The packet path of the Windows build under wine beside the Linux build, on the same files:
#
#   path  NAME linux_s S wine_s S ratio R      bench-path-memory: the path over frames in memory
#                                              (our code alone; medians of the passes)
#   whole NAME linux_s S wine_s S ratio R      murmel-dump -r FILE --bytes, the whole command
#                                              (median wall time of the runs)
#   whole_less_start NAME ... ratio R          the same less each build's start-up, which is the
#                                              command's time on a file of one frame
#
# Files: "noise" (mixed traffic, no marker: every payload searched) and "chat" (a chat stream of
# 20 % of the frames, locked and decoded), made by murmel-gen as bench/compare.sh makes them, and
# "one" (one frame) for the start-up. The outputs of both murmel-dumps are checked to be the same
# bytes. The Windows programs read the files through our stand-in wpcap.dll in a prefix of their
# own (tests/windows/standin-prefix.sh); the Linux ones through libpcap.
#
# Environment:
#   MURMEL_BENCH_BIN      the Linux build's bin (default build/bin)
#   MURMEL_WINDOWS_BUILD  the Windows build (default build-windows, scripts/build-windows.sh)
#   MURMEL_BENCH_FRAMES   frames per file (default 1000000)
#   MURMEL_BENCH_RUNS     passes and runs (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${MURMEL_BENCH_BIN:-build/bin}
WIN=${MURMEL_WINDOWS_BUILD:-build-windows}
FRAMES=${MURMEL_BENCH_FRAMES:-1000000}
RUNS=${MURMEL_BENCH_RUNS:-5}
for program in "$BIN/murmel-dump" "$BIN/murmel-gen" "$BIN/bench-path-memory" \
  "$WIN/bin/murmel-dump.exe" "$WIN/bin/bench-path-memory.exe" "$WIN/bin/standin/wpcap.dll"; do
  [ -e "$program" ] || { echo "windows-packetpath: $program is missing (build both first)" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WIN/wine-bench
tests/windows/standin-prefix.sh "$PREFIX" "$WIN/bin/standin/wpcap.dll"
wine_run() { MURMEL_WINEPREFIX=$(realpath "$PREFIX") tests/windows/wine-run.sh "$@"; }
# One wine server for all runs, so that none of them pays for starting it.
WINEPREFIX=$(realpath "$PREFIX") wineserver -p60

"$BIN/murmel-gen" mix --frames "$FRAMES" --chat-share 0 --chat-port 6112 --seed 9 \
  -o "$WORK/noise.pcap" >/dev/null
"$BIN/murmel-gen" mix --frames "$FRAMES" --chat-share 0.2 --chat-port 6112 --seed 9 \
  -o "$WORK/chat.pcap" >/dev/null
"$BIN/murmel-gen" mix --frames 1 --chat-share 0 --seed 9 -o "$WORK/one.pcap" >/dev/null

field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The median wall time of RUNS runs of a command (its output to $WORK/out.NAME).
median_time() { # name, command...
  local name=$1 i start end times=()
  shift
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s.%N)
    "$@" >"$WORK/out.$name" 2>/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$((RUNS / 2 + 1))p"
}

for name in noise chat; do
  linux=$("$BIN/bench-path-memory" "$WORK/$name.pcap" "$RUNS")
  wine=$(wine_run "$WIN/bin/bench-path-memory.exe" "$WORK/$name.pcap" "$RUNS" | tr -d '\r')
  for key in frames lines locked; do
    [ "$(field "$key" "$linux")" = "$(field "$key" "$wine")" ] ||
      { echo "windows-packetpath: $name: the builds differ: $linux / $wine" >&2; exit 1; }
  done
  l=$(field median_s "$linux") w=$(field median_s "$wine")
  echo "path $name frames $(field frames "$linux") lines $(field lines "$linux") linux_s $l wine_s $w ratio $(ratio "$w" "$l")"
done

start_linux=0 start_wine=0
for name in one noise chat; do
  l=$(median_time "$name.linux" "$BIN/murmel-dump" -r "$WORK/$name.pcap" --bytes)
  w=$(median_time "$name.wine" wine_run "$WIN/bin/murmel-dump.exe" -r "$WORK/$name.pcap" --bytes)
  cmp -s "$WORK/out.$name.linux" "$WORK/out.$name.wine" ||
    { echo "windows-packetpath: $name: murmel-dump.exe wrote other bytes" >&2; exit 1; }
  if [ "$name" = one ]; then
    start_linux=$l start_wine=$w
    echo "start linux_s $l wine_s $w"
    continue
  fi
  echo "whole $name linux_s $l wine_s $w ratio $(ratio "$w" "$l")"
  ll=$(awk -v a="$l" -v b="$start_linux" 'BEGIN { printf "%.4f", a - b }')
  wl=$(awk -v a="$w" -v b="$start_wine" 'BEGIN { printf "%.4f", a - b }')
  echo "whole_less_start $name linux_s $ll wine_s $wl ratio $(ratio "$wl" "$ll")"
done
WINEPREFIX=$(realpath "$PREFIX") wineserver -k || true
