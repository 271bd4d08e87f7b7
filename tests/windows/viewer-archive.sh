#!/usr/bin/env bash
# The real murmel-view.exe under wine with its archive in the prefix's %LOCALAPPDATA%: the lines of
# a capture file are stored (murmel-dump.exe finds them there); the next start shows them before
# its own between the earlier-lines separators; History (Ctrl+Shift+F) finds a line of an older
# session and loads that session into the log.
#   viewer-archive.sh BIN-FOLDER PREFIX STANDIN-wpcap.dll GOLDEN-INPUT-FOLDER
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")
standin=$(realpath "$3")
input=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
"$here/standin-prefix.sh" "$prefix" "$standin"
# shellcheck source=tests/windows/viewer-session.sh
. "$here/viewer-session.sh"

dump() { MURMEL_WINEPREFIX=$prefix "$here/wine-run.sh" "$bin/murmel-dump.exe" "$@" 2>> "$work/dump.err"; }
cp "$input/chat.pcap" "$input/marker.pcap" "$work/"
for name in chat marker; do
  dump --color never -r "$input/$name.pcap" > "$work/$name.expected" || fail "murmel-dump.exe failed on $name.pcap"
  [ -s "$work/$name.expected" ] || fail "murmel-dump.exe wrote no lines for $name.pcap"
done
term=안녕하세요
dump --color never -r "$input/chat.pcap" --filter "$term" > "$work/found.expected"
[ -s "$work/found.expected" ] || fail "no line of chat.pcap holds $term"
# Typed into History: xdotool types no Hangul into a wine window (it gives the first syllable
# again and again), so a word of chat.pcap's only, in other letter case.
typed=ping

# The log as read back, less the separators of a reading ("----- FILE, read DATE TIME -----").
log_text() { copied_log "$1" | grep -Ev '^----- .+, read [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} -----$' || true; }
# The lines of a session shown as earlier, in either language of the window.
earlier() { # FILE-NAME EXPECTED-FILE
  echo "----- EARLIER $1 -----"
  tr -d '\r' < "$2"
  echo "----- END -----"
}
# The separators' texts made comparable: the source's own folder and the date left out.
normalized() {
  sed -E 's/^----- (Earlier, from the archive|이전 대화, 보관함에서): (.*[\\/])?([^\\/,]+), [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ -----$/----- EARLIER \3 -----/;
          s/^----- (End of the earlier lines|이전 대화 끝) -----$/----- END -----/'
}
wait_text() { # WINDOW EXPECTED SECONDS
  for _ in $(seq $(($3 * 2))); do
    [ "$(log_text "$1" | normalized)" = "$2" ] && return 0
    sleep 0.5
  done
  return 1
}

start first "$work/chat.pcap"
w=$(window) || fail "no window titled $title"
wait_log "$w" "$work/chat.expected" 30 || fail "the log is not chat.pcap's lines: $(copied_log "$w")"
close_window "$w" first
archive=$(echo "$prefix"/drive_c/users/*/AppData/Local/murmel-view/archive.sqlite)
[ -f "$archive" ] || fail "no archive in the prefix's %LOCALAPPDATA%\\murmel-view"
# murmel-dump.exe finds the stored line in the same place by itself.
[ "$(dump --search "$term")" = "$(cat "$work/found.expected")" ] ||
  fail "murmel-dump.exe --search does not find the viewer's line"
echo "stored: chat.pcap's lines, found by murmel-dump.exe --search $term"

# The next start shows the last session as earlier lines before the file it reads now.
start second "$work/marker.pcap"
w=$(window) || fail "no window at the second start"
expected=$(earlier chat.pcap "$work/chat.expected"; tr -d '\r' < "$work/marker.expected")
wait_text "$w" "$expected" 30 || fail "no earlier lines before marker.pcap's: $(log_text "$w")"
close_window "$w" second
echo "restarted: chat.pcap's lines shown as earlier"

# A start without a file shows marker.pcap's session as earlier; History finds the line of the
# older session (chat.pcap), and Load appends that session to the log.
start third
w=$(window) || fail "no window at the third start"
shown=$(earlier marker.pcap "$work/marker.expected")
wait_text "$w" "$shown" 30 || fail "the last session is not shown as earlier: $(log_text "$w")"
expected=$(printf '%s\n' "$shown"; earlier chat.pcap "$work/chat.expected")
loaded=0
for _ in $(seq 10); do
  xdotool windowactivate --sync "$w" key --clearmodifiers ctrl+shift+F
  h=
  for _ in $(seq 100); do
    h=$(xdotool search --onlyvisible --name '^(History|기록)$' 2> /dev/null | head -1) || true
    [ -n "$h" ] && break
    sleep 0.1
  done
  [ -n "$h" ] || fail "History did not open"
  # The expression field has the focus; the results come on a thread of their own, so the
  # steps are taken again until the session is in the log.
  xdotool windowactivate --sync "$h" key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$typed"
  # Search, to the results, the first one's context, Load; Escape closes History, which would
  # otherwise lie over the log that is read back.
  xdotool key --clearmodifiers Return Tab Return alt+l Escape
  if wait_text "$w" "$expected" 5; then
    loaded=1
    break
  fi
done
[ "$loaded" = 1 ] || fail "History did not load the session of $typed: $(log_text "$w")"
echo "History: $typed found, its session (chat.pcap) loaded into the log"
close_window "$w" third
