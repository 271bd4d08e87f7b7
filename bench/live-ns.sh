#!/usr/bin/env bash
# Live capture that loses no chat, measured in a network namespace of its own (made here, removed
# at the end; nothing is sent outside it). Three scenarios on that namespace's lo:
#
#   bulk   murmel-feed's chat stream (port 6112, MURMEL_LIVE_FEED_RATE lines/s) beside a TCP bulk
#          transfer as fast as it goes (live-sender --bulk), a download while the chat runs
#   tcp    a chat flood: 128-byte lines over TCP at MURMEL_LIVE_FLOOD_RATE lines/s (~120 MB/s)
#   udp    a UDP chat flood: 24 lines of 128 bytes per datagram, MURMEL_LIVE_UDP_RATE per second
#
# Each scenario runs once per capturer:
#
#   ours          murmel-dump -i lo > file (it locks on and sets the kernel filter)
#   ours_bytes    the same with --bytes: no escaping and no code page conversion of the text,
#                 which tells the capture path's share from the output's
#   tcpdump       tcpdump -i lo -w /dev/null, no filter
#   tcpdump_port  tcpdump -i lo -w file with the chat's filter (bulk: 'tcp src port 6112')
#
# and beside ours (and ours_bytes) a reference tcpdump writes the chat's frames only ('tcp src port 6112', 'tcp'
# or 'udp': cheap, so it drops nothing) to a file, decoded afterwards with `murmel-dump -r`.
# Per run it prints the lines decoded, the lines lost (ours: the reference's lines missing from
# ours, the output otherwise identical; tcpdump_port: the lines sent minus its own), the
# kernel's drops, and the CPU time of the capturer (ours: murmel-dump and murmel-capture, from
# /proc/PID/stat utime + stime) over the window from the lock (+0.5 s) to the end of the traffic,
# in percent of one core. Then
#
#   ratio locked_cpu_vs_tcpdump V    bulk: ours over the unfiltered tcpdump's CPU (target <= 0.25)
#   lines_lost_ours SCENARIO N       (target 0 where the reference lost none; also _ours_bytes)
#   stop_ms_ours SCENARIO N          SIGINT to the end of murmel-dump
#
# Needs root (a namespace, the capture right). Environment:
#   MURMEL_LIVE_SECONDS     traffic time per run (default 10)
#   MURMEL_LIVE_FEED_RATE   chat lines per second beside the bulk transfer (default 1600)
#   MURMEL_LIVE_FLOOD_RATE  TCP flood lines per second (default 937500: 120 MB/s of 128 bytes)
#   MURMEL_LIVE_UDP_RATE    UDP flood datagrams per second (default 39000: 24 lines each)
#   MURMEL_LIVE_SCENARIOS   which to run (default "bulk tcp udp")
#   MURMEL_LIVE_CAPTURERS   which capturers (default "ours ours_bytes tcpdump tcpdump_port")
#   MURMEL_LIVE_BUILD       Release build directory (default build-live), built here as needed
#   MURMEL_LIVE_BIN         a directory with murmel-dump, murmel-capture, murmel-feed and
#                           live-sender: nothing is built
#   MURMEL_LIVE_DIR         scratch folder for the captures and outputs (default a new one in
#                           /tmp, removed at the end; the floods write a few GB)
#   MURMEL_LIVE_KEEP        when set, the captures and outputs stay in the scratch folder
#   MURMEL_JOBS             build parallelism (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${MURMEL_LIVE_SECONDS:-10}
FEED_RATE=${MURMEL_LIVE_FEED_RATE:-1600}
FLOOD_RATE=${MURMEL_LIVE_FLOOD_RATE:-937500}
UDP_RATE=${MURMEL_LIVE_UDP_RATE:-39000}
SCENARIOS=${MURMEL_LIVE_SCENARIOS:-"bulk tcp udp"}
CAPTURERS=${MURMEL_LIVE_CAPTURERS:-"ours ours_bytes tcpdump tcpdump_port"}
BUILD=${MURMEL_LIVE_BUILD:-build-live}
JOBS=${MURMEL_JOBS:-4}
CHAT_PORT=6112
TICK=$(getconf CLK_TCK)

log() { echo "live-ns: $*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
  log "needs root: a network namespace and the capture right"
  exit 1
fi
if ! command -v tcpdump >/dev/null; then
  ./scripts/ensure-deps.sh
fi
if [ -n "${MURMEL_LIVE_BIN:-}" ]; then
  BIN=$(cd "$MURMEL_LIVE_BIN" && pwd)
else
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMURMEL_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j"$JOBS" --target murmel-dump murmel-capture murmel-feed live-sender \
    >/dev/null
  BIN=$(cd "$BUILD/bin" && pwd)
fi
DUMP=$BIN/murmel-dump
FEED=$BIN/murmel-feed
SENDER=$BIN/live-sender

if [ -n "${MURMEL_LIVE_DIR:-}" ]; then
  SCRATCH=$MURMEL_LIVE_DIR
  mkdir -p "$SCRATCH"
else
  SCRATCH=$(mktemp -d /tmp/murmel-live-ns-XXXXXX)
fi
NS=
cleanup() {
  local pid
  for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null || true; done
  if [ -n "$NS" ]; then ip netns delete "$NS" 2>/dev/null || true; fi
  [ -n "${MURMEL_LIVE_DIR:-}" ] || rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
name=murmel-bench-$(od -An -N4 -tx4 /dev/urandom | tr -d " ")
ip netns add "$name"
NS=$name
IN_NS=(ip netns exec "$NS")
"${IN_NS[@]}" ip link set lo up

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# utime + stime of the processes, in clock ticks (a process that has ended counts 0).
cpu_ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    # shellcheck disable=SC2086 # the fields split at their blanks
    set -- $fields
    total=$((total + ${12} + ${13})) # fields 14 and 15 of the whole line
  done
  echo "$total"
}

wait_grep() { # file, pattern, seconds
  local t
  for ((t = 0; t < $3 * 50; t++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}

# A process named so holding a packet socket in the namespace: its capture is open.
wait_socket() { # name
  local t
  for ((t = 0; t < 250; t++)); do
    # Bound to every protocol: before its ring is ready libpcap's socket takes no frame.
    "${IN_NS[@]}" ss -0 -p -n 2>/dev/null | grep -Eq "\*:[^ ]+ .*\"$1\"" && return 0
    sleep 0.02
  done
  return 1
}

wait_end() { # pid, seconds; false when it still runs
  local t
  for ((t = 0; t < $2 * 100; t++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  return 1
}

number() { sed -n "s/^\([0-9][0-9]*\) $2.*/\1/p" "$1" | tail -1; }

# The chat traffic of a scenario, in the background; its pids in TRAFFIC.
start_traffic() { # scenario, run folder
  TRAFFIC=()
  case $1 in
  bulk)
    "${IN_NS[@]}" "$SENDER" --bulk --seconds "$SECONDS_EACH" >"$2/bulk.out" 2>&1 &
    TRAFFIC+=($!)
    "${IN_NS[@]}" "$FEED" --port "$CHAT_PORT" --rate "$FEED_RATE" \
      --count $((FEED_RATE * SECONDS_EACH)) >/dev/null 2>"$2/feed.err" &
    TRAFFIC+=($!)
    ;;
  tcp)
    "${IN_NS[@]}" "$SENDER" --chat tcp --rate "$FLOOD_RATE" --seconds "$SECONDS_EACH" \
      >"$2/sender.out" 2>&1 &
    TRAFFIC+=($!)
    ;;
  udp)
    "${IN_NS[@]}" "$SENDER" --chat udp --lines 24 --rate "$UDP_RATE" --seconds "$SECONDS_EACH" \
      >"$2/sender.out" 2>&1 &
    TRAFFIC+=($!)
    ;;
  esac
}

# The chat lines a run sent: the feed's count (every line of its seed 1 sequence decodes, the
# first being a chat line) or the sender's own figure.
lines_sent() { # scenario, run folder
  case $1 in
  bulk) echo $((FEED_RATE * SECONDS_EACH)) ;;
  *) sed -n 's/^sent \([0-9]*\) lines.*/\1/p' "$2/sender.out" | tail -1 ;;
  esac
}

chat_filter() {
  case $1 in
  bulk) echo "tcp src port $CHAT_PORT" ;;
  tcp) echo "tcp" ;;
  udp) echo "udp" ;;
  esac
}

# One run: the capturer (and beside ours the reference) while the scenario's traffic flows.
# Leaves its figures in RESULT_* variables.
run() { # scenario, capturer
  local scenario=$1 who=$2 dir=$SCRATCH/$1-$2 filter pids=() cap ref='' helper t1 t2 c1 c2 start
  filter=$(chat_filter "$scenario")
  rm -rf "$dir"
  mkdir -p "$dir"
  local bytes=()
  [ "$who" = ours_bytes ] && bytes=(--bytes)
  case $who in
  ours | ours_bytes)
    # Snapshot length and buffer so that it drops nothing: it takes the chat's frames only.
    # shellcheck disable=SC2086 # the filter is several words, or none
    "${IN_NS[@]}" tcpdump -Z root -i lo -s 262144 -B 262144 -w "$dir/ref.pcap" $filter \
      2>"$dir/ref.err" &
    ref=$!
    wait_grep "$dir/ref.err" "listening on" 5 || { log "reference did not start"; exit 1; }
    "${IN_NS[@]}" "$DUMP" -i lo "${bytes[@]}" >"$dir/out" 2>"$dir/err" &
    cap=$!
    wait_socket murmel-capture || { log "murmel-dump did not start: $(cat "$dir/err")"; exit 1; }
    helper=$(ps -o pid= --ppid "$cap" | tr -d ' ')
    # shellcheck disable=SC2206 # no helper: no entry
    pids=("$cap" $helper)
    ;;
  tcpdump)
    "${IN_NS[@]}" tcpdump -Z root -i lo -B 32768 -w /dev/null 2>"$dir/err" &
    cap=$!
    pids=("$cap")
    ;;
  tcpdump_port)
    # shellcheck disable=SC2086 # the filter is several words, or none
    "${IN_NS[@]}" tcpdump -Z root -i lo -B 32768 -w "$dir/port.pcap" $filter 2>"$dir/err" &
    cap=$!
    pids=("$cap")
    ;;
  esac
  if [ -z "$ref" ]; then
    wait_grep "$dir/err" "listening on" 5 || { log "$who did not start: $(cat "$dir/err")"; exit 1; }
  fi
  sleep 0.3 # the capture reaches its read loop

  start_traffic "$scenario" "$dir"
  if [ -n "$ref" ]; then
    wait_grep "$dir/err" "^locked on port" 5 || log "$scenario: ours did not lock on"
  fi
  sleep 0.5
  c1=$(cpu_ticks "${pids[@]}")
  t1=$(now_ms)
  for p in "${TRAFFIC[@]}"; do wait "$p" || log "$scenario: traffic ended with $?"; done
  c2=$(cpu_ticks "${pids[@]}")
  t2=$(now_ms)
  sleep 1.5 # what the kernel holds is read, and tcpdump's ring block times out
  start=$(now_ms)
  kill -INT "$cap"
  wait_end "$cap" 10 || log "$who did not end within 10 s"
  RESULT_STOP_MS=$(($(now_ms) - start))
  wait "$cap" || log "$who ended with status $?"
  if [ -n "$ref" ]; then
    kill -INT "$ref"
    wait "$ref" || true
  fi

  RESULT_CPU=$(awk -v c=$((c2 - c1)) -v tick="$TICK" -v ms=$((t2 - t1)) \
    'BEGIN { printf "%.2f", c / tick / (ms / 1000) * 100 }')
  RESULT_CPU_S=$(awk -v c=$((c2 - c1)) -v tick="$TICK" 'BEGIN { printf "%.2f", c / tick }')
  RESULT_LINES=- RESULT_LOST=- RESULT_REF=-
  case $who in
  ours | ours_bytes)
    RESULT_DROPS=$(number "$dir/err" "frames\? dropped by the kernel")
    RESULT_FRAMES=$(number "$dir/err" "frames\? received")
    "$DUMP" -r "$dir/ref.pcap" "${bytes[@]}" >"$dir/ref.out" 2>"$dir/ref.dec"
    RESULT_REF=$(wc -l <"$dir/ref.out")
    RESULT_LINES=$(wc -l <"$dir/out")
    REF_DROPS[$scenario-$who]=$(number "$dir/ref.err" "packets\? dropped by kernel")
    if cmp -s "$dir/out" "$dir/ref.out"; then
      RESULT_LOST=0
    else
      # Lines of the reference that ours lacks (a diff of floods that big is slow: counted then).
      if [ "$RESULT_REF" -le 200000 ]; then
        RESULT_LOST=$(diff "$dir/ref.out" "$dir/out" | grep -c '^<' || true)
        RESULT_EXTRA=$(diff "$dir/ref.out" "$dir/out" | grep -c '^>' || true)
      else
        RESULT_LOST=$((RESULT_REF - RESULT_LINES))
        RESULT_EXTRA="?"
      fi
      log "$scenario: ours differs from the reference: $RESULT_LOST lost, $RESULT_EXTRA not in it"
    fi
    ;;
  tcpdump)
    RESULT_DROPS=$(number "$dir/err" "packets\? dropped by kernel")
    RESULT_FRAMES=$(number "$dir/err" "packets\? captured")
    ;;
  tcpdump_port)
    RESULT_DROPS=$(number "$dir/err" "packets\? dropped by kernel")
    RESULT_FRAMES=$(number "$dir/err" "packets\? captured")
    "$DUMP" -r "$dir/port.pcap" >"$dir/port.out" 2>/dev/null
    RESULT_LINES=$(wc -l <"$dir/port.out")
    RESULT_LOST=$(($(lines_sent "$scenario" "$dir") - RESULT_LINES))
    rm -f "$dir/port.pcap" "$dir/port.out"
    ;;
  esac
  SENT=$(cat "$dir/sender.out" "$dir/bulk.out" 2>/dev/null | sed -n 's/^sent //p' | tr '\n' ' ' || true)
  # The floods' files are large.
  [ -n "${MURMEL_LIVE_KEEP:-}" ] || rm -f "$dir/ref.pcap" "$dir/out" "$dir/ref.out"
}

declare -A REF_DROPS CPU STOP LOST
printf '%-6s %-13s %12s %10s %10s %10s %12s %8s %8s\n' scenario capturer frames drops ref_lines \
  lines lost cpu_s cpu_%
for scenario in $SCENARIOS; do
  for who in $CAPTURERS; do
    run "$scenario" "$who"
    printf '%-6s %-13s %12s %10s %10s %10s %12s %8s %8s\n' "$scenario" "$who" "${RESULT_FRAMES:-?}" \
      "${RESULT_DROPS:-?}" "$RESULT_REF" "$RESULT_LINES" "$RESULT_LOST" "$RESULT_CPU_S" "$RESULT_CPU"
    CPU[$scenario-$who]=$RESULT_CPU
    if [ "$who" = ours ] || [ "$who" = ours_bytes ]; then
      STOP[$scenario-$who]=$RESULT_STOP_MS
      LOST[$scenario-$who]=$RESULT_LOST
      log "$scenario $who: sent ${SENT:-?}; the reference dropped ${REF_DROPS[$scenario-$who]:-?} frames"
    fi
  done
done
for scenario in $SCENARIOS; do
  for who in ours ours_bytes; do
    [ -n "${LOST[$scenario-$who]:-}" ] || continue
    echo "lines_lost_$who $scenario ${LOST[$scenario-$who]} (reference dropped" \
      "${REF_DROPS[$scenario-$who]:-?})"
    echo "stop_ms_$who $scenario ${STOP[$scenario-$who]}"
  done
done
if [ -n "${CPU[bulk-ours]:-}" ]; then
  awk -v a="${CPU[bulk-ours]}" -v b="${CPU[bulk-tcpdump]}" \
    'BEGIN { printf "ratio locked_cpu_vs_tcpdump %.3f\n", (b > 0 ? a / b : 0) }'
fi
