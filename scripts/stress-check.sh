#!/usr/bin/env bash
# The main stage's tests with every core busy and memory under pressure, several runs in a row
# (five by default): a test that waits for a time instead of an event, or bounds a duration,
# fails here sooner or later.
# Run it before you stop work on tests. Non-zero when any run failed; the failures are listed.
#
#   scripts/stress-check.sh                          # build/, 5 runs of every test
#   scripts/stress-check.sh -R 'FileSource\.'        # further words go to ctest
#   MURMEL_STRESS_RUNS=1 MURMEL_STRESS_BUILD=build-x scripts/stress-check.sh
#
# The load is stress-ng --cpu 0 --vm 2 --vm-bytes 512M (MURMEL_STRESS_LOAD): one busy worker per
# core and two that keep touching 512 MiB each, beside ctest -j$(nproc) (MURMEL_STRESS_JOBS),
# from the build to the end of the last run. Desktop tests (Xvfb) and tests that make network
# namespaces share the machine's display numbers and loopback with other checkouts: hold
# /tmp/murmel-desktop.lock or /tmp/murmel-net.lock around a run of them (flock).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-deps.sh

BUILD=${MURMEL_STRESS_BUILD:-build}
RUNS=${MURMEL_STRESS_RUNS:-5}
read -r -a LOAD <<<"${MURMEL_STRESS_LOAD:---cpu 0 --vm 2 --vm-bytes 512M}"
JOBS=${MURMEL_STRESS_JOBS:-$(nproc)}
TIMEOUT=${MURMEL_TEST_TIMEOUT:-300}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$JOBS"

stress-ng "${LOAD[@]}" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT

failed_runs=0
for run in $(seq "$RUNS"); do
  echo "=== run $run of $RUNS beside stress-ng ${LOAD[*]}"
  start=$(date +%s)
  if ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout "$TIMEOUT" "$@" \
    >"$BUILD/stress-run-$run.log" 2>&1; then
    echo "run $run passed in $(($(date +%s) - start)) s"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run FAILED in $(($(date +%s) - start)) s (log: $BUILD/stress-run-$run.log):"
    sed -n '/The following tests FAILED:/,$p' "$BUILD/stress-run-$run.log"
  fi
  grep -E '^[0-9]+% tests passed' "$BUILD/stress-run-$run.log" || true
done
[ "$failed_runs" -eq 0 ] && echo "=== all $RUNS runs passed beside stress-ng ${LOAD[*]}"
[ "$failed_runs" -eq 0 ]
