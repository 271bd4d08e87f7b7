#!/usr/bin/env bash
# The chat stream over a real, lossy network path, at a larger line count than the tests: each
# scenario of tests/realnet/realnet.sh (the kernel's own TCP in two network namespaces, our
# forwarder in a third dropping, duplicating, reordering, delaying or corrupting frames) once per
# seed, both captures (tcpdump -w then murmel-dump -r, and murmel-dump -i live) compared with what
# the client read. Prints one row per run and capture:
#
#   scenario seed capture lines missing doubled broken reordered at_start bytes_missing wrong_checksums retransmitted csum_errors seconds
#
# (at_start: of the missing, those in front of the first line shown;
# retransmitted: the server's TcpRetransSegs; csum_errors: the client's TcpInCsumErrors), then per
# scenario the runs whose captures held every line exactly once and in order, and those that
# passed the test's check (which allows lock-reorder its reported start, corrupt-headers its
# extra lines):
#
#   exact SCENARIO N/M passed K/M
#
# Needs root (namespaces, the capture right). Environment:
#   MURMEL_REALNET_LINES      lines per connection (default 50000)
#   MURMEL_REALNET_SEEDS      the forwarder's seeds (default "1 2 3")
#   MURMEL_REALNET_SCENARIOS  which (default: all of them)
#   MURMEL_REALNET_BUILD      build directory (default build), built here as needed
#   MURMEL_REALNET_BIN        a directory with murmel-dump, murmel-capture, netlab-chat and
#                             netlab-forwarder: nothing is built
#   MURMEL_JOBS               build parallelism (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

LINES=${MURMEL_REALNET_LINES:-50000}
SEEDS=${MURMEL_REALNET_SEEDS:-"1 2 3"}
SCENARIOS=${MURMEL_REALNET_SCENARIOS:-"clean loss duplicate reorder lock-reorder corrupt corrupt-headers delay-loss long-delay-loss ipv6 small-mss reconnect two-clients offload rate mixed"}
BUILD=${MURMEL_REALNET_BUILD:-build}
JOBS=${MURMEL_JOBS:-4}

if [ "$(id -u)" -ne 0 ]; then
  echo "realnet: needs root: network namespaces and the capture right" >&2
  exit 1
fi
if ! command -v ethtool >/dev/null || ! command -v tcpdump >/dev/null; then
  ./scripts/ensure-deps.sh
fi
if [ -n "${MURMEL_REALNET_BIN:-}" ]; then
  BIN=$(cd "$MURMEL_REALNET_BIN" && pwd)
else
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMURMEL_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j"$JOBS" --target murmel-dump murmel-capture netlab-chat netlab-forwarder \
    >/dev/null
  BIN=$(cd "$BUILD/bin" && pwd)
fi

printf '%-16s %4s %-7s %7s %7s %7s %6s %9s %8s %13s %15s %13s %11s %7s\n' scenario seed capture lines \
  missing doubled broken reordered at_start bytes_missing wrong_checksums retransmitted csum_errors seconds
for scenario in $SCENARIOS; do
  exact=0 passed=0 runs=0
  for seed in $SEEDS; do
    start=$(date +%s%N)
    status=0
    out=$(MURMEL_REALNET_SEED=$seed tests/realnet/realnet.sh "$BIN/murmel-dump" "$BIN/netlab-chat" \
      "$BIN/netlab-forwarder" "$scenario" "$LINES" 2>&1) || status=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    seconds=$((ms / 1000)).$(printf '%02d' $((ms % 1000 / 10)))
    runs=$((runs + 1))
    kernel=$(grep -a "^kernel " <<<"$out" | head -1 || true)
    read -r _ _ _ retrans _ csum <<<"${kernel:-kernel - - - - -}"
    rows=$(grep -a '^result ' <<<"$out" || true)
    if [ -z "$rows" ]; then
      echo "realnet: $scenario seed $seed gave no result:" >&2
      tail -5 <<<"$out" >&2
      continue
    fi
    faults=0
    while read -r _ _ capture _ lines _ missing _ doubled _ broken _ reordered _ at_start _ bytes _ sums; do
      faults=$((faults + missing + doubled + broken + reordered))
      printf '%-16s %4s %-7s %7s %7s %7s %6s %9s %8s %13s %15s %13s %11s %7s\n' "$scenario" "$seed" \
        "$capture" "$lines" "$missing" "$doubled" "$broken" "$reordered" "$at_start" "$bytes" "$sums" \
        "$retrans" "$csum" "$seconds"
    done <<<"$rows"
    # realnet.sh's status is not enough: corrupt-headers passes with extra lines.
    [ "$status" -eq 0 ] && passed=$((passed + 1))
    [ "$status" -eq 0 ] && [ "$faults" -eq 0 ] && exact=$((exact + 1))
  done
  echo "exact $scenario $exact/$runs passed $passed/$runs"
done
