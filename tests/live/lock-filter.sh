#!/usr/bin/env bash
# Once murmel-dump has locked on, the kernel passes only the chat port's frames: a chat stream
# beside unrelated traffic on other ports, in a network namespace of the test's own, captured by
# `murmel-dump -i lo` and at the same time by an unfiltered tcpdump. The output must equal the
# tcpdump capture decoded by `murmel-dump -r` (the filter is a pure saving), and murmel-dump must
# have read about the chat's frames only (the filter took effect).
#
#   lock-filter.sh DUMP FEED SENDER
set -uo pipefail
DUMP=$1 FEED=$2 SENDER=$3
. "$(dirname "$0")/netns.sh"
if ! command -v tcpdump >/dev/null; then
  echo "skipped: tcpdump is missing (scripts/ensure-deps.sh installs it)"
  exit 77
fi
netns_create
WORK=$(mktemp -d)
[ -n "${MURMEL_KEEP:-}" ] && echo "keeping $WORK" || netns_on_exit "rm -rf '$WORK'"
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
UNRELATED=20000 # datagrams on another port, all sent after the lock

# The figure before "$2" on stderr file $1 ("123 frames received").
figure() { sed -n "s/^\([0-9][0-9]*\) $2.*/\1/p" "$1" | tail -1; }

# One case: a chat source (a command that sends the chat stream and ends) runs while both
# captures watch lo; the unrelated traffic starts once murmel-dump has said it locked on.
run_case() { # name, chat command...
  local name=$1 dir=$WORK/$1 tcpdump dump chat sender status
  shift
  mkdir -p "$dir"
  # --immediate-mode: a tcpdump ended by SIGINT otherwise leaves its last buffer block unread.
  # In that mode each frame takes a slot of the snapshot length: a short one and a large buffer
  # keep it from dropping (the chat's frames are far shorter).
  "${IN_NS[@]}" tcpdump -Z root -i lo --immediate-mode -U -s 8192 -B 65536 -w "$dir/ref.pcap" 2>"$dir/tcpdump.err" &
  tcpdump=$!
  "${IN_NS[@]}" "$DUMP" -i lo >"$dir/live.out" 2>"$dir/live.err" &
  dump=$!
  if ! wait_grep "$dir/tcpdump.err" "listening on" 5 || ! wait_packet_socket murmel-capture 5; then
    fail "$name: the captures did not start"
    cat "$dir/tcpdump.err" "$dir/live.err"
    return
  fi
  "${IN_NS[@]}" "$@" >/dev/null 2>"$dir/chat.err" &
  chat=$!
  if ! wait_grep "$dir/live.err" "^locked on port" 5; then
    fail "$name: murmel-dump did not lock on"
    cat "$dir/live.err" "$dir/chat.err"
    return
  fi
  "${IN_NS[@]}" "$SENDER" --rate "$UNRELATED" --seconds 1.5 --threads 1 >"$dir/sender.out" 2>&1
  wait_exit "$chat" 20
  [ "$status" -eq 0 ] || fail "$name: the chat source ended with $status: $(cat "$dir/chat.err")"
  sleep 0.3 # what the kernel holds reaches both readers
  kill -INT "$dump" "$tcpdump"
  wait_exit "$dump" 5
  [ "$status" -eq 0 ] || fail "$name: murmel-dump ended with $status: $(cat "$dir/live.err")"
  wait_exit "$tcpdump" 5
  "$DUMP" -r "$dir/ref.pcap" >"$dir/ref.out" 2>"$dir/ref.err" || fail "$name: -r of tcpdump's capture"

  local lines ours theirs sent dropped
  lines=$(grep -c "" "$dir/ref.out")
  [ "$lines" -ge "$MIN_LINES" ] || fail "$name: only $lines lines in tcpdump's capture"
  dropped=$(figure "$dir/tcpdump.err" "packets\? dropped by kernel")
  [ "${dropped:-1}" -eq 0 ] || fail "$name: tcpdump's reference dropped ${dropped:-?} frames"
  if ! cmp -s "$dir/live.out" "$dir/ref.out"; then
    fail "$name: live output differs from the unfiltered capture's"
    diff "$dir/live.out" "$dir/ref.out" | head -5
  fi
  grep -q "bytes missing" "$dir/live.err" && fail "$name: $(grep "bytes missing" "$dir/live.err")"
  ours=$(figure "$dir/live.err" "frames\? received")
  theirs=$(figure "$dir/tcpdump.err" "packets\? captured")
  sent=$(sed -n 's/^sent \([0-9]*\) packets.*/\1/p' "$dir/sender.out")
  echo "$name: $lines lines; murmel-dump read $ours frames, tcpdump $theirs; $sent unrelated sent"
  # Every unrelated datagram came after the lock: with the filter in place none reaches us.
  if [ -z "$ours" ] || [ -z "$theirs" ] || [ -z "$sent" ] || [ "$sent" -lt $((UNRELATED * 9 / 10)) ] ||
    [ $((theirs - ours)) -lt $((sent * 9 / 10)) ]; then
    fail "$name: the kernel filter did not take effect (ours $ours, tcpdump $theirs, sent $sent)"
  fi
}

# TCP: murmel-feed's stream (its first lines may come before a chat line, so a few lines can be
# missing from both captures alike).
MIN_LINES=2900 run_case tcp "$FEED" --rate 1500 --count 3000 --seed 7
# UDP: 24 chat lines in each datagram, the header length of each taken from the IP header.
MIN_LINES=$((300 * 24)) run_case udp "$SENDER" --chat udp --lines 24 --rate 150 --seconds 2

[ "$failed" -eq 0 ] && echo "all cases passed"
[ "$failed" -eq 0 ]
