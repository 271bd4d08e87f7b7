#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Non-zero on any failure.
#
# Stages (MURMEL_TEST_STAGES, default all of them, in this order):
#   format clang-format-14 --dry-run -Werror over the tracked C++ files: any difference fails;
#          every tracked shell script checked by shellcheck (.shellcheckrc): any finding fails
#   main   the RelWithDebInfo build in build/, every test
#   asan   AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer) in build-asan/, every test
#   tsan   ThreadSanitizer in build-tsan/, the tests labelled "threaded"
#   fuzz   each libFuzzer target for a short bounded time (scripts/fuzz.sh)
#   windows  the 64-bit Windows build (scripts/build-windows.sh: mingw-w64, Qt for Windows built
#          once into the user's cache) in build-windows/, its tests under wine
# A sanitizer report fails its test, so it fails the run. Every ctest run has a time limit per
# test (MURMEL_TEST_TIMEOUT seconds, default 300), so one hanging test cannot hold CI; a test
# with a TIMEOUT property of its own keeps that.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh

JOBS=$(nproc)
STAGES=${MURMEL_TEST_STAGES:-"format main asan tsan fuzz windows"}
TIMEOUT=${MURMEL_TEST_TIMEOUT:-300}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"

# The tracked shell scripts, NUL-separated: *.sh and the files whose first line runs a shell.
shell_scripts() {
  git ls-files -z '*.sh'
  git grep -lzI -E '^#! ?/(usr/)?bin/(env )?(ba)?sh( |$)' -- ':!*.sh' | while IFS= read -r -d '' f; do
    head -n 1 "$f" | grep -qE '^#! ?/(usr/)?bin/(env )?(ba)?sh( |$)' && printf '%s\0' "$f"
  done
}

build() { # dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j"$JOBS"
}

run_stage() {
  echo "=== stage: $1"
  case $1 in
    format)
      git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
      shell_scripts | xargs -0 shellcheck
      ;;
    main)
      build build
      ctest --test-dir build --output-on-failure -j"$JOBS" --timeout "$TIMEOUT"
      ;;
    asan)
      build build-asan -DMURMEL_SANITIZE="address;undefined" -DMURMEL_BUILD_BENCH=OFF
      ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout "$TIMEOUT"
      ;;
    tsan)
      build build-tsan -DMURMEL_SANITIZE=thread -DMURMEL_BUILD_BENCH=OFF
      ctest --test-dir build-tsan --output-on-failure -j"$JOBS" --timeout "$TIMEOUT" -L threaded
      ;;
    fuzz)
      MURMEL_TEST_TIMEOUT=$TIMEOUT ./scripts/fuzz.sh "${MURMEL_FUZZ_SECONDS:-30}"
      ;;
    windows)
      if [ -n "${QT_WINDOWS_JOB:-}" ] && ! wait "$QT_WINDOWS_JOB"; then
        # Built again below, in the open, so its failure shows.
        echo "the early Qt for Windows build failed (build-windows/qt-build.log); trying again"
      fi
      ./scripts/build-windows.sh
      ctest --test-dir build-windows --output-on-failure -j"$JOBS" --timeout "$TIMEOUT"
      ;;
    *)
      echo "unknown stage: $1" >&2
      exit 2
      ;;
  esac
}

# Qt for Windows takes minutes when it is not in the cache yet: built in the background, at a
# lower priority, while the stages before the windows stage run.
QT_WINDOWS_JOB=
if [[ " $STAGES " == *" windows "* ]]; then
  mkdir -p build-windows
  nice -n 10 ./scripts/build-windows.sh --qt-only > build-windows/qt-build.log 2>&1 &
  QT_WINDOWS_JOB=$!
fi

for stage in $STAGES; do
  run_stage "$stage"
done
echo "=== all stages passed: $STAGES"
