#!/usr/bin/env bash
# Once murmel-dump has locked on, the kernel passes only the chat port's frames: a chat stream
# beside unrelated traffic on other ports (UDP datagrams, a TCP bulk transfer), in a network namespace of the test's own, captured by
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
CHAT_PORT=6112   # murmel-feed's, in this namespace alone

# One UDP datagram from a port on 127.0.0.1 (to the discard port): the end marker.
SEND_MARKER='
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.sendto(sys.argv[2].encode() + b"\r\n", ("127.0.0.1", 9))
'
has_bytes() { grep -a -q -F -- "$2" "$1"; }
lo_grew() { [ $(($(lo_bytes) - $1)) -ge "$2" ]; } # since, bytes

# The figure before "$2" on stderr file $1 ("123 frames received").
figure() { sed -n "s/^\([0-9][0-9]*\) $2.*/\1/p" "$1" | tail -1; }

# One case: a chat source (a command that sends the chat stream and ends) runs while both
# captures watch lo; the other traffic starts once murmel-dump has said it locked on.
#   NOISE     udp: UNRELATED datagrams from another port; bulk: a TCP bulk transfer for 2 s
#   MIN_LINES the lines a lossless capture holds at least (fewer when the chat source says it
#             sent fewer)
# Against UDP datagrams the reference is an unfiltered tcpdump; beside a bulk transfer (which an
# unfiltered tcpdump cannot keep up with) it takes the chat's port only.
run_case() { # name, chat command...
  local name=$1 dir=$WORK/$1 tcpdump dump chat status ref=()
  shift
  mkdir -p "$dir"
  if [ "$NOISE" = bulk ]; then
    ref=(-U -s 262144 -B 262144 "src port $CHAT_PORT")
  else
    # --immediate-mode: a tcpdump ended by SIGINT otherwise leaves its last buffer block
    # unread. In that mode each frame takes a slot of the snapshot length: a short one and a
    # large buffer keep it from dropping (the chat's frames are far shorter).
    ref=(--immediate-mode -U -s 8192 -B 65536)
  fi
  "${IN_NS[@]}" tcpdump -Z root -i lo -w "$dir/ref.pcap" "${ref[@]}" 2>"$dir/tcpdump.err" &
  tcpdump=$!
  "${IN_NS[@]}" "$DUMP" -i lo >"$dir/live.out" 2>"$dir/live.err" &
  dump=$!
  if ! wait_grep "$dir/tcpdump.err" "listening on" 5 || ! wait_packet_socket murmel-capture 5; then
    fail "$name: the captures did not start"
    cat "$dir/tcpdump.err" "$dir/live.err"
    return
  fi
  if [ "$NOISE" = bulk ]; then
    # Already running when the chat starts: the lock and its filter come during the flood.
    local before
    before=$(lo_bytes)
    "${IN_NS[@]}" "$SENDER" --bulk --seconds 3 >"$dir/sender.out" 2>&1 &
    # Flowing once lo has carried 64 MiB of it (a few tens of milliseconds at its pace).
    if ! wait_until 5 lo_grew "$before" $((64 << 20)); then
      fail "$name: the bulk transfer did not start"
      return
    fi
  fi
  "${IN_NS[@]}" "$@" >"$dir/chat.out" 2>"$dir/chat.err" &
  chat=$!
  if ! wait_grep "$dir/live.err" "^locked on port" 5; then
    fail "$name: murmel-dump did not lock on"
    cat "$dir/live.err" "$dir/chat.err"
    return
  fi
  if [ "$NOISE" = udp ]; then
    "${IN_NS[@]}" "$SENDER" --rate "$UNRELATED" --seconds 1.5 --threads 1 >"$dir/sender.out" 2>&1
  fi
  wait_exit "$chat" 20
  [ "$status" -eq 0 ] || fail "$name: the chat source ended with $status: $(cat "$dir/chat.err")"
  # A datagram from the locked port after everything else: once both captures hold it, each holds
  # what came before it.
  local marker="END_OF_CASE $name $$" port
  port=$(sed -n 's/^locked on port \([0-9]*\).*/\1/p' "$dir/live.err" | head -1)
  "${IN_NS[@]}" python3 -c "$SEND_MARKER" "$port" "$marker" ||
    fail "$name: the end marker was not sent"
  wait_until 10 has_bytes "$dir/ref.pcap" "$marker" || fail "$name: tcpdump did not capture the end marker"
  wait_until 10 has_bytes "$dir/live.out" "$marker" ||
    fail "$name: murmel-dump did not show the end marker: $(cat "$dir/live.err")"
  kill -INT "$dump" "$tcpdump"
  wait_exit "$dump" 5
  [ "$status" -eq 0 ] || fail "$name: murmel-dump ended with $status: $(cat "$dir/live.err")"
  wait_exit "$tcpdump" 5
  "$DUMP" -r "$dir/ref.pcap" >"$dir/ref.out" 2>"$dir/ref.err" || fail "$name: -r of tcpdump's capture"
  # The marker's line stands where it came in each (live, ahead of stream lines still held at a
  # gap); it only told when to end.
  for out in "$dir/live.out" "$dir/ref.out"; do
    grep -a -v -F -- "$marker" "$out" >"$out.tmp"
    mv "$out.tmp" "$out"
  done

  local lines ours theirs sent dropped
  lines=$(grep -c "" "$dir/ref.out")
  # On a busy machine the chat sender may not reach its rate: then what it says it sent is the
  # floor (a lossless capture holds every line of it).
  local floor=$MIN_LINES sent_lines
  sent_lines=$(sed -n 's/^sent \([0-9]*\) lines$/\1/p' "$dir/chat.out")
  [ -n "$sent_lines" ] && [ "$sent_lines" -lt "$floor" ] && floor=$sent_lines
  [ "$lines" -ge "$floor" ] || fail "$name: only $lines lines in tcpdump's capture (of $floor)"
  dropped=$(figure "$dir/tcpdump.err" "packets\? dropped by kernel")
  [ "${dropped:-1}" -eq 0 ] || fail "$name: tcpdump's reference dropped ${dropped:-?} frames"
  if [ "$NOISE" = bulk ]; then
    # Before the lock every frame of the flood reaches murmel-dump, through a pipe slower than
    # lo: the kernel may drop some then, chat frames among them. From the lock on, nothing.
    local lost extra
    lost=$(diff "$dir/ref.out" "$dir/live.out" | grep -c '^<')
    extra=$(diff "$dir/ref.out" "$dir/live.out" | grep -c '^>')
    [ "$extra" -eq 0 ] || fail "$name: $extra lines that the reference lacks"
    # How many go before the filter is in place depends on how busy the machine is; they must be
    # lost to drops the kernel counted and murmel-dump reported, never silently, and the filter
    # must take before a third of the stream is gone.
    dropped=$(figure "$dir/live.err" "frames\? dropped by the kernel")
    if [ "$lost" -gt 0 ] && [ "${dropped:-0}" -eq 0 ]; then
      fail "$name: $lost lines lost, and no kernel drop reported"
    fi
    [ "$lost" -le 1000 ] || fail "$name: $lost lines lost: the filter came late or not at all"
    echo "$name: $lost lines lost before the filter took, ${dropped:-0} frames dropped by the kernel"
  else
    if ! cmp -s "$dir/live.out" "$dir/ref.out"; then
      fail "$name: live output differs from the reference capture's"
      diff "$dir/live.out" "$dir/ref.out" | head -5
    fi
    grep -q "bytes missing" "$dir/live.err" && fail "$name: $(grep "bytes missing" "$dir/live.err")"
    dropped=$(figure "$dir/live.err" "frames\? dropped by the kernel")
    [ "${dropped:-1}" -eq 0 ] || fail "$name: murmel-dump's capture dropped ${dropped:-?} frames"
  fi
  ours=$(figure "$dir/live.err" "frames\? received")
  theirs=$(figure "$dir/tcpdump.err" "packets\? captured")
  sent=$(sed -n 's/^sent \([0-9]*\) .*/\1/p' "$dir/sender.out")
  echo "$name: $lines lines; murmel-dump read $ours frames, tcpdump $theirs; sent $sent beside"
  # All the other traffic came after the lock: with the filter in place none of it reaches us.
  if [ -z "$ours" ] || [ -z "$theirs" ] || [ -z "$sent" ]; then
    fail "$name: figures missing"
  elif [ "$NOISE" = bulk ]; then
    # About one frame per line (the reference took the chat's frames only), and of the bulk's
    # only those before the lock (2 s of it come after).
    [ "$ours" -le $((theirs + 20000)) ] ||
      fail "$name: the kernel filter did not take effect beside the bulk transfer ($ours frames)"
  # Against what the sender managed: fewer than UNRELATED when a busy machine slows it.
  elif [ "$sent" -lt 1000 ] || [ $((theirs - ours)) -lt $((sent * 9 / 10)) ]; then
    fail "$name: the kernel filter did not take effect (ours $ours, tcpdump $theirs, sent $sent)"
  fi
}

# TCP: murmel-feed's stream (its first lines may come before a chat line, so a few lines can be
# missing from both captures alike).
NOISE=udp MIN_LINES=2900 run_case tcp "$FEED" --port "$CHAT_PORT" --rate 1500 --count 3000 --seed 7
# UDP: 24 chat lines in each datagram, the header length of each taken from the IP header.
NOISE=udp MIN_LINES=$((300 * 24)) run_case udp "$SENDER" --chat udp --lines 24 --rate 150 --seconds 2
# A chat flood: the filter is set while datagrams of the chat pour in, and none may be lost then.
NOISE=udp MIN_LINES=$((77000 * 4)) run_case flood "$SENDER" --chat udp --lines 4 --rate 39000 --seconds 2
# A download beside the chat: the capture must set its filter while frames pour in.
NOISE=bulk MIN_LINES=2900 run_case bulk "$FEED" --port "$CHAT_PORT" --rate 1000 --count 3000 --seed 3

[ "$failed" -eq 0 ] && echo "all cases passed"
[ "$failed" -eq 0 ]
