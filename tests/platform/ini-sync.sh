#!/usr/bin/env bash
# A settings write reaches the disk before it replaces the old file: under strace, the new file
# is synced before it is closed and renamed, and its folder is synced before and after the
# rename (so neither an empty file nor the old one comes back after a power cut).
# Usage: ini-sync.sh TEST-PLATFORM-CORE
set -u
binary=$1
if ! command -v strace >/dev/null; then
  echo "SKIP: strace is not installed (scripts/ensure-deps.sh)"
  exit 77
fi
# LeakSanitizer cannot run under ptrace; the sanitizer stages find leaks in the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! strace -f -qq -e trace=openat,fsync,close,rename -o "$log" \
    "$binary" --gtest_filter=IniFile.WriteKeepsTheRestOfTheFileAndItsPermissions >/dev/null; then
  echo "FAIL: the write test itself failed"
  exit 1
fi
# Each line: "PID syscall(args) = result". Follow the temporary file's descriptor and every
# folder descriptor, and note the order of what happens to them around the rename.
awk '
  { sub(/^[0-9]+ +/, "") }
  /^openat\(.*\.tmp[0-9]+-[0-9]+", .*O_CREAT/ { tempfd = $NF; tempsynced = 0; next }
  /^openat\(.*O_DIRECTORY/ { dirs[$NF] = 1; next }
  /^fsync\(/ {
    fd = $0; sub(/^fsync\(/, "", fd); sub(/\).*/, "", fd)
    if (fd == tempfd && tempfd != "") tempsynced = 1
    if (fd in dirs) { if (awaiting) { afters++; awaiting = 0 } else dirbefore = 1 }
    next
  }
  /^close\(/ {
    fd = $0; sub(/^close\(/, "", fd); sub(/\).*/, "", fd)
    if (fd == tempfd && tempfd != "") { closedsynced = tempsynced; tempfd = "" }
    delete dirs[fd]
    next
  }
  /^rename\(.*\.tmp[0-9]+-[0-9]+", .*view\.INI"/ {
    if (!closedsynced) { print "FAIL: the new file was closed and renamed without an fsync"; bad = 1 }
    if (!dirbefore) { print "FAIL: its folder was not synced before the rename"; bad = 1 }
    dirbefore = 0; closedsynced = 0; awaiting = 1; renames++
    next
  }
  END {
    if (!renames) { print "FAIL: no rename of a new settings file seen"; exit 1 }
    if (afters != renames) { print "FAIL: the folder was not synced after every rename"; bad = 1 }
    if (bad) exit 1
    print "ok: " renames " writes, each synced before it replaced the file"
  }
' "$log"
