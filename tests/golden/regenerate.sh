#!/usr/bin/env bash
# Writes every input capture anew from its script: murmel-gen is deterministic, so with an
# unchanged generator the files come out byte for byte the same (the golden check test says so).
set -euo pipefail
GEN=$1
OUT=${2:-$(cd "$(dirname "$0")" && pwd)/input}
HERE=$(cd "$(dirname "$0")" && pwd)
# NAME.gscript makes NAME.pcap; NAME.pcapng.gscript makes NAME.pcapng (what only pcapng holds).
# MURMEL_GOLDEN_LEFT_OUT names scripts a build cannot make (the Windows build: times past 2038).
for script in "$HERE"/input/*.gscript; do
  name=$(basename "$script" .gscript)
  case " ${MURMEL_GOLDEN_LEFT_OUT:-} " in *" $name "*) continue ;; esac
  case $name in
  *.pcapng) "$GEN" script "$script" -o "$OUT/$name" 2>/dev/null ;;
  *) "$GEN" script "$script" -o "$OUT/$name.pcap" 2>/dev/null ;;
  esac
done
"$GEN" script "$HERE/input/chat.gscript" -o "$OUT/chat.pcapng" 2>/dev/null
