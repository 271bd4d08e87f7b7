#!/usr/bin/env bash
# murmel-dump.exe -i under wine when the packet driver refuses or fails: a refused activation (no
# permission, as the driver's administrators-only option gives it) and an adapter the driver does
# not have each end with exit status 1 and the driver's reason, the first with the hint what to
# do on Windows; the refused adapter is closed again. An adapter whose read fails during the
# capture ends it on its own: what came before is written, then the end report and the reason,
# exit status 1.
#   dump-live-refusal.sh DUMP.exe PREFIX
set -euo pipefail
dump=$1 prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1" >&2
  for f in err standin.log; do [ -s "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }; done
  exit 1
}
adapter=$(MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$dump" -L | cut -f1)
[ -n "$adapter" ] || fail "the stand-in lists no adapter"
frames=$(cd "$here/../golden/input" && pwd)/chat.pcap

# run ADAPTER [REFUSAL]: exit status in $status, standard error in err
run() {
  status=0
  rm -f "$work/standin.log"
  MURMEL_WINEPREFIX=$prefix MURMEL_STANDIN_FRAMES=${frames_of_run:-$frames} \
    MURMEL_STANDIN_LOG=$work/standin.log \
    MURMEL_STANDIN_REFUSE=${2:-} timeout 60 "$here/wine-run.sh" "$dump" -i "$1" \
    > "$work/out" 2> "$work/err" || status=$?
}

refusal="only administrators may capture on this system"
run "$adapter" "$refusal"
[ "$status" -eq 1 ] || fail "a refused activation: exit status $status, not 1"
[ ! -s "$work/out" ] || fail "a refused activation wrote lines"
expected="murmel-dump: $adapter: Cannot open adapter: no permission to capture on that device ($refusal)
  the packet driver Npcap lets only administrators capture (its administrators-only option):
  run murmel-dump from a console started as administrator, or install Npcap without that option"
[ "$(cat "$work/err")" = "$expected" ] || fail "not the driver's reason and the hint"
[ "$(tail -1 "$work/standin.log")" = "close 0" ] || fail "the refused adapter was not closed"
echo "refused: $(head -1 "$work/err")"

other='\Device\NPF_{00000000-0000-0000-0000-000000000000}'
run "$other"
[ "$status" -eq 1 ] || fail "an adapter the driver lacks: exit status $status, not 1"
[ "$(cat "$work/err")" = "murmel-dump: $other: Cannot open adapter: no such device exists ($other: no such adapter)" ] ||
  fail "not the driver's reason for an adapter it lacks"
echo "no such adapter: $(cat "$work/err")"

# The driver's read fails in the middle: the frames of chat.pcap but its last record cut short.
size=$(stat -c %s "$frames")
head -c $((size - 5)) "$frames" > "$work/cut.pcap"
frames_of_run=$work/cut.pcap run "$adapter"
[ "$status" -eq 1 ] || fail "a failing read: exit status $status, not 1"
[ -s "$work/out" ] || fail "a failing read: the lines before it were not written"
grep -q '^11 frames received$' "$work/err" || fail "a failing read: not the end report of 11 frames"
[[ $(tail -1 "$work/err") == "murmel-dump: $adapter: Read failed: truncated dump file; "* ]] ||
  fail "a failing read: not the driver's reason"
[ "$(tail -1 "$work/standin.log")" = "close 11" ] || fail "a failing read: the adapter was not closed"
echo "failing read: $(tail -1 "$work/err")"
