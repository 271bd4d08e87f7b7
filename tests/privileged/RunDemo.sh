#!/usr/bin/env bash
# run.sh's demo step (scripts/run-demo.sh) with the real murmel-feed and a stand-in viewer: the
# feed runs while the viewer runs, and is gone as soon as the viewer ends, whether it closes, fails
# or is killed; as root with no desktop user both run as root after a one-line warning; under
# sudo both run as the invoking user (SUDO_USER, a plain user made for the test).
#
#   RunDemo.sh SOURCE_DIR FEED
#
# Needs root (the user, a network namespace for the feed's traffic); skipped (77) otherwise.
set -uo pipefail
SOURCE=$1 FEED=$2
SKIP=77
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit $SKIP; }
for tool in useradd userdel runuser unshare setsid ip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit $SKIP; }
done
# The feed's chat stays in a network namespace of the test's own.
if [ "${MURMEL_RUN_DEMO_INSIDE:-}" != 1 ]; then
  MURMEL_RUN_DEMO_INSIDE=1 exec unshare -n "$0" "$@"
fi
ip link set lo up || { echo "FAIL: lo does not come up"; exit 1; }

# shellcheck source=test-user.sh
. "$(dirname "$0")/test-user.sh"

USER_NAME=murmeldemo$$
DIR=$(mktemp -d /tmp/murmel-demo.XXXXXX)
feed_pids() { # the processes running the test's copy of the feed
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$DIR/bin/murmel-feed" ] && echo "${p#/proc/}"
  done
}
cleanup() {
  for p in $(feed_pids); do kill -KILL "$p" 2>/dev/null; done
  remove_test_user "$USER_NAME"
  rm -rf "$DIR"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

make_test_user "$USER_NAME" || { echo "FAIL: cannot create the test user"; exit 1; }
chmod 755 "$DIR"
mkdir -m 755 "$DIR/bin"
mkdir -m 777 "$DIR/out"
cp "$FEED" "$DIR/bin/murmel-feed"
chmod 755 "$DIR/bin/murmel-feed"
# The stand-in viewer: notes its user and whether the feed runs (and as whom), then does what
# $DIR/mode says: "close" ends with status 3, "hang" waits to be killed.
cat >"$DIR/bin/murmel-view" <<EOF
#!/bin/sh
out=$DIR/out
id -u >"\$out/view-uid"
for _ in \$(seq 50); do
  for p in /proc/[0-9]*; do
    if [ "\$(readlink "\$p/exe" 2>/dev/null)" = "$DIR/bin/murmel-feed" ]; then
      awk '/^Uid:/ { print \$2 }' "\$p/status" >"\$out/feed-uid"
      break 2
    fi
  done
  sleep 0.1
done
echo \$\$ >"\$out/view-pid"
case \$(cat "$DIR/mode") in
  close) exit 3 ;;
  hang) exec sleep 60 ;;
esac
EOF
chmod 755 "$DIR/bin/murmel-view"

DEMO=$SOURCE/scripts/run-demo.sh
# Runs the demo in the background with the mode, in a session of its own as from a terminal; its
# pid (and process group) in $demo.
start_demo() { # mode, environment...
  echo "$1" >"$DIR/mode"
  shift
  rm -f "$DIR"/out/*
  setsid env "$@" "$DEMO" "$DIR/bin" >"$DIR/demo.out" 2>"$DIR/demo.err" &
  demo=$!
}
# Waits up to 10 s for the demo to end; its status in $status (124: still running).
wait_demo() {
  for _ in $(seq 100); do
    if ! kill -0 "$demo" 2>/dev/null; then wait "$demo"; status=$?; return; fi
    sleep 0.1
  done
  status=124
}
wait_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
check_ran() { # case, expected uid
  [ "$(cat "$DIR/out/view-uid" 2>/dev/null)" = "$2" ] || fail "$1: the viewer ran as uid $(cat "$DIR/out/view-uid" 2>/dev/null), not $2"
  [ "$(cat "$DIR/out/feed-uid" 2>/dev/null)" = "$2" ] || fail "$1: the feed did not run as uid $2 while the viewer ran"
  [ -z "$(feed_pids)" ] || fail "$1: the feed still runs after the viewer ended"
}

# ---- as root, no desktop user: a warning, both as root; the viewer closes ----
start_demo close -u SUDO_USER
wait_demo
[ "$status" -eq 3 ] || fail "root: the demo ended with $status, not the viewer's 3"
check_ran root 0
warnings=$(grep -c "^run.sh: warning: " "$DIR/demo.err")
[ "$warnings" -eq 1 ] || { cat "$DIR/demo.err"; fail "root: $warnings warning lines, not one"; }

# ---- SUDO_USER=root counts as no desktop user ----
start_demo close SUDO_USER=root
wait_demo
check_ran "SUDO_USER=root" 0
grep -q "^run.sh: warning: " "$DIR/demo.err" || fail "SUDO_USER=root: no warning"

# ---- under sudo: both as the invoking user, no warning; the viewer is killed ----
start_demo hang SUDO_USER="$USER_NAME"
wait_file "$DIR/out/view-pid" || fail "sudo: the viewer did not start"
kill -KILL "$(cat "$DIR/out/view-pid")" 2>/dev/null
wait_demo
[ "$status" -ne 124 ] || fail "sudo: the demo still runs after the viewer was killed"
check_ran sudo "$(id -u "$USER_NAME")"
! grep -q "warning" "$DIR/demo.err" || { cat "$DIR/demo.err"; fail "sudo: a warning"; }

# ---- the terminal goes away: SIGHUP to the demo's process group ends all of it ----
start_demo hang -u SUDO_USER
wait_file "$DIR/out/view-pid" || fail "hangup: the viewer did not start"
kill -HUP -- "-$demo"
wait_demo
[ "$status" -ne 124 ] || fail "hangup: the demo still runs"
[ -z "$(feed_pids)" ] || fail "hangup: the feed still runs"

"$DEMO" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no argument: not a usage error"

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
