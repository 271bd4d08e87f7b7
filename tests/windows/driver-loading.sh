#!/usr/bin/env bash
# The packet driver's loading rule under wine, in a prefix of this test's own:
#   driver-loading.sh PROBE.exe STANDIN-wpcap.dll DECOY-wpcap.dll PREFIX
# 1. no driver installed, a decoy beside the program, in the current folder and on PATH: none
#    is loaded (nor wine's own wpcap, which the prefix has as a placeholder in System32);
# 2. the stand-in as System32\Npcap\wpcap.dll: loaded from there, and its one adapter listed;
# 3. the stand-in as System32\wpcap.dll (the driver's compatible mode): loaded from there.
set -euo pipefail
probe=$1 standin=$2 decoy=$3 prefix=$4
here=$(cd "$(dirname "$0")" && pwd)
export MURMEL_WINEPREFIX=$prefix
"$here/wine-prefix.sh" "$prefix"
system32=$prefix/drive_c/windows/system32
work=$(mktemp -d)
cleanup() {
  rm -rf "$work" "$system32/Npcap"
  # wine's own placeholder goes back where the prefix had it.
  if [ -f "$prefix/wpcap-placeholder.dll" ]; then
    mv -f "$prefix/wpcap-placeholder.dll" "$system32/wpcap.dll"
  fi
}
trap cleanup EXIT
[ -f "$system32/wpcap.dll" ] && cp "$system32/wpcap.dll" "$prefix/wpcap-placeholder.dll"

# The program in a folder of its own with the decoy beside it; the current folder and PATH
# hold the decoy too.
mkdir -p "$work/bin" "$work/cwd" "$work/path"
cp "$probe" "$work/bin/probe.exe"
for dir in bin cwd path; do cp "$decoy" "$work/$dir/wpcap.dll"; done
run() {
  (cd "$work/cwd" && WINEPATH="Z:${work//\//\\}\\path" "$here/wine-run.sh" "$work/bin/probe.exe" |
    tr -d '\r')
}
fail() {
  echo "FAIL: $1" >&2
  echo "probe said:" >&2
  echo "$2" >&2
  exit 1
}

rm -rf "$system32/Npcap"
out=$(run)
[ "$out" = "no driver" ] || fail "without the driver something was loaded" "$out"

mkdir -p "$system32/Npcap"
cp "$standin" "$system32/Npcap/wpcap.dll"
out=$(run)
grep -qi '^driver: C:\\windows\\system32\\Npcap\\wpcap.dll | Murmel standin ' <<< "$out" ||
  fail "the stand-in in System32\\Npcap was not the one loaded" "$out"
grep -qE '^adapter: \\Device\\NPF_\{[0-9A-Fa-f-]+\} \| Murmel stand-in adapter$' \
  <<< "$out" || fail "the stand-in's adapter was not listed" "$out"

rm -rf "$system32/Npcap"
cp "$standin" "$system32/wpcap.dll"
out=$(run)
grep -qi '^driver: C:\\windows\\system32\\wpcap.dll | Murmel standin ' <<< "$out" ||
  fail "the stand-in in System32 was not the one loaded" "$out"
echo "driver loading: as expected"
