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

# Capturing needs CAP_NET_RAW (packet sockets). Only the small capture helper holds it; the
# viewer starts it for a capture and holds nothing itself.
# A rebuild replaces the file and drops the grant, so it is renewed on every run.
if [ ${#SUDO[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
  echo "run.sh: sudo is not installed, so the capture right is not granted; as root, run: scripts/grant-capture.sh $PWD/build/bin" >&2
elif ! "${SUDO[@]}" ./scripts/grant-capture.sh build/bin; then
  echo "run.sh: could not grant the capture right to build/bin/murmel-capture; the viewer will list adapters but cannot open them" >&2
fi

# The feed and the viewer, as the desktop user; the feed ends with the viewer.
exec ./scripts/run-demo.sh build/bin
