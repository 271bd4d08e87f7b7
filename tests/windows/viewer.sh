#!/usr/bin/env bash
# The real murmel-view.exe under wine on Xvfb with openbox, from a folder of the test's own (so
# its placement file lies beside it), in a wine prefix of its own without a packet driver:
#   - the window appears with its title, without the driver too;
#   - closed with Alt+F4 it ends with exit status 0 and leaves murmel-view.INI beside the program
#     (section FORM);
#   - the next start puts the window where it was moved before;
#   - a second start while it runs ends with exit status 0 and opens no second window.
#   viewer.sh BIN-FOLDER PREFIX
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
title="무르멜 보기"
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  WINEPREFIX=$prefix wineserver -k 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1" >&2
  for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

"$here/wine-prefix.sh" "$prefix"
app=$work/app
mkdir -p "$app"
cp -a "$bin"/murmel-view.exe "$bin"/*.dll "$bin"/platforms "$bin"/styles "$bin"/translations "$app"/
rm -rf "$prefix/drive_c/windows/system32/Npcap" "$prefix"/drive_c/users/*/AppData/Roaming/murmel-view

# A display of our own and a window manager on it.
exec 8> "$work/display"
Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
openbox > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break; sleep 0.1; done

# start NAME ARGS...: the viewer in the background; NAME.rc holds its exit status once it ends.
start() {
  local name=$1
  shift
  (
    status=0
    cd "$app" && MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$app/murmel-view.exe" "$@" \
      > "$work/$name.out" 2> "$work/$name.err" || status=$?
    echo "$status" > "$work/$name.rc"
  ) &
  pids+=($!)
}
# The viewer's window, waited for up to 60 s (the first start in a prefix is slow).
window() {
  local w
  for _ in $(seq 600); do
    w=$(xdotool search --onlyvisible --name "^$title\$" 2> /dev/null | head -1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
ended() { # NAME SECONDS
  for _ in $(seq $(($2 * 10))); do [ -f "$work/$1.rc" ] && return 0; sleep 0.1; done
  return 1
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

start first
w=$(window) || fail "no window titled $title"
echo "window: $(geometry "$w")"

# Moved and sized as a user would, then closed.
xdotool windowsize --sync "$w" 700 450
xdotool windowmove --sync "$w" 240 160
for _ in $(seq 100); do [ "$(geometry "$w")" = "240 160 700 450" ] && break; sleep 0.1; done
[ "$(geometry "$w")" = "240 160 700 450" ] || fail "the window did not move: $(geometry "$w")"
placed=$(geometry "$w")

# A second start: ends with status 0 and no second window.
start second
ended second 60 || fail "the second start did not end"
[ "$(cat "$work/second.rc")" = 0 ] || fail "the second start ended with $(cat "$work/second.rc")"
[ "$(xdotool search --onlyvisible --name "^$title\$" | wc -l)" -eq 1 ] || fail "a second window"
[ ! -f "$work/first.rc" ] || fail "the first copy ended"

xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4
ended first 30 || fail "the window did not close"
[ "$(cat "$work/first.rc")" = 0 ] || fail "exit status $(cat "$work/first.rc") after closing"
ini=$app/murmel-view.INI
[ -f "$ini" ] || fail "no murmel-view.INI beside the program"
grep -q '^\[FORM\]' "$ini" || fail "no FORM section in murmel-view.INI"
grep -q '^NormPos=' "$ini" || fail "no NormPos in murmel-view.INI"

# The next start restores the placement.
start again
w=$(window) || fail "no window at the second run"
for _ in $(seq 100); do [ "$(geometry "$w")" = "$placed" ] && break; sleep 0.1; done
[ "$(geometry "$w")" = "$placed" ] || fail "placement not restored: $(geometry "$w"), not $placed"
xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4
ended again 30 || fail "the window did not close at the second run"
[ "$(cat "$work/again.rc")" = 0 ] || fail "exit status $(cat "$work/again.rc") at the second run"
echo "placement restored: $placed"
