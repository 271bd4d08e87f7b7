#!/usr/bin/env bash
# murmel-dump's exit status and messages when it cannot do its work.
set -uo pipefail
DUMP=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
expect() { # status, stderr pattern, command...
  local want=$1 pattern=$2
  shift 2
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  if [ "$got" -ne "$want" ] || { [ -n "$pattern" ] && ! grep -q -- "$pattern" "$WORK/err"; }; then
    echo "FAIL: $* gave $got (wanted $want), stderr:"; cat "$WORK/err"; failed=1
  fi
}
printf 'not a capture file at all, just text\n' >"$WORK/text.pcap"
head -c 30 "$(dirname "$0")/input/chat.pcap" >"$WORK/short.pcap"
expect 1 "murmel-dump: $WORK/missing.pcap: " "$DUMP" -r "$WORK/missing.pcap"
expect 1 "murmel-dump: $WORK/text.pcap: " "$DUMP" -r "$WORK/text.pcap"
expect 1 "murmel-dump: $WORK/short.pcap: " "$DUMP" -r "$WORK/short.pcap"
# The library override is Linux's; the Windows build loads only the driver's (its missing driver:
# windows.DumpListsAdapters).
if [ "${MURMEL_DUMP_PLATFORM:-linux}" = linux ]; then
  expect 1 "murmel-dump: libpcap cannot be loaded" env MURMEL_PCAP_LIBRARY=libmurmel-missing.so "$DUMP" -r "$WORK/text.pcap"
fi
expect 1 "murmel-dump: murmel-none0: " "$DUMP" -i murmel-none0
expect 2 "Usage: murmel-dump" "$DUMP"
expect 2 "unknown argument --frobnicate" "$DUMP" -r x --frobnicate
expect 2 "murmel-dump: --filter: kind: takes chat or system" "$DUMP" -r "$WORK/text.pcap" --filter kind:whisper
expect 2 "murmel-dump: --search: a parenthesis is not closed" "$DUMP" --search "(a or b" --archive "$WORK/a.sqlite"
expect 2 "murmel-dump: --search: after: takes a date" "$DUMP" --search "after:soon" --archive "$WORK/a.sqlite"
expect 2 "give one of -r, -i and -L" "$DUMP" --search a -r "$WORK/text.pcap"
expect 1 "murmel-dump: $WORK/none.sqlite: " "$DUMP" --search a --archive "$WORK/none.sqlite"
expect 1 "murmel-dump: $WORK/none.sqlite: " "$DUMP" --sessions --archive "$WORK/none.sqlite"
# An archive whose folder cannot be made: the entries are still written, the failure reported.
# (Under wine /proc is the Z: drive's \proc, as unwritable there.)
expect 1 "murmel-dump: archive: the archive cannot be opened" "$DUMP" -r "$(dirname "$0")/input/chat.pcap" --archive /proc/murmel-none/archive.sqlite
grep -q "안녕하세요" "$WORK/out" || { echo "FAIL: the entries were not written beside a failed archive"; failed=1; }
expect 0 "" "$DUMP" --help
[ "$failed" -eq 0 ] && echo "all exit statuses as expected"
exit $failed
