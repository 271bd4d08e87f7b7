#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: built by cpack from the build folder into a
# scratch folder and read by lintian, which must report no error and no warning (overrides the
# package ships are lintian's "O:" lines and count as neither), and no note of missing hardening
# for the helper and the command-line programs. The manual pages must be the programs' own: each
# option a program's --help names is in its page.
#
#   check-lintian.sh BUILD_DIR [HARDENED: yes (default) or no]
#
# Skipped (77) without cpack, dpkg-deb or lintian.
set -uo pipefail
BUILD=$1
SKIP=77
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit $SKIP; }
done
# shellcheck source=deb.sh
. "$(dirname "$0")/deb.sh"
WORK=$(mktemp -d /tmp/murmel-lintian.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

build_deb "$BUILD" "$WORK"

# Every tag with its explanation, so a failure says what lintian means.
lintian --info --display-level ">=warning" --show-overrides "$DEB" >"$WORK/lintian.out" 2>"$WORK/lintian.err"
status=$?
cat "$WORK/lintian.out"
grep -v "running with root privileges is not recommended" "$WORK/lintian.err"
grep -q '^[EW]: ' "$WORK/lintian.out" && fail "lintian reports errors or warnings"
# 0: clean; 2: it found tags (already failed above). Anything else: lintian itself failed.
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "lintian ended with status $status"

# The programs this project hardens are built with Debian's hardening flags (bind-now,
# fortified functions, stack protector): lintian notes nothing about them, at any level.
# A sanitizer build (second argument "no") is built without them.
if [ "${2:-yes}" = yes ]; then
  lintian --display-level ">=info" "$DEB" >"$WORK/lintian-info.out" 2>/dev/null
  hardened='usr/(libexec/murmel/murmel-capture|bin/murmel-(dump|gen|feed|view))'
  if grep -E "hardening-[a-z-]+ \[$hardened\]" "$WORK/lintian-info.out"; then
    fail "lintian finds the hardening above missing"
  fi
fi

# The pages say what the programs say: every option of --help appears in the page, which is of
# the program's version.
dpkg-deb -x "$DEB" "$WORK/root"
for program in murmel-view murmel-dump murmel-feed murmel-gen murmel-capture; do
  section=1
  [ "$program" = murmel-capture ] && section=8 # written by hand: checked against --help too
  page=$WORK/root/usr/share/man/man$section/$program.$section.gz
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\f[(][A-Z][A-Z]//g; s/\\[,\/]//g' >"$WORK/page"
  "$BUILD/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u >"$WORK/options"
  [ -s "$WORK/options" ] || fail "$program --help names no option"
  while read -r option; do
    grep -q -- "$option" "$WORK/page" || fail "the page of $program lacks $option"
  done <"$WORK/options"
  version=$("$BUILD/bin/$program" --version)
  grep -q "^\.TH .*\"$version\"" "$WORK/page" || fail "the page of $program is not of '$version'"
done

[ "$failed" -eq 0 ] && echo "PASS"
[ "$failed" -eq 0 ]
