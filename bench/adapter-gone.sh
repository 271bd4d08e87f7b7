#!/usr/bin/env bash
# How long murmel-dump -i takes to end once its adapter goes: tests/live/adapter-gone.sh run
# several times (MURMEL_ADAPTER_RUNS, default 5), as root, each in a network namespace of its own.
# Prints each case's times, then "adapter_gone_ms CASE median max" with its limit and whether
# the slowest run kept it; non-zero when one did not.
#
#   bench/adapter-gone.sh                       # build/bin/murmel-dump
#   MURMEL_BENCH_BIN=build-release/bin MURMEL_ADAPTER_RUNS=11 bench/adapter-gone.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${MURMEL_BENCH_BIN:-build/bin}
RUNS=${MURMEL_ADAPTER_RUNS:-5}
TIMES=$(mktemp)
trap 'rm -f "$TIMES"' EXIT

for run in $(seq "$RUNS"); do
  echo "=== run $run of $RUNS"
  MURMEL_ADAPTER_GONE_TIMES=$TIMES tests/live/adapter-gone.sh "$BIN/murmel-dump"
done

over=0
# case | limit in ms: a vanished adapter is seen at the next read, one down for good after the
# capture's grace for a short outage.
for entry in "deleted|2000" "peer deleted|2000" "down for good|5000"; do
  IFS='|' read -r name limit <<<"$entry"
  mapfile -t ms < <(sed -n "s/^$name|//p" "$TIMES" | sort -n)
  [ "${#ms[@]}" -gt 0 ] || { echo "no times for $name" && over=1 && continue; }
  median=${ms[$((${#ms[@]} / 2))]}
  max=${ms[-1]}
  verdict=ok
  [ "$max" -le "$limit" ] || { verdict=OVER && over=1; }
  echo "adapter_gone_ms ${name// /_} $median $max (limit $limit, $verdict; ${ms[*]})"
done
[ "$over" -eq 0 ]
