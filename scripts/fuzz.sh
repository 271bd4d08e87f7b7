#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, in build-fuzz/ unless MURMEL_FUZZ_BUILD says otherwise),
# runs each once over its seed corpus, then fuzzes each for a bounded time. Non-zero on any crash,
# sanitizer report, broken invariant, timeout or memory blow-up.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#     SECONDS  per target, default 45
#     TARGET   fuzz-packet-builder fuzz-chat-decoder fuzz-pipeline fuzz-reassembler fuzz-scanner
#              fuzz-ini fuzz-placement fuzz-filter
#              (default: all of them)
#   MURMEL_FUZZ_FORK=N  N fuzzing processes per target (libFuzzer -fork), for long runs
#   MURMEL_FUZZ_KEEP=DIR  keep the grown corpora in DIR/<target>/ (reused by the next run)
#   MURMEL_FUZZ_JOBS=N  build jobs (default: all cores)
#
# The seed corpora under tests/fuzz/corpus/ are copied to a scratch folder first, so a run never
# changes the repository. Findings are left in <build>/fuzz-findings/<target>/: add each one to
# tests/fuzz/corpus/<target>/ under a name that says what it broke, together with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-45}
shift || true
ALL_TARGETS=(fuzz-packet-builder fuzz-chat-decoder fuzz-pipeline fuzz-reassembler fuzz-scanner fuzz-ini
             fuzz-placement fuzz-filter)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL_TARGETS[@]}")
BUILD=${MURMEL_FUZZ_BUILD:-build-fuzz}
FORK=${MURMEL_FUZZ_FORK:-0}
KEEP=${MURMEL_FUZZ_KEEP:-}

if ! [[ $SECONDS_EACH =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
for target in "${TARGETS[@]}"; do
  if [[ " ${ALL_TARGETS[*]} " != *" $target "* ]]; then
    echo "fuzz.sh: unknown target $target (known: ${ALL_TARGETS[*]})" >&2
    exit 2
  fi
done

./scripts/ensure-deps.sh

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMURMEL_FUZZ=ON -DMURMEL_BUILD_GUI=ON -DMURMEL_BUILD_BENCH=OFF
fi
cmake --build "$BUILD" -j"${MURMEL_FUZZ_JOBS:-$(nproc)}" --target "${TARGETS[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every seed and every kept finding once: the regression part; with every target, also the check
# that the seeds are read as make-seeds.py means them.
regex=$(printf '|%s' "${TARGETS[@]}")
[ ${#TARGETS[@]} -eq ${#ALL_TARGETS[@]} ] && regex+="|seed-layouts"
ctest --test-dir "$BUILD" --output-on-failure --timeout "${MURMEL_TEST_TIMEOUT:-300}" -R "^fuzz\.(${regex:1})\$"

bin_dir=$(cd "$BUILD/bin" && pwd)
# In memory where possible: the targets write their scratch files (under TMPDIR) for every input.
scratch_base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/murmel-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
findings="$BUILD/fuzz-findings"
failed=()
for target in "${TARGETS[@]}"; do
  work="$scratch/$target"
  corpus="$work/corpus"
  [ -n "$KEEP" ] && corpus="$KEEP/$target"
  mkdir -p "$work/artifacts" "$corpus"
  cp -R "tests/fuzz/corpus/$target/." "$corpus/"
  args=(-max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1
        -artifact_prefix="$work/artifacts/")
  [ "$FORK" -gt 0 ] && args+=(-fork="$FORK" -ignore_crashes=0)
  echo "=== $target: ${SECONDS_EACH}s"
  # From the scratch folder: libFuzzer writes its side files (fork logs) into the current one.
  if (cd "$work" && TMPDIR="$scratch/tmp" "$bin_dir/$target" "${args[@]}" "$corpus") >"$work/log" 2>&1; then
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "$work/log" || tail -n 2 "$work/log"
  else
    tail -n 60 "$work/log"
    mkdir -p "$findings/$target"
    cp "$work"/artifacts/* "$findings/$target/" 2>/dev/null || true
    cp "$work/log" "$findings/$target/log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]} (inputs and logs in $findings/)" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${TARGETS[*]}"
