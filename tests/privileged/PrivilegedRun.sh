#!/usr/bin/env bash
# A copy of murmel-dump granted the capture right, run by an ordinary user: it captures on
# loopback, and it ignores a driver library named in the environment (which would otherwise
# let that user run any code with the capture right). The same copy without the grant obeys it.
set -euo pipefail
DUMP=$1
SKIP=77
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to grant capabilities"; exit $SKIP; }
command -v setcap >/dev/null || { echo "SKIP: setcap missing"; exit $SKIP; }
id nobody >/dev/null 2>&1 || { echo "SKIP: no user 'nobody'"; exit $SKIP; }

DIR=$(mktemp -d /tmp/murmel-privileged.XXXXXX)
trap 'rm -rf "$DIR"' EXIT
chmod 755 "$DIR"
cp "$DUMP" "$DIR/granted"
cp "$DUMP" "$DIR/plain"
if ! setcap cap_net_raw,cap_net_admin+eip "$DIR/granted" 2>/dev/null; then
  echo "SKIP: this file system keeps no file capabilities"; exit $SKIP
fi
# setpriv execs the program itself (no process in between), so signals reach it directly.
nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_nobody() { nobody env MURMEL_PCAP_LIBRARY=libmurmel-missing.so "$@"; }

set +e
as_nobody "$DIR/plain" -L >/dev/null 2>&1
plain=$?
as_nobody "$DIR/granted" -L >"$DIR/adapters" 2>&1
granted=$?
set -e
[ "$plain" -eq 1 ] || { echo "FAIL: an ungranted run should obey MURMEL_PCAP_LIBRARY (exit $plain)"; exit 1; }
[ "$granted" -eq 0 ] || { echo "FAIL: a granted run must ignore MURMEL_PCAP_LIBRARY (exit $granted)"; cat "$DIR/adapters"; exit 1; }
grep -q "^lo	" "$DIR/adapters" || { echo "FAIL: no loopback adapter listed"; exit 1; }

# The grant is enough to capture: a short live capture on loopback ends cleanly on SIGTERM.
# (Called directly, not through the function, so that $! is the capture itself.)
setpriv --reuid=nobody --regid=nogroup --clear-groups "$DIR/granted" -i lo >/dev/null 2>"$DIR/live" &
pid=$!
sleep 1
kill -TERM "$pid"
set +e
wait "$pid"
live=$?
set -e
[ "$live" -eq 0 ] || { echo "FAIL: the granted live capture ended with $live"; cat "$DIR/live"; exit 1; }
grep -q "frames received" "$DIR/live" || { echo "FAIL: no summary"; cat "$DIR/live"; exit 1; }
echo "PASS"
