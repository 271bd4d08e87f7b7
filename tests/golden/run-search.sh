#!/usr/bin/env bash
# Runs murmel-dump --search and --sessions over archives made from the captures of each case of
# SEARCHLIST and compares standard output, standard error and the exit status with the expected
# files (expected/NAME.out, .err, .status). With --update, writes them instead; with --case NAME,
# runs that case alone (ctest runs each case so, as golden.NAME).
#
# A case is one line:  name  input[,input...]  [NAME=value...] [options...] [| EXPRESSION]
# Each input is stored first (murmel-dump -r INPUT --archive, from the input folder, so the
# sessions name it as given); the expression after " | " is passed to --search as one word.
set -uo pipefail
DUMP=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") # absolute: the inputs are stored from their folder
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
while IFS= read -r line; do
  case $line in '' | '#'*) continue ;; esac
  expression=
  search=()
  if [[ $line == *" | "* ]]; then
    expression=${line#* | }
    line=${line%% | *}
    search=(--search "$expression")
  fi
  read -r name inputs options <<<"$line"
  [ -n "$ONLY" ] && [ "$name" != "$ONLY" ] && continue
  count=$((count + 1))
  archive="$WORK/$name.sqlite"
  IFS=, read -r -a files <<<"$inputs"
  for input in "${files[@]}"; do
    (cd "$HERE/input" && "$DUMP" -r "$input" --archive "$archive" >/dev/null 2>"$WORK/$name.store") || {
      echo "FAIL $name: storing $input failed"; cat "$WORK/$name.store"; failed=$((failed + 1)); continue 2
    }
  done
  # shellcheck disable=SC2086 # the options are words
  set -- $options; envs=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  env "${envs[@]}" "$DUMP" "${search[@]}" --archive "$archive" "$@" \
    >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo "$?" >"$WORK/$name.status"
  # The archive's own name differs from run to run.
  sed -i "s|$WORK/||g" "$WORK/$name.err"
  if [ "$UPDATE" = --update ]; then
    cp "$WORK/$name.out" "$WORK/$name.err" "$WORK/$name.status" "$HERE/expected/"
    continue
  fi
  for stream in out err status; do
    if ! cmp -s "$WORK/$name.$stream" "$HERE/expected/$name.$stream"; then
      echo "FAIL $name: $stream differs"
      diff <(od -c "$HERE/expected/$name.$stream") <(od -c "$WORK/$name.$stream") | head -20
      failed=$((failed + 1))
    fi
  done
done <"$HERE/SEARCHLIST"
echo "$count cases, $failed failures"
[ -n "$ONLY" ] && [ "$count" -eq 0 ] && echo "no case $ONLY in SEARCHLIST"
[ "$count" -gt 0 ] && [ "$failed" -eq 0 ]
