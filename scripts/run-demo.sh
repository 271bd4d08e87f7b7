#!/usr/bin/env bash
# run.sh's last step: starts the demo chat feed (BIN_DIR/murmel-feed, on 127.0.0.1) and the viewer
# (BIN_DIR/murmel-view) in the foreground, both as the desktop user who invoked run.sh (SUDO_USER
# under sudo), and ends the feed whenever the viewer ends: closed, failed or killed, or this script
# ended by a signal. As root with no desktop user, both run as root after a warning.
#
#   scripts/run-demo.sh BIN_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BIN_DIR" >&2
  exit 2
fi
BIN=$1

# The user to run the viewer as: the invoking user, also when this script was started by sudo.
VIEW_USER=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    VIEW_USER=$SUDO_USER
  else
    echo "run.sh: warning: no desktop user to run the viewer as (start ./run.sh as yours, or with sudo from it): it runs as root" >&2
  fi
fi
# The command prefix that runs a program as that user: nothing, or runuser with only the desktop
# session's variables that are set. A prefix, not a function, so that a program started in the
# background is this script's own child and can be waited for.
AS_VIEW_USER=()
if [ "$(id -un)" != "$VIEW_USER" ]; then
  AS_VIEW_USER=(runuser -u "$VIEW_USER" -- env)
  for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_RUNTIME_DIR; do
    [ -n "${!name:-}" ] && AS_VIEW_USER+=("$name=${!name}")
  done
fi

# The feed runs in a process group of its own (job control on while it starts), so that the
# feed and whatever runuser starts for it end together, however this script ends.
set -m
"${AS_VIEW_USER[@]}" "$BIN/murmel-feed" &
FEED=$!
set +m
end_feed() {
  kill -TERM -- "-$FEED" 2>/dev/null || true
  wait "$FEED" 2>/dev/null || true
}
trap end_feed EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo "run.sh: choose the loopback adapter (lo), press 시작(R) (Start, Alt+R), and the demo chat appears."
"${AS_VIEW_USER[@]}" "$BIN/murmel-view"
