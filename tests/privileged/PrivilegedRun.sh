#!/usr/bin/env bash
# The capture right as a user meets it: a plain user created for this test, a copy of the built
# programs, and the right granted to the copy of the helper alone, which only members of the
# helper's group may run (as the package installs it).
#
#   - murmel-dump -i lo, run by a member, captures the demo chat on 127.0.0.1 and decodes it; its
#     helper runs as that user and holds no capability once the adapter is open; the helper,
#     granted cap_net_raw alone, opens lo promiscuous with its largest kernel buffer;
#   - the same user outside the group cannot start the helper and is told why;
#   - the granted helper ignores MURMEL_PCAP_LIBRARY and LD_PRELOAD (a library that leaves a
#     mark when it is loaded), while an ungranted copy obeys the variable and loads it;
#   - murmel-dump and murmel-view carry no capability.
#
#   PrivilegedRun.sh BIN_DIR
#
# Needs root (a user, a group, setcap); skipped (77) otherwise or where files keep no capabilities.
set -uo pipefail
BIN=$1
SKIP=77
skip() { echo "SKIP: $*"; exit $SKIP; }
[ "$(id -u)" -eq 0 ] || skip "needs root to create a user and grant capabilities"
for tool in setcap getcap useradd userdel groupadd groupdel setpriv unshare cc; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done

# shellcheck source=test-user.sh
. "$(dirname "$0")/test-user.sh"

start_granted_case murmelpriv murmel-privileged
mkdir -m 755 "$DIR/plain"
cp "$BIN/murmel-dump" "$BIN/murmel-capture" "$BIN/murmel-feed" "$DIR/granted/"
cp "$BIN/murmel-capture" "$DIR/plain/"
chmod 755 "$DIR"/granted/* "$DIR"/plain/*
grant_helper "$DIR/granted/murmel-capture"

# ---- who carries the right --------------------------------------------------------------------
granted=$(getcap "$DIR/granted/murmel-capture")
case $granted in
  *cap_net_raw=ep*) ;;
  *) fail "the helper's copy shows '$granted', not cap_net_raw=ep" ;;
esac
for program in "$DIR/granted/murmel-dump" "$BIN/murmel-dump" "$BIN/murmel-view"; do
  [ -e "$program" ] || continue # murmel-view: only in a build with the Qt parts
  caps=$(getcap "$program")
  [ -z "$caps" ] || fail "$program carries a capability: $caps"
done

# A member of the helper's group, in a clean environment.
member() { setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --groups="$GROUP_NAME" -- \
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

# ---- code named by the environment is not loaded under the right ------------------------------
# The mark's path is built in: the helper keeps no environment a library could read it from.
MARK=$DIR/marks/loaded
cat >"$DIR/mark.c" <<EOF
#include <fcntl.h>
#include <unistd.h>
/* Leaves the file $MARK when this library is loaded. */
__attribute__((constructor)) static void LeaveMark(void) {
    close(open("$MARK", O_WRONLY | O_CREAT | O_TRUNC, 0644));
}
EOF
cc -shared -fPIC -o "$DIR/libmark.so" "$DIR/mark.c" || { echo "FAIL: cannot build the mark library"; exit 1; }
chmod 755 "$DIR/libmark.so"

member MURMEL_PCAP_LIBRARY="$DIR/libmark.so" \
  "$DIR/granted/murmel-capture" --list >"$DIR/list.out" 2>"$DIR/list.err"
status=$?
[ "$status" -eq 0 ] || fail "the granted helper's --list ended with $status: $(cat "$DIR/list.err")"
grep -q "^lo	" "$DIR/list.out" || fail "the granted helper listed no lo"
[ ! -e "$MARK" ] || fail "the granted helper loaded the library MURMEL_PCAP_LIBRARY names"
rm -f "$MARK"

member LD_PRELOAD="$DIR/libmark.so" "$DIR/granted/murmel-capture" --list >/dev/null 2>&1
[ ! -e "$MARK" ] || fail "the granted helper loaded the library LD_PRELOAD names"
rm -f "$MARK"

# The control: the same user, the same environment, a copy without the grant loads the library.
member MURMEL_PCAP_LIBRARY="$DIR/libmark.so" "$DIR/plain/murmel-capture" --list >/dev/null 2>&1
[ -e "$MARK" ] || fail "the ungranted helper did not load the library: the check above proves nothing"

# ---- a live capture by a member, in a network namespace of the test's own ---------------------
# The case as a script of its own (read from the here-document, so it may hold any quote),
# run by a shell inside the namespace.
LIVE_CASE=$(cat <<'EOF'
  fail() { echo "FAIL: $*"; exit 1; }
  # The same user outside the helper's group.
  outsider() { setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --clear-groups -- \
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
  ip link set lo up || fail "lo does not come up in the namespace"
  pids=()
  trap "kill -KILL \${pids[*]} 2>/dev/null" EXIT
  # Called directly, not through the function: setpriv and env exec, so $! is the program itself.
  as_member=(setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --groups="$GROUP_NAME" --
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8)
  "${as_member[@]}" "$DIR/granted/murmel-feed" --rate 50 >/dev/null 2>&1 &
  pids+=($!)
  "${as_member[@]}" "$DIR/granted/murmel-dump" -i lo --no-system --color never >"$DIR/live.out" 2>"$DIR/live.err" &
  dump=$!
  pids+=("$dump")
  chat="^[^ ]+\([^)]+\) : .+"
  for _ in $(seq 100); do
    grep -Eq "$chat" "$DIR/live.out" && break
    kill -0 "$dump" 2>/dev/null || break
    sleep 0.1
  done
  grep -Eq "$chat" "$DIR/live.out" || { cat "$DIR/live.err"; fail "no decoded chat line within 10 s"; }
  grep -q "^locked on port [0-9]" "$DIR/live.err" || fail "no lock-on reported"

  # The helper that murmel-dump started: the member, and no capability left.
  helper=$(pgrep -P "$dump" -x murmel-capture)
  [ -n "$helper" ] || fail "murmel-dump runs no helper"
  uid=$(awk "/^Uid:/ { print \$2 }" "/proc/$helper/status")
  [ "$uid" = "$(id -u "$USER_NAME")" ] || fail "the helper runs as uid $uid"
  for set in CapPrm CapEff CapAmb; do
    value=$(awk "/^$set:/ { print \$2 }" "/proc/$helper/status")
    [ "$value" = 0000000000000000 ] || fail "the helper still holds $set $value"
  done
  [ "$(awk "/^NoNewPrivs:/ { print \$2 }" "/proc/$helper/status")" = 1 ] || fail "no_new_privs not set"
  dumpEff=$(awk "/^CapEff:/ { print \$2 }" "/proc/$dump/status")
  [ "$dumpEff" = 0000000000000000 ] || fail "murmel-dump runs with CapEff $dumpEff"

  kill -TERM "$dump"
  for _ in $(seq 50); do kill -0 "$dump" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$dump" 2>/dev/null && fail "murmel-dump still runs 5 s after SIGTERM"
  wait "$dump"
  status=$?
  [ "$status" -eq 0 ] || { cat "$DIR/live.err"; fail "the capture ended with $status"; }
  grep -q "frames received" "$DIR/live.err" || fail "no figures at the end"
  kill -0 "$helper" 2>/dev/null && fail "the helper outlived murmel-dump"
  bad=$(grep -Evc "$chat" "$DIR/live.out")
  [ "$bad" -eq 0 ] || { grep -Ev "$chat" "$DIR/live.out" | head -3; fail "$bad lines are not chat lines"; }

  # cap_net_raw is all the helper holds, and all it needs: promiscuous with the largest kernel
  # buffer, it opens the adapter and writes the stream's header (24 bytes).
  "${as_member[@]}" "$DIR/granted/murmel-capture" -i lo --promisc --buffer-size 256 \
    >"$DIR/promisc.pcap" 2>"$DIR/promisc.err" &
  capture=$!
  pids+=("$capture")
  for _ in $(seq 100); do
    [ "$(stat -c %s "$DIR/promisc.pcap")" -ge 24 ] && break
    kill -0 "$capture" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(stat -c %s "$DIR/promisc.pcap")" -ge 24 ] ||
    { cat "$DIR/promisc.err"; fail "promiscuous with 256 MiB: no stream within 10 s"; }
  kill -TERM "$capture"
  wait "$capture"
  status=$?
  [ "$status" -eq 0 ] || { cat "$DIR/promisc.err"; fail "promiscuous with 256 MiB: exit $status"; }

  # Outside the group the helper cannot be run; murmel-dump says so and ends with 1.
  outsider "$DIR/granted/murmel-dump" -i lo >/dev/null 2>"$DIR/outsider.err"
  status=$?
  [ "$status" -eq 1 ] || fail "outside the group: exit status $status"
  grep -q "murmel-capture" "$DIR/outsider.err" || { cat "$DIR/outsider.err"; fail "outside the group: no word of the helper"; }
  exit 0
EOF
)
export DIR USER_NAME GROUP_NAME
unshare -n bash -uo pipefail -c "$LIVE_CASE" || failed=$((failed + 1))

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
