#!/usr/bin/env bash
# An adapter that vanishes or goes down for good during a live capture ends murmel-dump with a
# message that names the reason and exit status 1 (within a generous deadline: how long it takes
# is bench/adapter-gone.sh's to measure, MURMEL_ADAPTER_GONE_TIMES names a file for the times);
# one that is down only for a moment does not. In a network namespace of the test's own, on a veth pair made there
# (the kernel may lack the dummy type), with traffic between the two ends while it runs.
#
#   adapter-gone.sh DUMP
set -uo pipefail
DUMP=$1
. "$(dirname "$0")/netns.sh"
netns_create
WORK=$(mktemp -d)
netns_on_exit "rm -rf '$WORK'"
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
tx_packets() { "${IN_NS[@]}" cat /sys/class/net/mta0/statistics/tx_packets; }
tx_grew() { [ "$(tx_packets)" -ge $(($1 + 2)) ]; }

# name | what is done to the pair | the end expected: "status reason" or "runs"
CASES=(
  "deleted|ip link del mta0|1 the adapter disappeared"
  "peer deleted|ip link del mtb0|1 the adapter disappeared"
  "down for good|ip link set mta0 down|1 the adapter went down"
  "down for a moment|ip link set mta0 down; sleep 0.5; ip link set mta0 up|runs"
)

for entry in "${CASES[@]}"; do
  IFS='|' read -r name action expected <<<"$entry"
  "${IN_NS[@]}" ip link add mta0 type veth peer name mtb0
  "${IN_NS[@]}" ip addr add 169.254.77.1/30 dev mta0
  "${IN_NS[@]}" ip link set mta0 up
  "${IN_NS[@]}" ip link set mtb0 up
  # Frames on the capture's adapter until it goes (ARP for a neighbour that never answers);
  # without ping the adapter is merely quiet.
  if command -v ping >/dev/null; then
    "${IN_NS[@]}" ping -q -i 0.05 -w 30 169.254.77.2 >/dev/null 2>&1 &
  fi
  "${IN_NS[@]}" "$DUMP" -i mta0 >"$WORK/out" 2>"$WORK/err" &
  dump=$!
  if ! wait_packet_socket murmel-capture 5; then
    fail "$name: the capture did not start: $(cat "$WORK/err")"
    for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null; done
    "${IN_NS[@]}" ip link del mta0 2>/dev/null
    continue
  fi
  # The capture reads the pair's traffic before the change: the kernel has sent frames on it since.
  sent=$(tx_packets)
  if command -v ping >/dev/null && ! wait_until 5 tx_grew "$sent"; then
    fail "$name: no traffic on the pair"
  fi
  start=$(now_ms)
  "${IN_NS[@]}" bash -c "$action"
  if [ "$expected" = runs ]; then
    wait_exit "$dump" 4
    [ "$status" -eq 124 ] || fail "$name: murmel-dump ended ($status): $(cat "$WORK/err")"
    kill -TERM "$dump"
    wait_exit "$dump" 5
    [ "$status" -eq 0 ] || fail "$name: SIGTERM afterwards gave exit status $status"
  else
    read -r want_status reason <<<"$expected"
    wait_exit "$dump" 30
    took=$(($(now_ms) - start))
    [ "$status" -eq "$want_status" ] || fail "$name: exit status $status, not $want_status"
    [ -n "${MURMEL_ADAPTER_GONE_TIMES:-}" ] && echo "$name|$took" >>"$MURMEL_ADAPTER_GONE_TIMES"
    grep -q "^murmel-dump: mta0: $reason" "$WORK/err" ||
      fail "$name: no '$reason' on standard error: $(cat "$WORK/err")"
    grep -q "frames received" "$WORK/err" || fail "$name: no figures"
    echo "$name: ended after $took ms: $(grep "^murmel-dump:" "$WORK/err")"
  fi
  for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  "${IN_NS[@]}" ip link del mta0 2>/dev/null
done

[ "$failed" -eq 0 ] && echo "all cases passed"
[ "$failed" -eq 0 ]
