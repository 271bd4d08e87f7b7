#!/usr/bin/env bash
# Runs murmel-dump over every case of TESTLIST and compares its standard output and standard
# error with the expected files, naming every case that differs. With --update, writes the
# expected files instead (read the diff before committing them); with --case NAME, runs that
# case alone (ctest runs each case so, as golden.NAME).
set -uo pipefail
DUMP=$1
UPDATE=${2:-}
ONLY=
if [ "$UPDATE" = --case ]; then
  ONLY=${3:?--case needs a name}
  UPDATE=
fi
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
count=0
while read -r name input options; do
  case $name in '' | '#'*) continue ;; esac
  [ -n "$ONLY" ] && [ "$name" != "$ONLY" ] && continue
  count=$((count + 1))
  # Leading NAME=value words set the environment (a fixed TZ); the rest are options.
  # shellcheck disable=SC2086 # the options are words
  set -- $options; envs=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  env "${envs[@]}" "$DUMP" -r "$HERE/input/$input" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL $name: exit status $status"; cat "$WORK/$name.err"; failed=$((failed + 1)); continue
  fi
  if [ "$UPDATE" = --update ]; then
    cp "$WORK/$name.out" "$WORK/$name.err" "$HERE/expected/"
    continue
  fi
  for stream in out err; do
    if ! cmp -s "$WORK/$name.$stream" "$HERE/expected/$name.$stream"; then
      echo "FAIL $name: standard $stream differs"
      diff <(od -c "$HERE/expected/$name.$stream") <(od -c "$WORK/$name.$stream") | head -20
      failed=$((failed + 1))
    fi
  done
done <"$HERE/TESTLIST"
echo "$count cases, $failed failures"
[ -n "$ONLY" ] && [ "$count" -eq 0 ] && echo "no case $ONLY in TESTLIST"
[ "$count" -gt 0 ] && [ "$failed" -eq 0 ]
