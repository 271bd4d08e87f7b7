#!/bin/sh
# Grants the capture right (cap_net_raw) to BIN_DIR/murmel-capture and to nothing
# else: a grant that an older run.sh left on the viewer or murmel-dump in BIN_DIR is taken away.
# Run as root (run.sh calls it through sudo).
#
#   scripts/grant-capture.sh BIN_DIR
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 BIN_DIR" >&2
    exit 2
fi
HELPER=$1/murmel-capture
# setcap follows no link here: the right goes to the helper file itself or nowhere.
if [ -L "$HELPER" ] || [ ! -f "$HELPER" ]; then
    echo "grant-capture: $HELPER is not the built helper (a regular file); build first" >&2
    exit 1
fi
for program in "$1/murmel-view" "$1/murmel-dump"; do
    if [ -f "$program" ] && [ ! -L "$program" ] && [ -n "$(getcap "$program")" ]; then
        setcap -r "$program"
    fi
done
setcap cap_net_raw+ep "$HELPER"
