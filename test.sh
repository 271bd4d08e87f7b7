#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Non-zero on any failure.
#
# Stages (MURMEL_TEST_STAGES, default all of them, in this order):
#   main   the RelWithDebInfo build in build/, every test
#   asan   AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer) in build-asan/, every test
#   tsan   ThreadSanitizer in build-tsan/, the tests labelled "threaded"
#   fuzz   each libFuzzer target for a short bounded time (scripts/fuzz.sh)
# A sanitizer report fails its test, so it fails the run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh

JOBS=$(nproc)
STAGES=${MURMEL_TEST_STAGES:-"main asan tsan fuzz"}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"

build() { # dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j"$JOBS"
}

run_stage() {
  echo "=== stage: $1"
  case $1 in
    main)
      build build
      ctest --test-dir build --output-on-failure -j"$JOBS"
      ;;
    asan)
      build build-asan -DMURMEL_SANITIZE="address;undefined" -DMURMEL_BUILD_BENCH=OFF
      ctest --test-dir build-asan --output-on-failure -j"$JOBS"
      ;;
    tsan)
      build build-tsan -DMURMEL_SANITIZE=thread -DMURMEL_BUILD_BENCH=OFF
      ctest --test-dir build-tsan --output-on-failure -j"$JOBS" -L threaded
      ;;
    fuzz)
      if [ -x scripts/fuzz.sh ]; then
        ./scripts/fuzz.sh "${MURMEL_FUZZ_SECONDS:-30}"
      else
        echo "no fuzz targets yet"
      fi
      ;;
    *)
      echo "unknown stage: $1" >&2
      exit 2
      ;;
  esac
}

for stage in $STAGES; do
  run_stage "$stage"
done
echo "=== all stages passed: $STAGES"
