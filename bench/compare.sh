#!/usr/bin/env bash
# Times murmel-dump reading capture files against libpcap's own reading (pcap-floor) and against
# tcpdump and ngrep on the same files, and prints the medians and the ratios (ours over theirs):
#
#   ratio noise_vs_floor V      ratio noise_vs_ngrep V      ratio noise_vs_tcpdump V ...
#   ratio chat_vs_floor V       ratio chat_vs_ngrep V       ratio chat_vs_tcpdump V ...
#
# "noise" is a file of mixed TCP, UDP, ICMP and ARP frames without the marker (every payload is
# scanned); "chat" adds a chat stream of 20 % of the frames from one TCP port (locked, decoded).
#
# Environment:
#   MURMEL_BENCH_FRAMES   frames per file (default 1000000)
#   MURMEL_BENCH_RUNS     timed runs of each command on each file (default 7)
#   MURMEL_BENCH_BUILD    Release build directory (default build-release); configured and built
#                         here when needed
#   MURMEL_BENCH_BIN      a directory with murmel-dump, pcap-floor and murmel-gen built already:
#                         nothing is configured or built then
#   MURMEL_BENCH_DIR      where the files go (default a fresh temporary directory, removed at
#                         the end); files already there are reused when their frame count matches
#   MURMEL_GEN            the generator to use (default the build's murmel-gen)
#   MURMEL_JOBS           build parallelism (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

FRAMES=${MURMEL_BENCH_FRAMES:-1000000}
RUNS=${MURMEL_BENCH_RUNS:-7}
BUILD=${MURMEL_BENCH_BUILD:-build-release}
JOBS=${MURMEL_JOBS:-4}
CHAT_PORT=6112
CHAT_SHARE=0.2

log() { echo "compare: $*" >&2; }

# ---- what it needs ------------------------------------------------------------------------------
if ! command -v tcpdump >/dev/null || ! command -v ngrep >/dev/null; then
  ./scripts/ensure-deps.sh
fi
if [ -n "${MURMEL_BENCH_BIN:-}" ]; then
  BIN=$MURMEL_BENCH_BIN
else
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  TARGETS=(murmel-dump pcap-floor)
  [ -z "${MURMEL_GEN:-}" ] && TARGETS+=(murmel-gen)
  cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}" >/dev/null
  BIN=$(cd "$BUILD/bin" && pwd)
fi
DUMP=$BIN/murmel-dump
FLOOR=$BIN/pcap-floor
GEN=${MURMEL_GEN:-$BIN/murmel-gen}

# tcpdump run as root hands its output file to another user unless told to stay root.
TCPDUMP=(tcpdump -nn)
[ "$(id -u)" -eq 0 ] && TCPDUMP=(tcpdump -Z root -nn)

# ---- the files ----------------------------------------------------------------------------------
if [ -n "${MURMEL_BENCH_DIR:-}" ]; then
  SCRATCH=$MURMEL_BENCH_DIR
  mkdir -p "$SCRATCH"
else
  SCRATCH=$(mktemp -d /tmp/murmel-compare-XXXXXX)
  trap 'rm -rf "$SCRATCH"' EXIT
fi

frames_in() { "$FLOOR" "$1" 2>/dev/null | sed -n 's/.*: \([0-9]*\) frames.*/\1/p'; }

generate() { # file, chat share, seed
  if [ -f "$1" ] && [ "$(frames_in "$1")" = "$FRAMES" ]; then
    return
  fi
  log "generating $1 ($FRAMES frames, chat share $2)"
  "$GEN" mix --frames "$FRAMES" --chat-share "$2" --chat-port "$CHAT_PORT" --seed "$3" -o "$1" >&2
}
NOISE=$SCRATCH/noise-$FRAMES.pcap
CHAT=$SCRATCH/chat-$FRAMES.pcap
generate "$NOISE" 0 1
generate "$CHAT" "$CHAT_SHARE" 2

# ---- the commands -------------------------------------------------------------------------------
# Each runs one whole command on the file $1; a failure stops the script.
cmd_floor() { "$FLOOR" "$1" >/dev/null; }
cmd_ours() { "$DUMP" -r "$1" --bytes >/dev/null 2>>"$SCRATCH/ours.stderr"; }
cmd_tcpdump() { "${TCPDUMP[@]}" -r "$1" -w /dev/null 2>/dev/null; }
cmd_tcpdump_port() { "${TCPDUMP[@]}" -r "$1" "src port $CHAT_PORT" -w /dev/null 2>/dev/null; }
cmd_ngrep() { # exit status 1: nothing matched
  local status=0
  ngrep -q -I "$1" -i 'CHAT_' >/dev/null 2>&1 || status=$?
  [ "$status" -le 1 ]
}
COMMANDS=(floor ours tcpdump tcpdump_port ngrep)
FILES=(noise chat)
file_of() { if [ "$1" = noise ]; then echo "$NOISE"; else echo "$CHAT"; fi; }

now_ns() { date +%s%N; }

declare -A TIMES
time_once() { # command, file name; appends the seconds to TIMES
  local file start end
  file=$(file_of "$2")
  start=$(now_ns)
  if ! "cmd_$1" "$file"; then
    log "$1 failed on $file"
    exit 1
  fi
  end=$(now_ns)
  TIMES[$1.$2]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -1; }

# A warm-up pass puts the files into the page cache and checks every command once.
log "warm-up"
for f in "${FILES[@]}"; do
  for c in "${COMMANDS[@]}"; do
    time_once "$c" "$f"
    TIMES[$c.$f]=""
  done
done
if ! grep -q "locked on port $CHAT_PORT" "$SCRATCH/ours.stderr"; then
  log "murmel-dump did not lock onto port $CHAT_PORT in the chat file"
  exit 1
fi

log "timing $RUNS runs of each command on each file, alternating"
for ((run = 1; run <= RUNS; run++)); do
  for f in "${FILES[@]}"; do
    for c in "${COMMANDS[@]}"; do
      time_once "$c" "$f"
    done
  done
done

# ---- the report ---------------------------------------------------------------------------------
declare -A MEDIAN FASTEST
echo "frames per file: $FRAMES; runs: $RUNS; $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for f in "${FILES[@]}"; do
  echo "$f file: $(stat -c %s "$(file_of "$f")") bytes"
done
printf '%-14s %10s %10s   %10s %10s\n' "seconds" "noise" "chat" "noise" "chat"
printf '%-14s %21s   %21s\n' "" "(median)" "(fastest)"
for c in "${COMMANDS[@]}"; do
  for f in "${FILES[@]}"; do
    MEDIAN[$c.$f]=$(echo "${TIMES[$c.$f]}" | median)
    FASTEST[$c.$f]=$(echo "${TIMES[$c.$f]}" | fastest)
  done
  printf '%-14s %10.3f %10.3f   %10.3f %10.3f\n' "$c" "${MEDIAN[$c.noise]}" "${MEDIAN[$c.chat]}" \
    "${FASTEST[$c.noise]}" "${FASTEST[$c.chat]}"
done

ratio() { # name, ours, theirs
  awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "ratio %s %.3f\n", n, (b > 0) ? a / b : 0 }'
}
# The four headline ratios first, then tcpdump's.
for peer in floor ngrep tcpdump tcpdump_port; do
  for f in "${FILES[@]}"; do
    ratio "${f}_vs_$peer" "${MEDIAN[ours.$f]}" "${MEDIAN[$peer.$f]}"
  done
done
