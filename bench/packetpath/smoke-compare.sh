#!/usr/bin/env bash
# smoke-compare.sh BINDIR: runs compare.sh once over tiny files with the tools in BINDIR and checks
# that it reports the four headline ratios. Skipped (77) without tcpdump and ngrep: a test does
# not install packages.
set -euo pipefail
command -v tcpdump >/dev/null && command -v ngrep >/dev/null || exit 77
out=$(MURMEL_BENCH_BIN=$1 MURMEL_BENCH_FRAMES=3000 MURMEL_BENCH_RUNS=1 "$(dirname "$0")/../compare.sh")
echo "$out"
for name in noise_vs_floor chat_vs_floor noise_vs_ngrep chat_vs_ngrep; do
  if ! grep -Eq "^ratio $name [0-9]+\.[0-9]+$" <<<"$out"; then
    echo "missing: ratio $name" >&2
    exit 1
  fi
done
