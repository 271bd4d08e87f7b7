#!/usr/bin/env bash
# run.sh's grant step (scripts/grant-capture.sh) on a copy of the build's programs: afterwards
# getcap shows the helper with cap_net_raw=ep, and only the helper, also where an
# older run.sh had granted the viewer and murmel-dump; a folder without the helper, or with a
# link in its place, gets no grant at all.
#
#   GrantCapture.sh SOURCE_DIR BIN_DIR
#
# Needs root (setcap); skipped (77) otherwise or where files keep no capabilities.
set -uo pipefail
SOURCE=$1 BIN=$2
GRANT=$SOURCE/scripts/grant-capture.sh
SKIP=77
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for setcap"; exit $SKIP; }
command -v setcap >/dev/null && command -v getcap >/dev/null || { echo "SKIP: setcap or getcap missing"; exit $SKIP; }
DIR=$(mktemp -d /tmp/murmel-grant.XXXXXX)
trap 'rm -rf "$DIR"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

mkdir "$DIR/bin"
for program in murmel-view murmel-dump murmel-feed murmel-gen murmel-capture; do
  [ -f "$BIN/$program" ] && cp "$BIN/$program" "$DIR/bin/"
done
[ -f "$DIR/bin/murmel-capture" ] || { echo "FAIL: no helper in $BIN"; exit 1; }
# The state an older run.sh left: the right on the viewer and murmel-dump.
for program in murmel-view murmel-dump; do
  [ -f "$DIR/bin/$program" ] || continue
  setcap cap_net_raw,cap_net_admin+eip "$DIR/bin/$program" 2>/dev/null ||
    { echo "SKIP: this file system keeps no file capabilities"; exit $SKIP; }
done

expected="$DIR/bin/murmel-capture cap_net_raw=ep"
for run in first second; do # a second run changes nothing
  "$GRANT" "$DIR/bin" >"$DIR/grant.out" 2>&1 || { cat "$DIR/grant.out"; fail "$run run: exit status $?"; }
  granted=$(getcap -r "$DIR/bin")
  [ "$granted" = "$expected" ] || fail "$run run: getcap shows '$granted', not '$expected'"
done

# No helper, or a link where it should be: refused, and nothing is granted.
mkdir "$DIR/empty" "$DIR/linked"
"$GRANT" "$DIR/empty" >/dev/null 2>&1 && fail "a folder without the helper: exit status 0"
cp "$BIN/murmel-dump" "$DIR/linked/target"
ln -s target "$DIR/linked/murmel-capture"
"$GRANT" "$DIR/linked" >/dev/null 2>"$DIR/linked.err" && fail "a link as the helper: exit status 0"
grep -q "not the built helper" "$DIR/linked.err" || fail "a link as the helper: no reason given"
[ -z "$(getcap -r "$DIR/linked")" ] || fail "a link as the helper: $(getcap -r "$DIR/linked")"
"$GRANT" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no argument: not a usage error"

# run.sh grants through this script and in no other way.
grep -q '^\(el\)\?if ! "${SUDO\[@\]}" ./scripts/grant-capture.sh build/bin; then$' "$SOURCE/run.sh" ||
  fail "run.sh does not call scripts/grant-capture.sh build/bin"
! grep -v "^[[:space:]]*#" "$SOURCE/run.sh" | grep -n "setcap" || fail "run.sh calls setcap itself"

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
