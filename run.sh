#!/usr/bin/env bash
# Installs what is missing, builds, grants the capture right to the built capture helper, starts
# the demo chat feed on 127.0.0.1 and the viewer. When the viewer ends (closed or killed), so does
# the feed.
#
# The viewer runs as the desktop user who invoked this script, also when started with sudo; it
# asks sudo only for the package installation and for setcap. As root with no desktop user (a
# container, a fresh VM) the viewer runs as root, after a warning.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)

# Capturing needs CAP_NET_RAW (packet sockets) and CAP_NET_ADMIN (adapter settings). Only the
# small capture helper holds them; the viewer starts it for a capture and holds nothing itself.
# A rebuild replaces the file and drops the grant, so it is renewed on every run.
if ! "${SUDO[@]}" ./scripts/grant-capture.sh build/bin; then
  echo "run.sh: could not grant the capture right to build/bin/murmel-capture; the viewer will list adapters but cannot open them" >&2
fi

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
"${AS_VIEW_USER[@]}" build/bin/murmel-feed &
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
"${AS_VIEW_USER[@]}" build/bin/murmel-view
