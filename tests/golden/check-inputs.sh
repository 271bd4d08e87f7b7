#!/usr/bin/env bash
# The committed input captures are what murmel-gen makes of their scripts today.
set -euo pipefail
GEN=$1
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$HERE/regenerate.sh" "$GEN" "$WORK"
status=0
for made in "$WORK"/*; do
  name=$(basename "$made")
  cmp "$made" "$HERE/input/$name" || { echo "input/$name differs from what its script makes"; status=1; }
done
exit $status
