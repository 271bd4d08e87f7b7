#!/usr/bin/env bash
# murmel-dump.exe -L under wine: without the driver it says which driver is missing and where to
# get it (exit status 1); with the stand-in driver it lists the one adapter by the system's
# friendly name, its description and address.
#   dump-adapters.sh DUMP.exe STANDIN-PREFIX NO-DRIVER-PREFIX
set -euo pipefail
dump=$1 standin=$2 bare=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $1" >&2
  printf '%s\n' "$2" >&2
  exit 1
}
status=0
err=$(MURMEL_WINEPREFIX=$bare "$here/wine-run.sh" "$dump" -L 2>&1 > /dev/null) || status=$?
[ "$status" -eq 1 ] || fail "without the driver: exit status $status, not 1" "$err"
[ "$err" = "murmel-dump: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\\Npcap or System32" ] ||
  fail "without the driver: not the driver's reason" "$err"

out=$(MURMEL_WINEPREFIX=$standin "$here/wine-run.sh" "$dump" -L)
[ "$(wc -l <<< "$out")" -eq 1 ] || fail "not one adapter" "$out"
name=${out%%$'\t'*}
shown=${out#*$'\t'}
[[ $name =~ ^\\Device\\NPF_\{[0-9A-Fa-f-]+\}$ ]] || fail "not the driver's name of an adapter" "$out"
[[ $shown =~ ^[^\\].*': Murmel stand-in adapter, 127.0.0.1, loopback, up'$ ]] ||
  fail "not the friendly name, the description and the address" "$out"
echo "adapters: $shown"
