#!/usr/bin/env bash
# Runs a test program in a network namespace of its own, with lo up, and deletes the namespace
# afterwards; MURMEL_TEST_NETNS names it for the program (tests that make or delete adapters run
# only where it is set). Exit status 77 (skipped) when not root or without namespaces.
#
#   in-netns.sh PROGRAM [ARGS...]
set -uo pipefail
. "$(dirname "$0")/netns.sh"
netns_create
MURMEL_TEST_NETNS=$NS "${IN_NS[@]}" "$@"
