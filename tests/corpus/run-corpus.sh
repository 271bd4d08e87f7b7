#!/usr/bin/env bash
# Runs `murmel-dump -r FILE` over every capture file of a folder and checks that each one is
# either read to its end (exit status 0) or refused with a message on standard error and exit
# status 1. A signal, a hang (longer than the per-file limit), any other exit status or a
# sanitizer report on standard error fails the run.
#
#   run-corpus.sh DUMP FOLDER [JOBS] [SECONDS_PER_FILE]
#
# A missing folder fails when the environment variable CI is set and is skipped otherwise
# (exit status 77, which the test registers as its skip code).
set -uo pipefail

if [ "${1:-}" = "--one" ]; then
  # One file: prints "<status>\t<frames>\t<reason>\t<file>" to the result file named in $2.
  shift
  results=$1 dump=$2 limit=$3 file=$4
  err=$(mktemp)
  timeout -k 5 "$limit" "$dump" -r "$file" >/dev/null 2>"$err" </dev/null
  rc=$?
  frames=$(sed -n 's/^\([0-9][0-9]*\) frames received$/\1/p' "$err" | tail -n 1)
  [ -n "$frames" ] || frames=0
  status="" reason=""
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$err"; then
    status=sanitizer reason=$(grep -m1 -E 'ERROR: |runtime error:' "$err")
  elif [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    status=hang reason="no end within ${limit}s"
  elif [ $rc -gt 128 ]; then
    status=crash reason="killed by signal $((rc - 128))"
  elif [ $rc -eq 0 ]; then
    status='read'
  elif [ $rc -eq 1 ]; then
    # The message names the file; the reason is what follows it.
    message=$(grep -m1 '^murmel-dump: ' "$err")
    if [ -z "$message" ]; then
      status=unclear reason="exit status 1 without a message"
    else
      status=refused
      reason=${message#murmel-dump: }
      reason=${reason#"$file": }
    fi
  else
    status=exit reason="exit status $rc"
  fi
  if [ "$status" != read ] && [ "$status" != refused ]; then
    {
      echo "---- $file: $status ($reason)"
      head -n 40 "$err"
    } >>"$results.details"
  fi
  # One short line, so that parallel appends do not interleave.
  printf '%s\t%s\t%s\t%s\n' "$status" "$frames" "${reason//$'\t'/ }" "$file" >>"$results"
  rm -f "$err"
  exit 0
fi

dump=${1:?usage: run-corpus.sh DUMP FOLDER [JOBS] [SECONDS_PER_FILE]}
folder=${2:?usage: run-corpus.sh DUMP FOLDER [JOBS] [SECONDS_PER_FILE]}
jobs=${3:-$(nproc)}
limit=${4:-20}

if [ ! -d "$folder" ]; then
  if [ -n "${CI:-}" ]; then
    echo "FAIL: the capture corpus $folder is missing (CI is set, so it must be there)" >&2
    exit 1
  fi
  echo "SKIP: the capture corpus $folder is missing (place it there, or set CI to make this a failure)"
  exit 77
fi
if [ ! -x "$dump" ]; then
  echo "FAIL: $dump is not an executable" >&2
  exit 1
fi

# The sanitizers' own exit statuses must not pass for a refusal's 1.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1:exitcode=87"

results=$(mktemp)
trap 'rm -f "$results" "$results.details"' EXIT
start=$(date +%s)
count=$(find "$folder" -type f ! -name 'README*' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "FAIL: no capture files in $folder" >&2
  exit 1
fi
echo "murmel-dump over $count files of $folder ($jobs at a time, ${limit}s each at most)"
find "$folder" -type f ! -name 'README*' -print0 | sort -z |
  xargs -0 -n 1 -P "$jobs" "$0" --one "$results" "$dump" "$limit"
elapsed=$(($(date +%s) - start))

done_count=$(wc -l <"$results")
read_count=$(awk -F'\t' '$1 == "read"' "$results" | wc -l)
refused_count=$(awk -F'\t' '$1 == "refused"' "$results" | wc -l)
frames=$(awk -F'\t' '{ n += $2 } END { print n + 0 }' "$results")
echo "files: $done_count   read to the end: $read_count   refused: $refused_count   frames read: $frames   time: ${elapsed}s"
if [ "$refused_count" -gt 0 ]; then
  echo "refused, by reason:"
  awk -F'\t' '$1 == "refused" { print $3 }' "$results" | sort | uniq -c | sort -rn | sed 's/^/  /'
fi
bad=$(awk -F'\t' '$1 != "read" && $1 != "refused"' "$results" | wc -l)
if [ "$done_count" -ne "$count" ]; then
  echo "FAIL: $count files, but $done_count results" >&2
  exit 1
fi
if [ "$bad" -gt 0 ]; then
  echo "FAIL: $bad files crashed, hung, tripped a sanitizer or ended unclearly:" >&2
  awk -F'\t' '$1 != "read" && $1 != "refused" { print "  " $1 ": " $4 " (" $3 ")" }' "$results" >&2
  echo "details:" >&2
  cat "$results.details" >&2
  exit 1
fi
echo "PASS"
