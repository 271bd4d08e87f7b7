#!/usr/bin/env bash
# A Windows program of the build reads and writes files whose names are not ASCII: murmel-gen.exe
# under wine makes a capture from a script named in Hangul into a file named in Hangul, which must
# come out under exactly that name, with the same bytes as the committed capture of that script.
#   unicode-file-names.sh GEN-WRAPPER GOLDEN-INPUT-DIR
set -euo pipefail
gen=$1 input=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$input/chat.gscript" "$work/채팅 스크립트.gscript"
"$gen" script "$work/채팅 스크립트.gscript" -o "$work/채팅.pcap" 2> /dev/null
if [ ! -f "$work/채팅.pcap" ]; then
  echo "FAIL: no file named 채팅.pcap; the folder holds:" >&2
  ls -b "$work" >&2
  exit 1
fi
cmp "$work/채팅.pcap" "$input/chat.pcap"
echo "Hangul file names: as expected"
