#!/usr/bin/env bash
# Makes the wine prefix whose packet driver is our stand-in: wpcap.dll as System32\Npcap\wpcap.dll,
# where the programs look for the driver's library (copied again when it changed).
#   standin-prefix.sh PREFIX STANDIN-wpcap.dll
set -euo pipefail
prefix=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
"$here/wine-prefix.sh" "$prefix"
npcap=$prefix/drive_c/windows/system32/Npcap
mkdir -p "$npcap"
cmp -s "$2" "$npcap/wpcap.dll" || cp "$2" "$npcap/wpcap.dll"
