#!/usr/bin/env bash
# Live capture under load: for each rate, live-sender sends UDP datagrams to 127.0.0.1 for a
# fixed time while murmel-dump captures the loopback adapter, then again while tcpdump does, and
# the kernel's drop counts of both (their pcap statistics, printed when SIGINT ends them) are
# compared. Prints one table row per rate, then
#
#   ratio live_drops_vs_tcpdump V   ours over tcpdump's drops at 300000 pps, the denominator
#                                   being max(1, tcpdump's drops) so that none by tcpdump
#                                   still gives a number
#   max_rate_without_drops N        the highest rate of the list at which ours dropped nothing
#                                   (0 when it dropped at every rate)
#
# Needs the capture right on lo (run as root). Other traffic on lo during the run counts too.
#
# Environment:
#   MURMEL_LIVE_RATES     packets per second, space-separated (default "50000 100000 200000
#                         300000 400000")
#   MURMEL_LIVE_SECONDS   sending time per run (default 10)
#   MURMEL_LIVE_SIZE      UDP payload bytes (default 200)
#   MURMEL_LIVE_THREADS   sender threads (default 4)
#   MURMEL_LIVE_BUILD     Release build directory (default build-live); configured and built
#                         here when needed
#   MURMEL_LIVE_BIN       a directory with murmel-dump and live-sender built: nothing is built
#   MURMEL_JOBS           build parallelism (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

RATES=${MURMEL_LIVE_RATES:-"50000 100000 200000 300000 400000"}
SECONDS_EACH=${MURMEL_LIVE_SECONDS:-10}
SIZE=${MURMEL_LIVE_SIZE:-200}
THREADS=${MURMEL_LIVE_THREADS:-4}
BUILD=${MURMEL_LIVE_BUILD:-build-live}
JOBS=${MURMEL_JOBS:-4}
RATIO_RATE=300000

log() { echo "live: $*" >&2; }

if ! command -v tcpdump >/dev/null; then
  ./scripts/ensure-deps.sh
fi
if [ -n "${MURMEL_LIVE_BIN:-}" ]; then
  BIN=$MURMEL_LIVE_BIN
else
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMURMEL_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j"$JOBS" --target murmel-dump live-sender >/dev/null
  BIN=$(cd "$BUILD/bin" && pwd)
fi
DUMP=$BIN/murmel-dump
SENDER=$BIN/live-sender

TCPDUMP=(tcpdump -i lo -w /dev/null)
[ "$(id -u)" -eq 0 ] && TCPDUMP=(tcpdump -Z root -i lo -w /dev/null)

SCRATCH=$(mktemp -d /tmp/murmel-live-XXXXXX)
CAPTURE_PID=
cleanup() {
  if [ -n "$CAPTURE_PID" ]; then kill "$CAPTURE_PID" 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# Waits until the capture's stderr holds the text (or a second passes without it).
wait_ready() { # stderr file, text
  for _ in $(seq 50); do
    if [ -z "$2" ] || grep -q "$2" "$1" 2>/dev/null; then break; fi
    sleep 0.02
  done
  sleep 1 # the handle is open; give the capture thread time to reach its read loop
}

# Runs the sender at a rate while a capture runs; leaves the capture's stderr in $SCRATCH/err.
run_capture() { # rate, ready text, capture command...
  local rate=$1 ready=$2
  shift 2
  : >"$SCRATCH/err"
  "$@" >/dev/null 2>"$SCRATCH/err" &
  CAPTURE_PID=$!
  wait_ready "$SCRATCH/err" "$ready"
  if ! kill -0 "$CAPTURE_PID" 2>/dev/null; then
    log "capture ended early: $(cat "$SCRATCH/err")"
    exit 1
  fi
  "$SENDER" --rate "$rate" --size "$SIZE" --seconds "$SECONDS_EACH" --threads "$THREADS" \
    >"$SCRATCH/sent"
  sleep 0.5 # what the kernel still holds is read before the end
  kill -INT "$CAPTURE_PID"
  wait "$CAPTURE_PID" || true
  CAPTURE_PID=
}

# "1 packet dropped", "2 packets dropped": the counts come singular and plural.
number() { sed -n "s/^\([0-9][0-9]*\) $1.*/\1/p" "$SCRATCH/err" | tail -1; }

printf '%-9s %10s %12s %10s %12s %10s\n' rate_pps sent ours_frames ours_drops tcpdump_pkts \
  tcpdump_drops
ratio_line=
max_clean=0
for rate in $RATES; do
  run_capture "$rate" "" "$DUMP" -i lo --bytes
  ours_frames=$(number "frames\? received")
  ours_drops=$(number "frames\? dropped by the kernel")
  sent=$(sed -n 's/^sent \([0-9]*\) packets.*/\1/p' "$SCRATCH/sent")
  if [ -z "$ours_drops" ]; then
    log "murmel-dump printed no drop count: $(cat "$SCRATCH/err")"
    exit 1
  fi

  run_capture "$rate" "listening on" "${TCPDUMP[@]}"
  tcpdump_pkts=$(number "packets\? captured")
  tcpdump_drops=$(number "packets\? dropped by kernel")
  if [ -z "$tcpdump_drops" ]; then
    log "tcpdump printed no drop count: $(cat "$SCRATCH/err")"
    exit 1
  fi

  printf '%-9s %10s %12s %10s %12s %10s\n' "$rate" "$sent" "$ours_frames" "$ours_drops" \
    "$tcpdump_pkts" "$tcpdump_drops"
  if [ "$rate" = "$RATIO_RATE" ]; then
    denominator=$((tcpdump_drops > 1 ? tcpdump_drops : 1))
    ratio_line=$(awk -v a="$ours_drops" -v b="$denominator" 'BEGIN { printf "%.3f", a / b }')
  fi
  if [ "$ours_drops" -eq 0 ] && [ "$rate" -gt "$max_clean" ]; then max_clean=$rate; fi
done

if [ -n "$ratio_line" ]; then
  echo "ratio live_drops_vs_tcpdump $ratio_line"
else
  log "no run at $RATIO_RATE pps: no ratio"
fi
echo "max_rate_without_drops $max_clean"
