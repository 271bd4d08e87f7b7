# shellcheck shell=bash
# shellcheck disable=SC2154 # bin, prefix and here come from the test that sources this
# Sourced by the viewer's tests: a copy of the viewer in a folder of the test's own (so its
# placement file lies beside it), a display of its own (Xvfb) with a window manager (openbox),
# and helpers that start the real murmel-view.exe under wine in the given prefix and wait, each
# with a deadline, for its window, its end or its clipboard.
# Expects: bin (the build's bin folder), prefix (the wine prefix, made before), here.
title="무르멜 보기"
# In the build folder, whose file system can make a folder immutable (chattr +i); /tmp may not.
work=$(mktemp -d -p "$(dirname "$bin")" viewer-test.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  WINEPREFIX=$prefix wineserver -k 2> /dev/null || true
  chattr -i "$work/app" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1" >&2
  local f
  for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

app=$work/app
mkdir -p "$app"
cp -a "$bin"/murmel-view.exe "$bin"/*.dll "$bin"/platforms "$bin"/styles "$app"/
# The viewer's own translations are built into it; a folder beside it holds Qt's, where built.
if [ -d "$bin"/translations ]; then cp -a "$bin"/translations "$app"/; fi
# No settings and no archive of an earlier run: each test starts as a first start does.
rm -rf "$prefix"/drive_c/users/*/AppData/Roaming/murmel-view "$prefix"/drive_c/users/*/AppData/Local/murmel-view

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
# The log's whole text as Edit > Select all and Copy give it (Ctrl+A, Ctrl+C in the log), without
# the CRs of the Windows clipboard.
copied_log() {
  local w=$1 size
  size=$(geometry "$w")
  read -r _ _ width height <<< "$size"
  xdotool windowactivate --sync "$w" > /dev/null 2>&1 || true
  # The log fills the window's middle.
  xdotool mousemove --window "$w" $((width / 2)) $((height / 2)) click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool key --clearmodifiers ctrl+c
  timeout 5 xclip -o -selection clipboard 2> /dev/null | tr -d '\r' || true
}
# wait_log WINDOW EXPECTED-FILE SECONDS: until the copied log, less the separator lines the
# window adds where a reading begins ("----- FILE, read DATE TIME -----"), is that text.
wait_log() {
  local expected separator='^----- .+, read [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} -----$'
  expected=$(tr -d '\r' < "$2")
  for _ in $(seq $(($3 * 2))); do
    [ "$(copied_log "$1" | grep -Ev "$separator")" = "$expected" ] && return 0
    sleep 0.5
  done
  return 1
}
close_window() { # WINDOW NAME
  xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
  ended "$2" 30 || fail "the window of $2 did not close"
  [ "$(cat "$work/$2.rc")" = 0 ] || fail "$2 ended with $(cat "$work/$2.rc")"
}
