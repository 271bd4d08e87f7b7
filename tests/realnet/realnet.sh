#!/usr/bin/env bash
# The chat stream over a real network path: the kernel's own TCP at both ends, and a lossy wire of
# our own between them. Three network namespaces (made here, deleted on every way out):
#
#   server ns   veth nls0 ─┐                    ┌─ veth nlc0   client ns
#                          └ nlms ─ forwarder ─ nlmc ┘
#                               middle ns
#
# netlab-forwarder bridges the middle namespace's two veths on packet sockets and drops,
# duplicates, reorders, delays, corrupts or rate-limits TCP frames. Offloads are off on every veth
# (so each frame carries its real checksum) unless the scenario turns them on. netlab-chat serves
# numbered chat lines in the server namespace and reads them in the client namespace; what the
# client read is the reference. Two captures on the client's veth:
#
#   file   tcpdump -w (libpcap) into a file, then `murmel-dump -r FILE --raw --bytes`
#   live   `murmel-dump -i nlc0 --raw --bytes` through the capture helper
#
# Each must hold exactly the client's lines, once each, in order (netlab-chat check). When the
# client is done, the server's namespace sends a UDP datagram from the chat port: once both
# captures have it, they have everything before it, and they are stopped.
#
#   realnet.sh DUMP NETLAB_CHAT FORWARDER SCENARIO [LINES]
#
# Scenarios: clean loss duplicate reorder lock-reorder corrupt delay-loss long-delay-loss ipv6
# small-mss reconnect two-clients offload rate corrupt-headers mixed corrupt-seq corrupt-ports
# corrupt-addresses corrupt-lock-port block-1500 block-3500 first-dropped no-tcp-options
# forty-clients mirror rst-half-line. It prints the kernel's own
# figures ("kernel SCENARIO server_retransmitted N client_checksum_errors N": TcpRetransSegs,
# TcpInCsumErrors), then per capture one line
#
#   result SCENARIO CAPTURE lines N missing M doubled D broken B reordered R missing_at_start S
#          missing_bytes X wrong_checksums W
#
# and exits 0 when every capture holds the client's lines exactly and no line went missing without
# a "bytes missing" report; 1 otherwise, 77 (skipped) without root, network
# namespaces or ethtool. MURMEL_REALNET_SEED sets the forwarder's seed (default 1), MURMEL_KEEP=1
# keeps the scratch folder.
# shellcheck disable=SC2317 # the trap handler and the checks the waits call look unreachable
set -uo pipefail
DUMP=$1 CHAT=$2 FORWARDER=$3 SCENARIO=$4 LINES=${5:-2000}
SEED=${MURMEL_REALNET_SEED:-1}
PORT=6112

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi
for tool in ethtool tcpdump ip; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: $tool is missing (scripts/ensure-deps.sh installs it)"
    exit 77
  fi
done

# Scenario: forwarder options, and what else differs.
V6=0 CLIENTS=1 TIMES=1 MSS=0 OFFLOAD=0 BIND_PORT=0 ALLOW_EXTRA=0 WAIT_ANSWER=1 ALLOW_START=0
TCP_OPTIONS_OFF=0 MIRROR=0 RST_HALF=0
case $SCENARIO in
clean) FAULTS=() ;;
loss) FAULTS=(--drop 0.05 --delay-ms 5) ;;
duplicate) FAULTS=(--duplicate 0.10 --delay-ms 2) ;;
reorder) FAULTS=(--reorder 0.25 --reorder-ms 5) ;;
lock-reorder)
  # The server sends at once, and its first segment comes 20 ms late: the lock falls on a later
  # one; the capture saw the handshake, so the stream starts there and nothing is missing.
  WAIT_ANSWER=0
  FAULTS=(--hold-first-ms 20 --delay-ms 1)
  ;;
corrupt) FAULTS=(--corrupt 0.01 --delay-ms 2) ;;
corrupt-headers)
  # A bit flipped anywhere in the IP packet: the copy with the wrong checksum opens no flow and
  # decides nothing, its good retransmission takes its place.
  FAULTS=(--corrupt 0.01 --corrupt-headers --delay-ms 2)
  ;;
# A bit flipped in one field only: the copy with the wrong checksum decides nothing, its good
# retransmission takes its place, so every line is exact.
corrupt-seq) FAULTS=(--corrupt 0.01 --corrupt-field seq --delay-ms 2) ;;
corrupt-ports) FAULTS=(--corrupt 0.01 --corrupt-field ports --delay-ms 2) ;;
corrupt-addresses) FAULTS=(--corrupt 0.03 --corrupt-field addresses --delay-ms 2) ;;
# The first frame with payload (the marker) reaches the capture with a flipped source port.
corrupt-lock-port) FAULTS=(--corrupt-first-sport --delay-ms 2) ;;
# One segment lost, every copy of it, for 1.5 s and 3.5 s: the sender's backoff brings it later
# than the held data behind it.
block-1500) FAULTS=(--block-ms 1500 --delay-ms 1) ;;
block-3500) FAULTS=(--block-ms 3500 --delay-ms 1) ;;
# The server sends at once and its first data segment's first copy is lost: the lock falls on a
# later one, and the stream starts at the handshake the capture saw.
first-dropped)
  WAIT_ANSWER=0
  FAULTS=(--drop-first --delay-ms 1)
  ;;
# Both ends without SACK, window scaling and timestamps: recovery by plain retransmission.
no-tcp-options) TCP_OPTIONS_OFF=1 FAULTS=(--drop 0.03 --reorder 0.05 --delay-ms 2) ;;
# Forty clients connected at once, with loss and reordering.
forty-clients) CLIENTS=40 FAULTS=(--drop 0.03 --reorder 0.05 --delay-ms 2) ;;
# The captures on a mirror port of the wire that now and then misses a data frame the client
# still gets: what the mirror missed is what the report must count missing, no more, no less
# (the client's acknowledgements end each gap), and no line touched by a gap is shown.
mirror) MIRROR=1 FAULTS=(--drop 0.02 --reorder 0.02 --delay-ms 2 --mirror nlmm --mirror-drop 0.01) ;;
# The server resets the connection after half a line: that half is no line, and the report
# counts it dropped at the flow's end. No loss: a lost RST is never sent again, and the client
# would wait for ever.
rst-half-line) RST_HALF=1 FAULTS=(--duplicate 0.02 --reorder 0.05 --delay-ms 2) ;;
delay-loss) FAULTS=(--delay-ms 50 --drop 0.03) ;;
long-delay-loss) FAULTS=(--delay-ms 150 --drop 0.03) ;;
ipv6) V6=1 FAULTS=(--drop 0.03 --reorder 0.05 --duplicate 0.02 --delay-ms 2) ;;
small-mss) MSS=200 FAULTS=(--drop 0.03 --reorder 0.05 --delay-ms 2) ;;
reconnect) TIMES=2 BIND_PORT=40000 FAULTS=(--drop 0.03 --reorder 0.05 --delay-ms 2) ;;
two-clients) CLIENTS=2 FAULTS=(--drop 0.03 --reorder 0.05 --delay-ms 2) ;;
offload) OFFLOAD=1 FAULTS=(--drop 0.01 --delay-ms 2) ;;
rate) FAULTS=(--rate 2000000 --queue-ms 20 --delay-ms 5) ;;
mixed) FAULTS=(--drop 0.02 --duplicate 0.02 --reorder 0.05 --corrupt 0.01 --delay-ms 20) ;;
*)
  echo "unknown scenario $SCENARIO"
  exit 2
  ;;
esac

SUFFIX=$(od -An -N3 -tx1 /dev/urandom | tr -d " \n")
NS_S=netlab-$SUFFIX-server NS_M=netlab-$SUFFIX-middle NS_C=netlab-$SUFFIX-client
NS_X=netlab-$SUFFIX-mirror
WORK=$(mktemp -d /tmp/netlab-XXXXXX)
cleanup() {
  local pid
  for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for ns in "$NS_S" "$NS_M" "$NS_C" "$NS_X"; do ip netns delete "$ns" 2>/dev/null; done
  if [ -n "${MURMEL_KEEP:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

log() { echo "realnet $SCENARIO: $*"; }
fail() {
  log "FAIL: $*"
  exit 1
}

wait_until() { # seconds, command...: true once the command succeeds, false after the deadline
  local limit=$1 t
  shift
  for ((t = 0; t < limit * 50; t++)); do
    "$@" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }
has_line() { grep -q -- "$2" "$1"; }
has_bytes() { grep -a -q -F -- "$2" "$1"; }
kernel() { ip netns exec "$1" nstat -az "$2" | awk -v n="$2" '$1 == n { print $2 }'; } # ns, counter
# The helper's packet socket takes frames once bound to all protocols ("*:nlc0"): libpcap binds
# it to none ("[0]:nlc0") until its ring is ready.
# The captures' adapter: the client's, or the mirror's peer in a namespace of its own.
CAP_NS=$NS_C CAP_IF=nlc0
[ "$MIRROR" = 1 ] && CAP_NS=$NS_X CAP_IF=nlx0
holds_packet_socket() { ip netns exec "$CAP_NS" ss -0 -p -n | grep -q "\*:$CAP_IF .*\"murmel-capture\""; }

# ---- the three namespaces
for ns in "$NS_S" "$NS_M" "$NS_C"; do
  ip netns add "$ns" 2>/dev/null || {
    echo "skipped: cannot create a network namespace"
    exit 77
  }
  ip -n "$ns" link set lo up
done
ip link add nls0 netns "$NS_S" type veth peer name nlms netns "$NS_M" || fail "veth"
ip link add nlc0 netns "$NS_C" type veth peer name nlmc netns "$NS_M" || fail "veth"
PAIRS=("$NS_S nls0" "$NS_M nlms" "$NS_M nlmc" "$NS_C nlc0")
if [ "$MIRROR" = 1 ]; then
  ip netns add "$NS_X" || fail "the mirror's namespace"
  ip -n "$NS_X" link set lo up
  ip netns exec "$NS_X" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip link add nlx0 netns "$NS_X" type veth peer name nlmm netns "$NS_M" || fail "veth"
  PAIRS+=("$NS_M nlmm" "$NS_X nlx0")
fi
if [ "$TCP_OPTIONS_OFF" = 1 ]; then
  for ns in "$NS_S" "$NS_C"; do
    ip netns exec "$ns" sysctl -qw net.ipv4.tcp_sack=0 net.ipv4.tcp_window_scaling=0 \
      net.ipv4.tcp_timestamps=0 || fail "sysctl in $ns"
  done
fi
# The middle namespace is a wire: no addresses, no IPv6 of its own.
ip netns exec "$NS_M" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
for pair in "${PAIRS[@]}"; do
  # shellcheck disable=SC2086 # a namespace and an adapter
  set -- $pair
  if [ "$OFFLOAD" = 1 ] && [ "$2" != nlms ] && [ "$2" != nlmc ]; then
    # Both ends as a real adapter with offloads: the server's stack hands over 64 KB segments
    # with the checksum left to the adapter, the client's veth coalesces what it receives.
    ip netns exec "$1" ethtool -K "$2" tx on rx on gso on gro on tso on >/dev/null 2>&1 ||
      fail "ethtool on $2"
  else
    ip netns exec "$1" ethtool -K "$2" tx off rx off gso off gro off tso off >/dev/null 2>&1 ||
      fail "ethtool on $2"
  fi
  ip -n "$1" link set "$2" up
done
if [ "$V6" = 1 ]; then
  S_ADDR=fd00:6e6c::1 C_ADDR=fd00:6e6c::2
  ip -n "$NS_S" addr add $S_ADDR/64 dev nls0 nodad
  ip -n "$NS_C" addr add $C_ADDR/64 dev nlc0 nodad
else
  S_ADDR=10.211.0.1 C_ADDR=10.211.0.2
  ip -n "$NS_S" addr add $S_ADDR/24 dev nls0
  ip -n "$NS_C" addr add $C_ADDR/24 dev nlc0
fi

# ---- the wire
ip netns exec "$NS_M" "$FORWARDER" --a nlms --b nlmc --seed "$SEED" "${FAULTS[@]}" \
  >"$WORK/forwarder.out" 2>"$WORK/forwarder.err" &
FORWARDER_PID=$!
wait_until 10 has_line "$WORK/forwarder.out" "^forwarding" ||
  fail "the forwarder did not start: $(cat "$WORK/forwarder.err")"
# ---- the captures
ip netns exec "$CAP_NS" tcpdump -Z root -i "$CAP_IF" -w "$WORK/file.pcap" -s 262144 -B 65536 \
  --immediate-mode -U 2>"$WORK/tcpdump.err" &
TCPDUMP_PID=$!
ip netns exec "$CAP_NS" "$DUMP" -i "$CAP_IF" --raw --bytes --color never \
  >"$WORK/live.out" 2>"$WORK/live.err" &
LIVE_PID=$!
CAPTURES=(file live)
if [ "$OFFLOAD" = 1 ]; then
  # The sending side too: the server's own segments as its stack hands them to the adapter.
  ip netns exec "$NS_S" tcpdump -Z root -i nls0 -w "$WORK/sender.pcap" -s 262144 -B 65536 \
    --immediate-mode -U 2>"$WORK/sender-tcpdump.err" &
  SENDER_TCPDUMP_PID=$!
  CAPTURES+=(sender)
  wait_until 10 has_line "$WORK/sender-tcpdump.err" "listening on" || fail "tcpdump did not start on nls0"
fi
wait_until 10 has_line "$WORK/tcpdump.err" "listening on" || fail "tcpdump did not start: $(cat "$WORK/tcpdump.err")"
wait_until 10 holds_packet_socket || fail "murmel-dump did not start: $(cat "$WORK/live.err")"

# ---- the chat
ip netns exec "$NS_S" "$CHAT" serve --listen "$S_ADDR" --port $PORT --connections $((CLIENTS * TIMES)) \
  --lines "$LINES" --seed "$SEED" --wait-answer $WAIT_ANSWER --rst-half $RST_HALF \
  >"$WORK/server.out" 2>"$WORK/server.err" &
SERVER_PID=$!
wait_until 10 has_line "$WORK/server.out" "^listening" || fail "the server did not start: $(cat "$WORK/server.err")"
READERS=()
for ((c = 1; c <= CLIENTS; c++)); do
  ip netns exec "$NS_C" "$CHAT" read --connect "$S_ADDR" --port $PORT --out "$WORK/client$c.ref" \
    --times $TIMES --bind-port $BIND_PORT --mss $MSS 2>"$WORK/client$c.err" &
  READERS+=($!)
done
for pid in "${READERS[@]}"; do
  wait_until 240 ended "$pid" || fail "a client is still reading after 240 s"
  wait "$pid" || fail "a client failed: $(cat "$WORK"/client*.err)"
done
wait_until 30 ended "$SERVER_PID" || fail "the server did not end"
wait "$SERVER_PID" || fail "the server failed: $(cat "$WORK/server.err")"

# ---- the end marker, then the captures end
END_TEXT="NETLAB_END $SUFFIX"
ip netns exec "$NS_S" "$CHAT" end --from "$S_ADDR" --to "$C_ADDR" --port $PORT --text "$END_TEXT" ||
  fail "the end marker was not sent"
wait_until 20 has_bytes "$WORK/file.pcap" "$END_TEXT" || fail "tcpdump did not capture the end marker"
wait_until 20 has_bytes "$WORK/live.out" "$END_TEXT" ||
  fail "murmel-dump -i did not show the end marker: $(cat "$WORK/live.err")"
kill -INT "$TCPDUMP_PID" "$LIVE_PID"
wait_until 10 ended "$LIVE_PID" || fail "murmel-dump -i did not end at SIGINT"
wait "$LIVE_PID" || fail "murmel-dump -i failed: $(cat "$WORK/live.err")"
wait_until 10 ended "$TCPDUMP_PID" || fail "tcpdump did not end at SIGINT"
kill -TERM "$FORWARDER_PID"
wait_until 10 ended "$FORWARDER_PID"
if [ "$OFFLOAD" = 1 ]; then
  wait_until 20 has_bytes "$WORK/sender.pcap" "$END_TEXT" || fail "tcpdump on nls0 did not capture the end marker"
  kill -INT "$SENDER_TCPDUMP_PID"
  wait_until 10 ended "$SENDER_TCPDUMP_PID" || fail "tcpdump on nls0 did not end at SIGINT"
fi
for capture in "${CAPTURES[@]}"; do
  [ "$capture" = live ] && continue
  "$DUMP" -r "$WORK/$capture.pcap" --raw --bytes --color never >"$WORK/$capture.out" 2>"$WORK/$capture.err" ||
    fail "murmel-dump -r failed: $(cat "$WORK/$capture.err")"
done
# The wire did what the scenario asks (towards the client at least), and with the offloads off
# every frame the client got carries its real checksum: only the corrupted ones are wrong.
towards_client=$(grep -a "^nlms -> nlmc:" "$WORK/forwarder.err")
for fault in dropped:--drop duplicated:--duplicate reordered:--reorder corrupted:--corrupt queue-dropped:--rate \
  dropped:--drop-first dropped:--block-ms corrupted:--corrupt-first-sport; do
  if [[ " ${FAULTS[*]} " == *" ${fault#*:} "* ]]; then
    count=$(sed -n "s/.* ${fault%%:*} \([0-9]*\).*/\1/p" <<<"$towards_client")
    [ "${count:-0}" -gt 0 ] || fail "the forwarder ${fault%%:*} no frame: $towards_client"
  fi
done
# A corrupted payload reached the client's TCP, which threw it away for its checksum.
if [[ " ${FAULTS[*]} " == *" --corrupt "* ]] && [[ " ${FAULTS[*]} " != *" --corrupt-headers "* ]] &&
  [[ " ${FAULTS[*]} " != *" addresses "* ]]; then
  [ "$(kernel "$NS_C" TcpInCsumErrors)" -gt 0 ] || fail "the client's TCP saw no wrong checksum"
fi
if [ "$OFFLOAD" = 0 ]; then
  wrong=$(tcpdump -r "$WORK/file.pcap" -nn -vv "tcp src port $PORT" 2>/dev/null | grep -c "cksum .*incorrect")
  corrupted=$(sed -n "s/.* corrupted \([0-9]*\).*/\1/p" <<<"$towards_client")
  [ "$wrong" -le "$corrupted" ] || fail "$wrong frames with a wrong TCP checksum, $corrupted corrupted: are offloads on?"
fi
if [ "$OFFLOAD" = 1 ]; then
  # What this scenario is for: frames longer than the adapter's MTU whose TCP checksum covers the
  # pseudo-header only (tcpdump calls it incorrect), on both sides.
  for capture in sender file; do
    large=$(tcpdump -r "$WORK/$capture.pcap" -nn "tcp src port $PORT and greater 1600" 2>/dev/null | grep -c "")
    partial=$(tcpdump -r "$WORK/$capture.pcap" -nn -vv "tcp src port $PORT" 2>/dev/null | grep -c "cksum .*incorrect")
    log "$capture capture: $large frames longer than the MTU, $partial with the offload checksum"
    [ "$large" -gt 0 ] && [ "$partial" -gt 0 ] || fail "the $capture capture holds no offload frames"
  done
fi

# ---- the check
sed 's/^/  forwarder: /' "$WORK/forwarder.err"
echo "kernel $SCENARIO server_retransmitted $(kernel "$NS_S" TcpRetransSegs) client_checksum_errors $(kernel "$NS_C" TcpInCsumErrors)"
REFS=()
for ((c = 1; c <= CLIENTS; c++)); do REFS+=(--ref "$WORK/client$c.ref"); done
status=0
figure() { sed -n "s/^\(chat stream: \)\{0,1\}\([0-9][0-9]*\) $2.*/\2/p" "$1" | tail -1; }
for capture in "${CAPTURES[@]}"; do
  bad=0
  "$CHAT" check --out "$WORK/$capture.out" "${REFS[@]}" --ignore "$END_TEXT"$'\r' --allow-extra $ALLOW_EXTRA \
    --allow-missing-start $ALLOW_START \
    >"$WORK/$capture.check" || bad=1
  bytes=$(figure "$WORK/$capture.err" "bytes missing")
  if [ "$MIRROR" = 1 ]; then
    # Lines missing are what the mirror did not carry; nothing else may differ, and the bytes
    # reported missing are exactly the bytes the mirror missed.
    missed=$(sed -n 's/^mirror: .* missed-bytes \([0-9]*\).*/\1/p' "$WORK/forwarder.err")
    read -r -a counts <<<"$(head -1 "$WORK/$capture.check")"
    bad=0
    if [ "${counts[5]}" != 0 ] || [ "${counts[7]}" != 0 ] || [ "${counts[9]}" != 0 ]; then
      log "$capture: lines doubled, broken or out of order"
      bad=1
    fi
    if [ "${bytes:-0}" != "${missed:-x}" ]; then
      log "$capture: ${bytes:-0} bytes reported missing, the mirror missed ${missed:-?}"
      bad=1
    fi
  fi
  if [ "$RST_HALF" = 1 ] && ! grep -q "0 at the start, 1 at the end" "$WORK/$capture.err"; then
    log "$capture: the half line at the reset is not counted as dropped at the end"
    bad=1
  fi
  [ "$bad" = 1 ] && status=1
  sums=$(figure "$WORK/$capture.err" "frames with a wrong checksum")
  drops=$(figure "$WORK/$capture.err" "frames dropped")
  echo "result $SCENARIO $capture $(head -1 "$WORK/$capture.check") missing_bytes ${bytes:-0} wrong_checksums ${sums:-0}"
  # Whatever went missing is reported: no line may vanish without a "bytes missing".
  missing=$(sed -n '1s/.* missing \([0-9]*\) doubled.*/\1/p' "$WORK/$capture.check")
  if [ "${missing:-0}" -gt 0 ] && [ "${bytes:-0}" -eq 0 ]; then
    log "$capture: $missing lines missing, and no bytes reported missing"
    status=1
  fi
  tail -n +2 "$WORK/$capture.check" | sed "s/^/  $capture/"
  sed "s/^/  $capture stderr: /" "$WORK/$capture.err"
  if [ -n "$drops" ] && [ "$drops" != 0 ]; then
    log "the kernel dropped $drops frames of the live capture: its lines cannot be complete"
  fi
done
exit $status
