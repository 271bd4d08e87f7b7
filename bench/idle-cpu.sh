#!/usr/bin/env bash
# The CPU that a capture of an idle adapter costs: the viewer (murmel-view, under Xvfb, capturing
# "lo" after a click on the list and on Start) and murmel-dump -i lo, each with the capture helper
# it started (murmel-capture, which reads the adapter), measured from /proc/PID/stat (utime +
# stime of all threads) over one fixed span for both processes. Prints, in percent of one core,
#
#   idle_cpu_percent V          the viewer and its helper together
#   view_idle_cpu_percent V     the viewer alone
#   helper_idle_cpu_percent V   the viewer's helper alone
#   dump_idle_cpu_percent V     murmel-dump -i lo and its helper together
#
# Runs in a network namespace of its own, whose loopback adapter sees no traffic at all. Needs root
# (the namespace, the capture), xvfb-run, xauth and xdotool (scripts/ensure-deps.sh installs them).
#
# Environment:
#   MURMEL_BENCH_BIN      directory with murmel-view, murmel-dump and murmel-capture (default build/bin)
#   MURMEL_IDLE_SECONDS   the span measured (default 10)
#   MURMEL_IDLE_SETTLE    seconds waited after Start before measuring (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=$(cd "${MURMEL_BENCH_BIN:-build/bin}" && pwd)
SPAN=${MURMEL_IDLE_SECONDS:-10}
SETTLE=${MURMEL_IDLE_SETTLE:-2}
TITLE="무르멜 보기"

log() { echo "idle-cpu: $*" >&2; }

# utime + stime of a process in clock ticks (the name in parentheses may hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Percent of one core that each process given uses over the same SPAN seconds, one figure per
# process, then their sum.
measure() {
  local pids=("$@") t0=() t1=() s0 s1 i
  for i in "${!pids[@]}"; do t0[i]=$(cpu_ticks "${pids[i]}"); done
  s0=$(date +%s%N)
  sleep "$SPAN"
  for i in "${!pids[@]}"; do t1[i]=$(cpu_ticks "${pids[i]}"); done
  s1=$(date +%s%N)
  local sum0=0 sum1=0
  for i in "${!pids[@]}"; do
    percent "${t0[i]}" "${t1[i]}" $((s1 - s0))
    printf ' '
    sum0=$((sum0 + t0[i]))
    sum1=$((sum1 + t1[i]))
  done
  percent "$sum0" "$sum1" $((s1 - s0))
  echo
}
percent() { # ticks before, after, nanoseconds
  awk -v a="$1" -v b="$2" -v hz="$(getconf CLK_TCK)" -v ns="$3" \
    'BEGIN { printf "%.2f", 100 * (b - a) / hz / (ns / 1e9) }'
}

# True when process $1 holds a packet socket (a capture runs).
captures() {
  local inode fd
  while read -r inode; do
    for fd in "/proc/$1/fd/"*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done < <(awk 'NR > 1 { print $NF }' /proc/net/packet)
  return 1
}

# The capture helper that process $1 started, if one runs.
helper_of() { pgrep -P "$1" -x murmel-capture | head -1; }
# True when process $1's helper captures.
helper_captures() {
  local helper
  helper=$(helper_of "$1")
  [ -n "$helper" ] && captures "$helper"
}

wait_until() { # tries, command...: polls every 0.1 s
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# ---- inside the namespace and the X server --------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
  SCRATCH=$(mktemp -d /tmp/murmel-idle-XXXXXX)
  PIDS=()
  # shellcheck disable=SC2317 # run by the trap
  cleanup_inside() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$SCRATCH"
  }
  trap cleanup_inside EXIT
  # A copy of the viewer: its placement file lies beside it, and a stale one could move the
  # window away from the screen's top left. A private lock-file folder: a viewer running elsewhere
  # does not count as ours.
  cp "$BIN/murmel-view" "$BIN/murmel-capture" "$SCRATCH/" # the viewer finds its helper beside it
  export XDG_RUNTIME_DIR=$SCRATCH
  # The viewer keeps its chat archive here, not in the user's own.
  export XDG_DATA_HOME=$SCRATCH/data
  chmod 700 "$SCRATCH"
  unset QT_QPA_PLATFORM

  row=$("$BIN/murmel-dump" -L | awk -F'\t' '$1 == "lo" { print NR - 1; exit }')
  [ -n "$row" ] || { log "no adapter lo listed"; exit 1; }
  [ "$row" -lt 5 ] || { log "lo is not in the list's visible rows (row $row)"; exit 1; }

  "$SCRATCH/murmel-view" 2>"$SCRATCH/view.stderr" &
  VIEW=$!
  PIDS+=("$VIEW")
  # shellcheck disable=SC2317 # run by wait_until
  has_window() { [ -n "$(xdotool search --name "$TITLE" 2>/dev/null)" ]; }
  wait_until 200 has_window || { log "no window titled $TITLE"; cat "$SCRATCH/view.stderr" >&2; exit 1; }
  sleep 0.5
  if captures "$VIEW" || [ -n "$(helper_of "$VIEW")" ]; then
    log "the viewer captures before Start: the check below proves nothing"
    exit 1
  fi
  # Design places of the client area, at the screen's top left (no window manager under Xvfb):
  # list rows of 13 px from y = 10, the Start button at 501,8 (75 x 25).
  xdotool mousemove 48 $((10 + row * 13 + 6)) click 1
  sleep 0.3
  xdotool mousemove $((501 + 37)) $((8 + 12)) click 1
  wait_until 50 helper_captures "$VIEW" || { log "the viewer did not start capturing on lo"; exit 1; }
  if captures "$VIEW"; then log "the viewer itself holds a packet socket"; exit 1; fi
  xdotool mousemove 300 400 # away from the window: no hover effects during the measurement
  sleep "$SETTLE"
  read -r view helper both < <(measure "$VIEW" "$(helper_of "$VIEW")")
  echo "idle_cpu_percent $both"
  echo "view_idle_cpu_percent $view"
  echo "helper_idle_cpu_percent $helper"

  "$BIN/murmel-dump" -i lo >/dev/null 2>"$SCRATCH/dump.stderr" &
  DUMP=$!
  PIDS+=("$DUMP")
  wait_until 50 helper_captures "$DUMP" || { log "murmel-dump did not start capturing"; cat "$SCRATCH/dump.stderr" >&2; exit 1; }
  sleep "$SETTLE"
  read -r _ _ both < <(measure "$DUMP" "$(helper_of "$DUMP")")
  echo "dump_idle_cpu_percent $both"
  exit 0
fi

# ---- outside: the namespace ---------------------------------------------------------------------
[ "$(id -u)" -eq 0 ] || { log "needs root (network namespace, capture)"; exit 1; }
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || ! command -v xauth >/dev/null; then
  ./scripts/ensure-deps.sh
fi
for tool in murmel-view murmel-dump murmel-capture; do
  [ -x "$BIN/$tool" ] || { log "$BIN/$tool missing (build it, or set MURMEL_BENCH_BIN)"; exit 1; }
done

NS=murmel-idle-$$
ip netns add "$NS"
trap 'ip netns delete "$NS" 2>/dev/null || true' EXIT
ip netns exec "$NS" ip link set lo up
ip netns exec "$NS" env MURMEL_BENCH_BIN="$BIN" MURMEL_IDLE_SECONDS="$SPAN" MURMEL_IDLE_SETTLE="$SETTLE" \
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" --inside
