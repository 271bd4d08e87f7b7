#!/usr/bin/env bash
# The Debian package: built by cpack from the build folder into a scratch folder, its listing
# and fields read, its maintainer scripts run against recording stand-ins for the system's tools
# (what they change, in which order), and, as root where dpkg is there and the machine has no
# murmel-view of its own, installed, checked and purged again.
#
#   check-deb.sh BUILD_DIR
#
# Skipped (77) without cpack or dpkg-deb. Leaves the machine as it found it.
set -uo pipefail
BUILD=$1
SKIP=77
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "SKIP: cpack or dpkg-deb missing"; exit $SKIP; }
# shellcheck source=deb.sh
. "$(dirname "$0")/deb.sh"

HELPER=usr/libexec/murmel/murmel-capture
GROUP=murmel-capture
WORK=$(mktemp -d /tmp/murmel-deb.XXXXXX)
INSTALLED=0
cleanup() {
  if [ "$INSTALLED" -eq 1 ]; then dpkg --purge murmel-view >/dev/null 2>&1; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

build_deb "$BUILD" "$WORK"

# ---- the listing: programs in usr/bin, the helper in usr/libexec/murmel, their pages and docs --
dpkg-deb -c "$DEB" >"$WORK/listing" || { echo "FAIL: dpkg-deb cannot list the package"; exit 1; }
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$WORK/listing" | sort >"$WORK/files"
cat >"$WORK/expected" <<EOF
$HELPER
usr/bin/murmel-dump
usr/bin/murmel-feed
usr/bin/murmel-gen
usr/bin/murmel-view
usr/share/applications/murmel-view.desktop
usr/share/doc/murmel-view/changelog.Debian.gz
usr/share/doc/murmel-view/copyright
usr/share/icons/hicolor/scalable/apps/murmel-view.svg
usr/share/lintian/overrides/murmel-view
usr/share/man/man1/murmel-dump.1.gz
usr/share/man/man1/murmel-feed.1.gz
usr/share/man/man1/murmel-gen.1.gz
usr/share/man/man1/murmel-view.1.gz
usr/share/man/man8/murmel-capture.8.gz
EOF
sort -o "$WORK/expected" "$WORK/expected"
diff -u "$WORK/expected" "$WORK/files" >"$WORK/files.diff" || { cat "$WORK/files.diff"; fail "the package holds other files than these"; }
awk '$2 != "root/root" { print }' "$WORK/listing" | grep -q . && fail "an entry not owned by root/root"
grep -q " \./$HELPER\$" "$WORK/listing" || fail "no $HELPER"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = murmel-view ] || fail "Package: $(field Package)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for needed in libpcap0.8 libcap2-bin libqt6widgets6 qt6-translations-l10n; do
  case ", $depends," in
    *", $needed"[,\ ]*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done

# ---- the maintainer scripts, run against stand-ins that record each call ----------------------
dpkg-deb -e "$DEB" "$WORK/control" || { echo "FAIL: dpkg-deb cannot extract the control files"; exit 1; }
for script in postinst postrm; do
  [ -x "$WORK/control/$script" ] || fail "no executable $script"
  head -1 "$WORK/control/$script" | grep -qx '#!/bin/sh' || fail "$script is not a /bin/sh script"
  sh -n "$WORK/control/$script" || fail "$script does not parse"
done
SHELL_FOR_SCRIPTS=$(command -v dash || command -v sh) # POSIX sh, as Debian's /bin/sh

# A folder of stand-ins: each appends its name and arguments to calls. GROUP_EXISTS, OVERRIDE
# and SETCAP_FAILS choose their answers.
STUBS=$WORK/stubs
mkdir -p "$STUBS"
for tool in addgroup groupadd delgroup groupdel chown chmod setcap; do
  printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n' "$tool" >"$STUBS/$tool"
done
printf '#!/bin/sh\necho "setcap $*" >>"$CALLS"\n[ -z "$SETCAP_FAILS" ]\n' >"$STUBS/setcap"
printf '#!/bin/sh\n[ -n "$GROUP_EXISTS" ] && echo "%s:x:999:"\n' "$GROUP" >"$STUBS/getent"
printf '#!/bin/sh\n[ -n "$OVERRIDE" ] && echo "root root 0700 $3"\n' >"$STUBS/dpkg-statoverride"
chmod 755 "$STUBS"/*

run_script() { # name, expected status, GROUP_EXISTS, OVERRIDE, SETCAP_FAILS, args...
  local name=$1 expected=$2
  : >"$WORK/calls"
  env -i PATH="$STUBS" CALLS="$WORK/calls" GROUP_EXISTS="$3" OVERRIDE="$4" SETCAP_FAILS="$5" \
    "$SHELL_FOR_SCRIPTS" "$WORK/control/$name" "${@:6}" 2>"$WORK/script.err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$name ${*:6}: exit status $status"
}
expect_calls() { # case, expected calls (one per line)
  printf '%s\n' "$2" | sed '/^$/d' >"$WORK/calls.expected"
  diff -u "$WORK/calls.expected" "$WORK/calls" >"$WORK/calls.diff" || { cat "$WORK/calls.diff"; fail "$1"; }
}

run_script postinst 0 "" "" "" configure
expect_calls "postinst configure, no group yet" "addgroup --quiet --system $GROUP
chown root:$GROUP /$HELPER
chmod 0750 /$HELPER
setcap cap_net_raw+ep /$HELPER"

run_script postinst 0 yes "" "" configure 0.1
expect_calls "postinst configure, an upgrade with the group there" "chown root:$GROUP /$HELPER
chmod 0750 /$HELPER
setcap cap_net_raw+ep /$HELPER"

run_script postinst 0 yes yes "" configure
expect_calls "postinst configure, the administrator's own owner and mode" \
  "setcap cap_net_raw+ep /$HELPER"

run_script postinst 0 yes "" yes configure
grep -q "could not grant the capture right" "$WORK/script.err" || fail "a failed setcap is not said"

rm "$STUBS/setcap"
run_script postinst 0 yes "" "" configure
grep -q "setcap is missing" "$WORK/script.err" || fail "a missing setcap is not said"
printf '#!/bin/sh\necho "setcap $*" >>"$CALLS"\n' >"$STUBS/setcap"
chmod 755 "$STUBS/setcap"

run_script postinst 0 "" "" "" abort-upgrade 0.1
expect_calls "postinst abort-upgrade changes nothing" ""
run_script postinst 1 "" "" "" bogus

run_script postrm 0 yes "" "" remove
expect_calls "postrm remove keeps the group" ""
run_script postrm 0 yes "" "" purge
expect_calls "postrm purge removes the group" "delgroup --quiet --system $GROUP"
run_script postrm 0 "" "" "" purge
expect_calls "postrm purge without the group" ""
run_script postrm 0 yes "" "" upgrade 0.2
expect_calls "postrm upgrade keeps the group" ""

# ---- installed for real, then purged --------------------------------------------------------
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v getcap >/dev/null; then
  echo "install skipped: needs root, dpkg and getcap"
elif dpkg-query -W -f='${Status}' murmel-view 2>/dev/null | grep -q "installed"; then
  echo "install skipped: this machine has a murmel-view package of its own"
elif getent group "$GROUP" >/dev/null; then
  echo "install skipped: the group $GROUP exists already"
# One install at a time on this machine (other build folders run this test too): a lock on the
# dpkg database folder, which leaves no file behind.
elif ! exec 9</var/lib/dpkg || ! flock -w 120 9; then
  fail "another run of this test holds the install for over 120 s"
else
  INSTALLED=1
  if ! dpkg -i "$DEB" >"$WORK/dpkg.log" 2>&1; then
    cat "$WORK/dpkg.log"
    fail "dpkg -i failed"
  else
    getent group "$GROUP" >/dev/null || fail "installed: no group $GROUP"
    [ "$(stat -c '%U:%G %a' "/$HELPER")" = "root:$GROUP 750" ] ||
      fail "installed helper: $(stat -c '%U:%G %a' "/$HELPER"), not root:$GROUP 750"
    case $(getcap "/$HELPER") in
      *cap_net_raw=ep*) ;;
      *)
        grep -q "could not grant" "$WORK/dpkg.log" &&
          echo "note: this file system keeps no file capabilities" ||
          fail "installed helper: '$(getcap "/$HELPER")'"
        ;;
    esac
    for program in /usr/bin/murmel-view /usr/bin/murmel-dump; do
      [ -z "$(getcap "$program")" ] || fail "$program carries a capability"
    done
    # The installed murmel-dump finds the installed helper (../libexec/murmel), which answers.
    /usr/bin/murmel-dump -i murmelnone0 >/dev/null 2>"$WORK/dump.err"
    grep -q "^murmel-dump: murmelnone0: .*not a network adapter of this computer" "$WORK/dump.err" ||
      { cat "$WORK/dump.err"; fail "the installed murmel-dump did not reach the helper"; }
    dpkg -r murmel-view >>"$WORK/dpkg.log" 2>&1 || fail "dpkg -r failed"
    [ ! -e "/$HELPER" ] || fail "removed: the helper is still there"
    getent group "$GROUP" >/dev/null || fail "removed: the group went before the purge"
  fi
  dpkg --purge murmel-view >>"$WORK/dpkg.log" 2>&1 || fail "dpkg --purge failed"
  INSTALLED=0
  ! getent group "$GROUP" >/dev/null || fail "purged: the group $GROUP is still there"
  ! dpkg-query -W -f='${Status}' murmel-view 2>/dev/null | grep -q "installed" || fail "purged: still installed"
  [ ! -e /usr/libexec/murmel ] || fail "purged: /usr/libexec/murmel is left"
fi

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
