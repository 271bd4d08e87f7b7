#!/usr/bin/env bash
# The programs' own command line: --help (usage on standard output, exit 0), --version ("NAME
# VERSION", exit 0), both without a display for the viewer too; and the viewer where no window
# can be shown: a reason on standard error and exit status 1, never Qt's abort (134).
#
#   check-commands.sh BIN_DIR VERSION
set -uo pipefail
BIN=$1
VERSION=$2
WORK=$(mktemp -d /tmp/murmel-commands.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Runs a command without any display and with a private runtime folder (the viewer's instance
# lock), at most 20 s; its status in $status, its output in $WORK/out and $WORK/err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$WORK" "$@" \
    timeout 20 "${COMMAND[@]}" >"$WORK/out" 2>"$WORK/err"
  status=$?
}

for program in murmel-view murmel-dump murmel-feed murmel-gen; do
  for help in --help -h; do
    COMMAND=("$BIN/$program" "$help")
    run
    [ "$status" -eq 0 ] || fail "$program $help: exit status $status"
    head -1 "$WORK/out" | grep -q "^Usage: $program " || fail "$program $help: no usage on stdout"
    grep -q -- "--version" "$WORK/out" || fail "$program $help does not name --version"
    [ ! -s "$WORK/err" ] || fail "$program $help wrote to stderr: $(cat "$WORK/err")"
  done
  COMMAND=("$BIN/$program" --version)
  run
  [ "$status" -eq 0 ] || fail "$program --version: exit status $status"
  [ "$(cat "$WORK/out")" = "$program $VERSION" ] || fail "$program --version: '$(cat "$WORK/out")'"
  [ ! -s "$WORK/err" ] || fail "$program --version wrote to stderr: $(cat "$WORK/err")"
done

# The viewer where no window can be shown: a case per line, the environment it runs with and
# what its line on stderr says.
while IFS='|' read -r name environment expected; do
  COMMAND=("$BIN/murmel-view")
  # shellcheck disable=SC2086 # the environment is words
  run $environment
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1: $(cat "$WORK/err")"
  grep -q "^murmel-view: $expected" "$WORK/err" || fail "$name: stderr: $(cat "$WORK/err")"
  [ ! -s "$WORK/out" ] || fail "$name: wrote to stdout"
done <<'CASES'
no display at all||no display: neither DISPLAY nor WAYLAND_DISPLAY is set
an X display nobody serves|DISPLAY=:4711|no window can be shown: .*DISPLAY=:4711
a Wayland socket that is not there|WAYLAND_DISPLAY=murmel-none QT_QPA_PLATFORM=wayland|no window can be shown
a platform plugin that does not exist|QT_QPA_PLATFORM=murmel-none|no window can be shown: .*QT_QPA_PLATFORM=murmel-none
CASES

COMMAND=("$BIN/murmel-view" --bogus)
run
[ "$status" -eq 2 ] || fail "murmel-view --bogus: exit status $status, not 2"
grep -q "unknown argument '--bogus'" "$WORK/err" || fail "murmel-view --bogus: $(cat "$WORK/err")"

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
