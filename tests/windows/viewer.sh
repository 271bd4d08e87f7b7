#!/usr/bin/env bash
# The real murmel-view.exe under wine on Xvfb with openbox, from a folder of the test's own (so
# its placement file lies beside it), in a wine prefix of its own without a packet driver:
#   - the window appears with its title, without the driver too;
#   - closed with Alt+F4 it ends with exit status 0 and leaves murmel-view.INI beside the program
#     (section FORM);
#   - the next start puts the window where it was moved before;
#   - a second start while it runs ends with exit status 0 and opens no second window;
#   - where the program's folder cannot be written (made immutable: the test runs as root), the
#     placement goes to %APPDATA%\murmel-view\murmel-view.INI and is restored from there.
#   viewer.sh BIN-FOLDER PREFIX
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
"$here/wine-prefix.sh" "$prefix"
rm -rf "$prefix/drive_c/windows/system32/Npcap"
# shellcheck source=tests/windows/viewer-session.sh
. "$here/viewer-session.sh"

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

close_window "$w" first
ini=$app/murmel-view.INI
[ -f "$ini" ] || fail "no murmel-view.INI beside the program"
grep -q '^\[FORM\]' "$ini" || fail "no FORM section in murmel-view.INI"
grep -q '^NormPos=' "$ini" || fail "no NormPos in murmel-view.INI"

# The next start restores the placement.
start again
w=$(window) || fail "no window at the second run"
for _ in $(seq 100); do [ "$(geometry "$w")" = "$placed" ] && break; sleep 0.1; done
[ "$(geometry "$w")" = "$placed" ] || fail "placement not restored: $(geometry "$w"), not $placed"
close_window "$w" again
echo "placement restored: $placed"

# The program's folder not writable: the per-user file takes the placement.
rm "$ini"
chattr +i "$app" || fail "chattr +i is not available here"
start third
w=$(window) || fail "no window in the folder that cannot be written"
xdotool windowsize --sync "$w" 640 420
xdotool windowmove --sync "$w" 300 200
for _ in $(seq 100); do [ "$(geometry "$w")" = "300 200 640 420" ] && break; sleep 0.1; done
placed=$(geometry "$w")
close_window "$w" third
[ ! -e "$ini" ] || fail "a placement file in the folder that cannot be written"
user_ini=$(find "$prefix/drive_c/users" -path '*/AppData/Roaming/murmel-view/murmel-view.INI' | head -1)
[ -n "$user_ini" ] || fail "no murmel-view.INI under %APPDATA%\\murmel-view"
grep -q '^\[FORM\]' "$user_ini" || fail "no FORM section in $user_ini"
start fourth
w=$(window) || fail "no window at the fourth run"
for _ in $(seq 100); do [ "$(geometry "$w")" = "$placed" ] && break; sleep 0.1; done
[ "$(geometry "$w")" = "$placed" ] || fail "placement not restored from %APPDATA%: $(geometry "$w"), not $placed"
close_window "$w" fourth
echo "placement kept in and restored from ${user_ini#"$prefix"/}"
