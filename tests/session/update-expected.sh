#!/usr/bin/env bash
# Writes the session cases' expected lines (tests/session/expected/NAME.txt) anew from what the
# session gives today, and shows what changed. Read the diff against the rules (README.md
# beside them) before committing it: a change you did not mean is a change of behaviour.
#
#   tests/session/update-expected.sh build/bin/test-session
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 TEST-SESSION" >&2 && exit 2; }
TEST=$(realpath "$1")
cd "$(dirname "$0")"
MURMEL_SESSION_UPDATE=1 "$TEST" --gtest_filter='Cases/SessionFile.*' >/dev/null
git diff --stat -- expected
git status --short -- expected
