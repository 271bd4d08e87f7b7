#!/usr/bin/env bash
# libpcap's other capture sources (bus monitors, netfilter queues, USB and Bluetooth monitors)
# as a plain user meets them through a granted helper, with the variables that make the bus
# library start a program: DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS naming a script
# (unixexec:) that leaves a mark, DISPLAY set, a PATH of the user's choosing.
#
#   - the control: a program of the user's own on libpcap, in the same environment, opens
#     dbus-session and dbus-system and so runs the script (else this test would prove nothing);
#   - through the granted helper every source name is refused as "not a network adapter of this
#     computer", the script never runs and nothing of the user's is left running;
#   - the helper's list, in the same environment, names only network interfaces and "any".
#
#   PseudoDevices.sh BIN_DIR
#
# Needs root (a user, a group, setcap); skipped (77) otherwise or where files keep no capabilities.
set -uo pipefail
BIN=$1
SKIP=77
skip() { echo "SKIP: $*"; exit $SKIP; }
[ "$(id -u)" -eq 0 ] || skip "needs root to create a user and grant capabilities"
for tool in setcap getcap useradd userdel groupadd groupdel setpriv cc timeout; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -f /usr/include/pcap/pcap.h ] || skip "no libpcap header for the control program"

# shellcheck source=test-user.sh
. "$(dirname "$0")/test-user.sh"

start_granted_case murmelsrc murmel-sources
mkdir -m 755 "$DIR/bin"
cp "$BIN/murmel-capture" "$DIR/granted/"
grant_helper "$DIR/granted/murmel-capture"

# The program a bus address names, and one under the name of the bus launcher on the user's PATH.
MARK=$DIR/marks/started
cat >"$DIR/bin/bus.sh" <<EOF
#!/bin/sh
echo "\$0 \$*" >> "$MARK"
EOF
cp "$DIR/bin/bus.sh" "$DIR/bin/dbus-launch"
chmod 755 "$DIR/bin/bus.sh" "$DIR/bin/dbus-launch"

# A member of the helper's group, in the environment an attacker would give it.
member() {
  setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --groups="$GROUP_NAME" -- \
    env -i PATH="$DIR/bin:/usr/bin:/bin" LANG=C.UTF-8 DISPLAY=:0 \
    DBUS_SESSION_BUS_ADDRESS="unixexec:path=$DIR/bin/bus.sh" \
    DBUS_SYSTEM_BUS_ADDRESS="unixexec:path=$DIR/bin/bus.sh" "$@"
}
# Waits up to 5 s for the last process of the user to end; false when one is still there.
nothing_left() {
  for _ in $(seq 50); do
    [ -z "$(ps -o pid= -u "$USER_NAME" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# ---- the control: libpcap itself, without the helper, runs the script ------------------------
cat >"$DIR/open.c" <<'EOF'
#include <pcap/pcap.h>
#include <stdio.h>
/* open NAME: activates NAME as libpcap would for a capture; "open" alone: every source's name. */
int main(int argc, char** argv) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    if (argc < 2) {
        pcap_if_t* all = NULL;
        if (pcap_findalldevs(&all, errbuf) != 0)
            return 1;
        for (pcap_if_t* d = all; d != NULL; d = d->next)
            printf("%s\n", d->name);
        pcap_freealldevs(all);
        return 0;
    }
    pcap_t* p = pcap_create(argv[1], errbuf);
    if (p == NULL)
        return 1;
    const int status = pcap_activate(p);
    pcap_close(p);
    return status < 0 ? 1 : 0;
}
EOF
cc -o "$DIR/bin/open" "$DIR/open.c" -lpcap || { echo "FAIL: cannot build the control program"; exit 1; }
chmod 755 "$DIR/bin/open"
for source in dbus-session dbus-system; do
  rm -f "$MARK"
  member timeout 20 "$DIR/bin/open" "$source" >/dev/null 2>&1
  [ -e "$MARK" ] || skip "libpcap here opens no $source bus in this environment: nothing to prove"
done
rm -f "$MARK"
nothing_left || fail "the control left a process of the user running"

# ---- every source name through the granted helper ---------------------------------------------
# The names this machine's libpcap offers that are no network interface, and the families it may
# offer elsewhere.
names=$("$DIR/bin/open")
sources="dbus-system dbus-session nflog nflog:5 nfqueue nfqueue:3 bluetooth-monitor bluetooth0
  usbmon usbmon0 usbmon1 rdma0"
for name in $names; do
  [ "$name" = any ] || [ -e "/sys/class/net/$name" ] || sources="$sources $name"
done
tried=0
# shellcheck disable=SC2086 # the names split at their blanks
for name in $(printf '%s\n' $sources | sort -u); do
  tried=$((tried + 1))
  member timeout 20 "$DIR/granted/murmel-capture" -i "$name" >"$DIR/out" 2>"$DIR/err" </dev/null
  status=$?
  case $status in
    1 | 2) ;;
    124) fail "$name: still running after 20 s" ;;
    *) fail "$name: exit status $status" ;;
  esac
  first=$(head -1 "$DIR/err")
  [ "$first" = "murmel-capture: $name: not a network adapter of this computer" ] ||
    fail "$name: said '$first'"
  [ ! -s "$DIR/out" ] || fail "$name: wrote a stream"
  if [ -e "$MARK" ]; then
    fail "$name: the helper ran $(cat "$MARK")"
    rm -f "$MARK"
  fi
  nothing_left || fail "$name: a process of the user is still running"
done
[ "$tried" -ge 12 ] || fail "only $tried names tried"

# ---- the list in the same environment ---------------------------------------------------------
member "$DIR/granted/murmel-capture" --list >"$DIR/list.out" 2>"$DIR/list.err"
status=$?
[ "$status" -eq 0 ] || fail "--list ended with $status: $(cat "$DIR/list.err")"
grep -q "^any	" "$DIR/list.out" || fail "--list names no any"
while IFS="	" read -r name _; do
  [ "$name" = any ] || [ -e "/sys/class/net/$name" ] || fail "--list names $name, no network interface"
done <"$DIR/list.out"
grep -q "^murmel-capture: other sources left out: [0-9][0-9]*$" "$DIR/list.err" ||
  fail "--list did not count what it left out: $(cat "$DIR/list.err")"
[ ! -e "$MARK" ] || fail "--list ran $(cat "$MARK")"

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
