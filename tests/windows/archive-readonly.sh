#!/usr/bin/env bash
# murmel-dump.exe under wine with an archive the user cannot write: the entries are still written,
# the archive's refusal is told once with the lines it could not store (exit status 1), the file
# is left as it was, and what it holds is still found. The file is made immutable (chattr +i):
# wine run as root writes a file whose read-only attribute is set, as root writes one of mode 0444.
#   archive-readonly.sh DUMP-WRAPPER INPUT-FOLDER WORK-FOLDER
set -euo pipefail
dump=$1 input=$2 work=$3
fail() {
  echo "FAIL: $1" >&2
  [ $# -lt 2 ] || printf '%s\n' "$2" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || { echo "chattr +i needs root: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
# Absolute: the captures are read from their folder.
work=$(cd "$work" && pwd)
dump=$(cd "$(dirname "$dump")" && pwd)/$(basename "$dump")
archive=$work/archive.sqlite
trap 'chattr -i "$archive" 2> /dev/null || true' EXIT
(cd "$input" && "$dump" -r chat.pcap --archive "$archive" > /dev/null 2> "$work/first.err") ||
  fail "storing chat.pcap failed" "$(cat "$work/first.err")"
grep -q "^10 entries stored in the archive" "$work/first.err" || fail "not stored" "$(cat "$work/first.err")"
chattr +i "$archive" || { echo "this file system takes no chattr +i: skipped"; exit 77; }
before=$(sha256sum < "$archive")

status=0
(cd "$input" && "$dump" -r marker.pcap --archive "$archive" > "$work/out" 2> "$work/err") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1" "$(cat "$work/err")"
expected=$(cd "$input" && "$dump" -r marker.pcap 2> /dev/null)
[ -n "$expected" ] && [ "$(cat "$work/out")" = "$expected" ] ||
  fail "the entries were not written beside an unwritable archive" "$(cat "$work/out")"
[ "$(grep -c "archive: the archive cannot be written" "$work/err")" -eq 1 ] ||
  fail "the refusal is not told once" "$(cat "$work/err")"
grep -q "^0 entries stored in the archive" "$work/err" || fail "entries counted as stored" "$(cat "$work/err")"
grep -q "archive: [1-9][0-9]* entries were not stored" "$work/err" ||
  fail "the lost entries are not told" "$(cat "$work/err")"
[ "$(sha256sum < "$archive")" = "$before" ] || fail "the unwritable file was changed"

found=$("$dump" --search 안녕하세요 --archive "$archive") || fail "the unwritable archive cannot be searched"
[ "$found" = "$(cd "$input" && "$dump" -r chat.pcap --filter 안녕하세요 2> /dev/null)" ] ||
  fail "the search does not give the stored line" "$found"
echo "an unwritable archive: told once, entries written, still searched"
