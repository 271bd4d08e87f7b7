#!/usr/bin/env bash
# murmel-dump as a process: a closed standard output and write errors (a full disk, a pipe
# nobody reads with SIGPIPE ignored) end it at once with the system's reason and exit status 1;
# at the end of a pipeline whose reader has gone (| head -1) it dies quietly of SIGPIPE (141);
# SIGINT, SIGTERM and SIGHUP end a read of a FIFO that never ends with exit status 0 and the
# figures, and so do SIGINT and SIGTERM while a FIFO waits for its first writer. Every wait is for
# a state (a line in a file, a process gone) up to a generous deadline.
# As root, in a network namespace of its own: the same for a live capture on its loopback
# adapter, output that arrives while the capture runs, and -L: network adapters only, the other
# sources counted, names escaped.
#
#   dump-process.sh DUMP FEED INPUT_PCAP GEN
set -uo pipefail
DUMP=$1 FEED=$2 INPUT=$3 GEN=$4
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Waits up to $2 seconds for the command $1 (a string run by eval) to succeed.
wait_until() {
  local test=$1 limit=$2 t
  for ((t = 0; t < limit * 50; t++)); do
    eval "$test" && return 0
    sleep 0.02
  done
  eval "$test"
}

# Waits up to $2 seconds for process $1 to end; its status in $status (124: still running).
wait_for() {
  local pid=$1 limit=$2 t
  for ((t = 0; t < limit * 50; t++)); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; return; fi
    sleep 0.02
  done
  status=124
}

expect_error() { # name, expected reason, status, stderr file
  [ "$3" -eq 1 ] || fail "$1: exit status $3, not 1"
  grep -q "^murmel-dump: standard output: $2\$" "$4" || { fail "$1: no '$2' on standard error"; cat "$4"; }
}

# ---- a closed standard output, a full disk ----
"$DUMP" -r "$INPUT" >&- 2>"$WORK/closed.err"
expect_error "closed standard output" "Bad file descriptor" $? "$WORK/closed.err"
"$DUMP" -r "$INPUT" >/dev/full 2>"$WORK/full.err"
expect_error "/dev/full" "No space left on device" $? "$WORK/full.err"

# ---- a pipe whose reader has gone, SIGPIPE ignored: the input comes only once the reader is gone
mkfifo "$WORK/in" "$WORK/out"
(trap '' PIPE; exec "$DUMP" -r "$WORK/in" >"$WORK/out" 2>"$WORK/pipe.err") &
dump=$!
PIDS+=("$dump")
(exec 3<"$WORK/out") # opens the reading end and closes it again
cat "$INPUT" >"$WORK/in"
wait_for "$dump" 30
expect_error "closed pipe" "Broken pipe" "$status" "$WORK/pipe.err"

# ---- | head -1 with SIGPIPE as a shell leaves it: a quiet death, as every Unix tool's ----
# Far more output than a pipe holds, so the reader is gone while murmel-dump still writes.
"$GEN" mix -o "$WORK/big.pcap" --frames 20000 --chat-share 0.5 >/dev/null 2>&1 ||
  fail "murmel-gen made no capture"
env --default-signal=PIPE "$DUMP" -r "$WORK/big.pcap" 2>"$WORK/head.err" | head -1 >"$WORK/head.out"
statuses=("${PIPESTATUS[@]}")
[ "${statuses[0]}" -eq 141 ] || fail "| head -1: exit status ${statuses[0]}, not 141 (SIGPIPE)"
! grep -q "^murmel-dump:" "$WORK/head.err" || { fail "| head -1: a message"; cat "$WORK/head.err"; }
grep -q "^CHAT_LOGIN 0 " "$WORK/head.out" || fail "| head -1: read '$(cat "$WORK/head.out")'"

# ---- end signals during a read of a FIFO that a writer keeps open and feeds without end ----
# Only the signal can end the read: a dump that ignored it would still run at the deadline.
head -c 24 "$INPUT" >"$WORK/header"
tail -c +25 "$INPUT" >"$WORK/frames"
for signal in INT TERM HUP; do
  rm -f "$WORK/fifo" "$WORK/sig.out"
  mkfifo "$WORK/fifo"
  "$DUMP" -r "$WORK/fifo" >"$WORK/sig.out" 2>"$WORK/sig.err" &
  dump=$!
  PIDS+=("$dump")
  (cat "$WORK/header" "$WORK/frames"; while :; do sleep 0.05; cat "$WORK/frames"; done) \
    >"$WORK/fifo" 2>/dev/null &
  feeder=$!
  PIDS+=("$feeder")
  # Entries in the file: the dump reads, its signal handling is in place.
  wait_until 'grep -q "^CHAT_LOGIN" "$WORK/sig.out"' 30 ||
    fail "SIG$signal on a FIFO read: no entry before the signal"
  kill -s "$signal" "$dump"
  wait_for "$dump" 30
  kill "$feeder" 2>/dev/null
  [ "$status" -eq 0 ] || fail "SIG$signal on a FIFO read: exit status $status"
  grep -q "frames received" "$WORK/sig.err" || fail "SIG$signal on a FIFO read: no figures"
  grep -q "^CHAT_LOGIN" "$WORK/sig.out" || fail "SIG$signal on a FIFO read: the entries read are lost"
done

# ---- a FIFO that no writer has opened yet: the open does not wait for one ----
# Once the dump holds the FIFO open its signal handling is in place; an end signal then ends the
# wait for a writer (a blocking open ignored it), and a writer that comes later is read.
fifo_opened() { # pid: whether the process holds $WORK/fifo open
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$WORK/fifo" ] && return 0
  done
  return 1
}
for signal in INT TERM; do
  rm -f "$WORK/fifo"
  mkfifo "$WORK/fifo"
  "$DUMP" -r "$WORK/fifo" >"$WORK/nowriter.out" 2>"$WORK/nowriter.err" &
  dump=$!
  PIDS+=("$dump")
  wait_until 'fifo_opened "$dump"' 30 || fail "FIFO without a writer: the dump never opened it"
  kill -s "$signal" "$dump"
  wait_for "$dump" 30
  if [ "$status" -eq 124 ]; then
    fail "SIG$signal while no writer came: still running"
    exec 4<>"$WORK/fifo" && exec 4>&- # the writer that lets a blocked open return
  fi
  [ "$status" -eq 0 ] || fail "SIG$signal while no writer came: exit status $status"
  grep -q "^0 frames received$" "$WORK/nowriter.err" ||
    { fail "SIG$signal while no writer came: no figures"; cat "$WORK/nowriter.err"; }
done
rm -f "$WORK/fifo"
mkfifo "$WORK/fifo"
"$DUMP" -r "$WORK/fifo" >"$WORK/later.out" 2>"$WORK/later.err" &
dump=$!
PIDS+=("$dump")
wait_until 'fifo_opened "$dump"' 30 || fail "FIFO without a writer: the dump never opened it"
cat "$INPUT" >"$WORK/fifo"
wait_for "$dump" 30
[ "$status" -eq 0 ] || { fail "a writer that came later: exit status $status"; cat "$WORK/later.err"; }
"$DUMP" -r "$INPUT" >"$WORK/direct.out" 2>/dev/null
cmp -s "$WORK/later.out" "$WORK/direct.out" || fail "a writer that came later: not all of it read"

# ---- live, in a network namespace of its own ----
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "live cases skipped: they need root for a network namespace"
else
  export DUMP FEED WORK
  unshare -n bash -euo pipefail -c '
    fail() { echo "FAIL: $*"; exit 1; }
    ip link set lo up
    "$FEED" --rate 200 >/dev/null 2>&1 &
    feed=$!
    trap "kill $feed 2>/dev/null" EXIT
    # A write error ends a live capture at once: the chat arrives, the first flush fails.
    set +e
    timeout -s KILL 60 "$DUMP" -i lo >/dev/full 2>"$WORK/live-full.err"
    status=$?
    set -e
    [ "$status" -eq 1 ] || { cat "$WORK/live-full.err"; fail "live /dev/full: exit status $status"; }
    grep -q "^murmel-dump: standard output: No space left on device$" "$WORK/live-full.err" ||
      fail "live /dev/full: no reason given"
    # Entries reach a file while the capture runs, in whole lines; SIGHUP ends it with exit 0.
    "$DUMP" -i lo >"$WORK/live.out" 2>"$WORK/live.err" &
    dump=$!
    lines=0
    for ((t = 0; t < 3000 && lines <= 10; t++)); do
      sleep 0.02
      lines=$(grep -c "" "$WORK/live.out" || true)
    done
    [ "$lines" -gt 10 ] || fail "live: only $lines lines in the file after 60 s"
    [ "$(tail -c 1 "$WORK/live.out" | od -An -c | tr -d " ")" = "\n" ] || fail "live: a cut line"
    kill -HUP "$dump"
    set +e
    wait "$dump"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "live SIGHUP: exit status $status"
    grep -q "frames dropped by the kernel" "$WORK/live.err" || fail "live SIGHUP: no figures"
    # -L: the network adapters of this namespace and any; the other sources of libpcap counted.
    "$DUMP" -L >"$WORK/adapters" 2>"$WORK/adapters.err"
    ip -o link show | sed -E "s/^[0-9]+: ([^:@]+).*/\1/" >"$WORK/links"
    while IFS="	" read -r name _; do
      [ "$name" = any ] || grep -qxF "$name" "$WORK/links" || fail "-L lists $name, no network adapter"
    done <"$WORK/adapters"
    grep -q "^lo	" "$WORK/adapters" || fail "-L lists no lo"
    grep -q "^any	" "$WORK/adapters" || fail "-L lists no any"
    grep -Eq "^murmel-dump: left out [0-9]+ other capture sources? of libpcap \(not network adapters\)$" \
      "$WORK/adapters.err" || { cat "$WORK/adapters.err"; fail "-L did not say what it left out"; }
    # Adapter names come from the system: -L shows their control characters escaped.
    ip link add "$(printf "d\033[2J")" type bridge
    "$DUMP" -L >"$WORK/adapters"
    grep -qF "d\\x1B[2J" "$WORK/adapters" || { cat -A "$WORK/adapters"; fail "-L: name not escaped"; }
    ! grep -q "$(printf "\033")" "$WORK/adapters" || fail "-L: an escape byte reached the output"
  ' || failed=$((failed + 1))
fi

[ "$failed" -eq 0 ] && echo "all cases passed"
[ "$failed" -eq 0 ]
