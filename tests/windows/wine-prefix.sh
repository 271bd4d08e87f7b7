#!/usr/bin/env bash
# Makes a wine prefix once (wineboot, about 20 s), under a lock so that tests started together
# wait for one making instead of racing. A prefix is complete once its stamp file exists.
#   wine-prefix.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1") # wine takes absolute prefixes only
[ -f "$prefix/.murmel-ready" ] && exit 0
mkdir -p "$prefix"
exec 9> "$prefix.lock"
flock 9
[ -f "$prefix/.murmel-ready" ] && exit 0
WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 \
  WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=" wineboot --init > /dev/null 2>&1
WINEPREFIX=$prefix wineserver --wait
touch "$prefix/.murmel-ready"
