#!/usr/bin/env bash
# murmel-feed.exe under wine serves the same chat on 127.0.0.1 as the Linux murmel-feed: in a
# network namespace of the test's own, both run with the same seed and options while tcpdump
# captures lo, and murmel-dump (DUMP: the Windows one under wine does too) reads both alike (the entries, and every byte
# of every line). The server is 127.0.0.1 at the port asked for, the stream ends with the
# server's FIN. Ctrl+C (wine hands the process SIGINT as the console's Ctrl+C) ends an endless
# feed with exit status 0 and a clean close; a port in use is refused with exit status 1 and the
# reason, as on Linux.
#
#   feed.sh FEED_EXE LINUX_FEED DUMP PREFIX
set -uo pipefail
FEED_EXE=$1 FEED=$2 DUMP=$3 PREFIX=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../live/netns.sh"
if ! command -v tcpdump >/dev/null; then
  echo "skipped: tcpdump is missing (scripts/ensure-deps.sh installs it)"
  exit 77
fi
netns_create
WORK=$(mktemp -d)
netns_on_exit "rm -rf '$WORK'"
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
PORT=6112
lo_grew() { [ $(($(lo_bytes) - $1)) -ge "$2" ]; } # since, bytes
OPTIONS=(--port "$PORT" --rate 400 --count 300 --seed 7)

# The wine prefix is made outside the namespace and its server has ended, so the server that
# makes the program's sockets (wine's sockets are the wineserver's) starts inside it.
"$here/wine-prefix.sh" "$PREFIX"
WINEPREFIX=$PREFIX wineserver -k 2>/dev/null
WINEPREFIX=$PREFIX wineserver --wait 2>/dev/null
WINE=("${IN_NS[@]}" env MURMEL_WINEPREFIX="$PREFIX" "$here/wine-run.sh" "$FEED_EXE")
netns_on_exit "'${IN_NS[0]}' '${IN_NS[1]}' '${IN_NS[2]}' '${IN_NS[3]}' env WINEPREFIX='$PREFIX' wineserver -k"

# Captures lo while the command runs to its end (60 s at most); its status in $status.
capture() { # name, command...
  local name=$1 tcpdump
  shift
  "${IN_NS[@]}" tcpdump -Z root -i lo -w "$WORK/$name.pcap" --immediate-mode -U -s 8192 -B 65536 \
    "tcp port $PORT" 2>"$WORK/$name.tcpdump" &
  tcpdump=$!
  if ! wait_grep "$WORK/$name.tcpdump" "listening on" 10; then
    fail "$name: tcpdump did not start"
    cat "$WORK/$name.tcpdump"
  fi
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  wait_exit $! 60
  kill -INT "$tcpdump"
  wait "$tcpdump"
}

capture linux "${IN_NS[@]}" "$FEED" "${OPTIONS[@]}"
[ "$status" -eq 0 ] || fail "the Linux feed: exit status $status"
capture wine "${WINE[@]}" "${OPTIONS[@]}"
[ "$status" -eq 0 ] || { fail "murmel-feed.exe: exit status $status"; cat "$WORK/wine.err"; }
cmp -s "$WORK/linux.err" "$WORK/wine.err" || {
  fail "murmel-feed.exe says another thing than the Linux feed"
  cat "$WORK/linux.err" "$WORK/wine.err"
}

# What the viewer would show, and every byte of every line.
for mode in entries raw; do
  args=()
  [ "$mode" = raw ] && args=(--raw --bytes)
  for name in linux wine; do
    "$DUMP" "${args[@]}" -r "$WORK/$name.pcap" >"$WORK/$name.$mode" 2>"$WORK/$name.$mode.err" ||
      { fail "murmel-dump could not read the $name capture"; cat "$WORK/$name.$mode.err"; }
  done
  lines=$(grep -c "" "$WORK/wine.$mode")
  # The first lines may come before a chat line, so a few lines can be missing from both alike.
  [ "$lines" -ge 290 ] || fail "$mode: only $lines lines from murmel-feed.exe's capture"
  cmp -s "$WORK/linux.$mode" "$WORK/wine.$mode" ||
    { fail "$mode: the streams differ"; diff "$WORK/linux.$mode" "$WORK/wine.$mode" | head -20; }
done
grep -q "^CHAT_" "$WORK/wine.raw" || fail "no chat protocol line in murmel-feed.exe's stream"

# The server's address and port, and its FIN at the end of the stream.
tcpdump -nn -r "$WORK/wine.pcap" 2>/dev/null >"$WORK/wine.text"
grep -q "127\.0\.0\.1\.$PORT > 127\.0\.0\.1\.[0-9]*: Flags \[P\.\]" "$WORK/wine.text" ||
  { fail "no data from 127.0.0.1 port $PORT"; head -5 "$WORK/wine.text"; }
grep -q "127\.0\.0\.1\.$PORT > 127\.0\.0\.1\.[0-9]*: Flags \[F" "$WORK/wine.text" ||
  fail "the server's end never sent its FIN"

# Ctrl+C on an endless feed: once it has sent, the interrupt ends it with 0 and a closed stream.
"${IN_NS[@]}" tcpdump -Z root -i lo -w "$WORK/int.pcap" --immediate-mode -U -s 8192 -B 65536 \
  "tcp port $PORT" 2>"$WORK/int.tcpdump" &
tcpdump=$!
wait_grep "$WORK/int.tcpdump" "listening on" 10 || fail "Ctrl+C: tcpdump did not start"
"${WINE[@]}" --port "$PORT" --rate 200 >"$WORK/int.out" 2>"$WORK/int.err" &
feed=$!
before=$(lo_bytes)
wait_until 30 lo_grew "$before" 4000 || fail "Ctrl+C: the feed sent nothing"
kill -INT "$feed"
wait_exit "$feed" 30
[ "$status" -eq 0 ] || fail "Ctrl+C: exit status $status (124: still running)"
kill -INT "$tcpdump"
wait "$tcpdump"
tcpdump -nn -r "$WORK/int.pcap" 2>/dev/null >"$WORK/int.text"
grep -q "127\.0\.0\.1\.$PORT > 127\.0\.0\.1\.[0-9]*: Flags \[F" "$WORK/int.text" ||
  fail "Ctrl+C: the server's end never sent its FIN"
"$DUMP" -r "$WORK/int.pcap" >"$WORK/int.entries" 2>/dev/null
lines=$(grep -c "" "$WORK/int.entries")
[ "$lines" -ge 5 ] || fail "Ctrl+C: only $lines entries in the stream"

# A port that another program holds: refused with the reason, as by the Linux feed.
"${IN_NS[@]}" python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the TIME_WAIT of the case before
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
print("ready", flush=True)
time.sleep(60)' "$PORT" >"$WORK/holder.out" &
holder=$!
wait_grep "$WORK/holder.out" ready 10 || fail "the port holder did not start"
for name in linux wine; do
  if [ "$name" = linux ]; then cmd=("${IN_NS[@]}" "$FEED"); else cmd=("${WINE[@]}"); fi
  "${cmd[@]}" --port "$PORT" --count 1 >/dev/null 2>"$WORK/busy.$name" &
  wait_exit $! 30
  [ "$status" -eq 1 ] || fail "port in use, $name: exit status $status"
done
cmp -s "$WORK/busy.linux" "$WORK/busy.wine" ||
  { fail "port in use: another message"; cat "$WORK/busy.linux" "$WORK/busy.wine"; }
grep -q "^murmel-feed: bind 127\.0\.0\.1: ." "$WORK/busy.wine" || fail "port in use: no reason"
kill "$holder"

[ "$failed" -eq 0 ] && echo "all cases passed"
[ "$failed" -eq 0 ]
