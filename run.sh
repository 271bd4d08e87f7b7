#!/usr/bin/env bash
# Installs what is missing, builds, grants the capture right to the built programs, starts the
# demo chat feed on 127.0.0.1 and the viewer. Closing the viewer ends the feed.
#
# The viewer runs as the user who invoked this script, never as root: run it as your desktop
# user; it asks sudo only for the package installation and for setcap.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)

# Capturing needs CAP_NET_RAW (packet sockets) and CAP_NET_ADMIN (adapter settings). Granting
# them to these two files lets any user who can run them capture traffic on this computer, and
# nothing else. A rebuild replaces the files and drops the grant, so it is renewed on every run.
if ! "${SUDO[@]}" setcap cap_net_raw,cap_net_admin+eip build/bin/murmel-view build/bin/murmel-dump; then
  echo "run.sh: could not grant the capture right; the viewer will list adapters but cannot open them" >&2
fi

# The user to run the viewer as: the invoking user, also when this script was started by sudo.
VIEW_USER=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    VIEW_USER=$SUDO_USER
  else
    echo "run.sh: the viewer does not run as root; run ./run.sh as your desktop user" >&2
    echo "        (everything is built and granted: build/bin/murmel-view)" >&2
    exit 1
  fi
fi
as_view_user() {
  if [ "$(id -un)" = "$VIEW_USER" ]; then
    "$@"
  else
    # Only the desktop session's variables that are set go along.
    local keep=()
    for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_RUNTIME_DIR; do
      [ -n "${!name:-}" ] && keep+=("$name=${!name}")
    done
    runuser -u "$VIEW_USER" -- env "${keep[@]}" "$@"
  fi
}

as_view_user build/bin/murmel-feed &
FEED=$!
trap 'kill "$FEED" 2>/dev/null || true; wait "$FEED" 2>/dev/null || true' EXIT

echo "run.sh: choose the loopback adapter (lo), press 시작(R) (Start, Alt+R), and the demo chat appears."
as_view_user build/bin/murmel-view
