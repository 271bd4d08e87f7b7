#!/usr/bin/env bash
# Applies each small wrong change listed in scripts/mutations.txt, one at a time, to a copy of the
# tree, builds the copy and runs the tests of the change's area; reports which changes the tests
# let through ("survives"). Not part of CI: a tool for anyone changing a rule, to see that a test
# fails when the rule is broken. Exit status 1 when a change survived, 2 for bad usage.
#
#   scripts/mutate.sh                      # every change of the list
#   scripts/mutate.sh report-cap ini-equal-times
#   scripts/mutate.sh --list               # the names, and whether each still applies
#
# The copy (the tracked files as they are in the working tree, uncommitted edits too) and its
# build live in build-mutate/ (MURMEL_MUTATE_DIR) and are reused: the first run builds everything,
# later ones only what a change touches. A block with "sanitize:" builds in a second folder with
# those sanitizers (a read past the end shows only there). Tests with the labels in
# MURMEL_MUTATE_EXCLUDE (default: live, realnet, privileged, install) are left out; run as root
# with MURMEL_MUTATE_EXCLUDE=none to take them in.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LIST=${MURMEL_MUTATE_LIST:-$ROOT/scripts/mutations.txt}
DIR=${MURMEL_MUTATE_DIR:-$ROOT/build-mutate}
JOBS=${MURMEL_MUTATE_JOBS:-$(nproc)}
EXCLUDE=${MURMEL_MUTATE_EXCLUDE:-live|realnet|privileged|install}
TIMEOUT=${MURMEL_TEST_TIMEOUT:-300}
export QT_QPA_PLATFORM=offscreen

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

# The blocks of the list as records: name, why, file, from, to, tests, sanitize, each field
# separated by \x1f and each record ended by \x1e; from and to keep their lines joined by \n.
records() {
  python3 - "$LIST" <<'EOF'
import sys
blocks, block, last = [], {}, None
for raw in open(sys.argv[1], encoding="utf-8").read().split("\n") + [""]:
    if raw.startswith("#"):
        continue
    if not raw.strip():
        if block:
            blocks.append(block)
        block, last = {}, None
        continue
    key, sep, value = raw.partition(":")
    if not sep or key not in ("name", "why", "file", "from", "to", "tests", "sanitize"):
        sys.exit(f"mutate.sh: {sys.argv[1]}: not a field: {raw}")
    # The values stand aligned at column 8 ("from:  x"): in from and to, the spaces after that
    # column are the code's own indentation.
    value = raw[max(len(key) + 2, 7):] if key in ("from", "to") else value.strip()
    if key in ("from", "to") and key in block:
        block[key] += "\n" + value
    else:
        block[key] = value
for b in blocks:
    for key in ("name", "file", "from", "tests"):
        if key not in b:
            sys.exit(f"mutate.sh: {sys.argv[1]}: block without {key}: {b}")
    sys.stdout.write("\x1f".join(b.get(k, "") for k in
        ("name", "why", "file", "from", "to", "tests", "sanitize")) + "\x1e")
EOF
}

# Replaces FROM by TO in FILE when FROM is there exactly once; prints how often it was found.
apply_change() { # file from to
  python3 - "$@" <<'EOF'
import sys
path, old, new = sys.argv[1:4]
try:
    text = open(path, encoding="utf-8").read()
except OSError:
    print(-1)
    sys.exit(0)
count = text.count(old)
print(count)
if count == 1:
    open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}

copy_tree() {
  mkdir -p "$DIR/src"
  # Only what differs from the last copy is rewritten (dated now), so the build reuses the rest.
  git ls-files -z | python3 -c '
import os, shutil, sys
for name in sys.stdin.buffer.read().decode().split("\0"):
    if not name or not os.path.isfile(name):
        continue
    to = os.path.join(sys.argv[1], name)
    try:
        with open(name, "rb") as a, open(to, "rb") as b:
            if a.read() == b.read():
                continue
    except OSError:
        os.makedirs(os.path.dirname(to), exist_ok=True)
    shutil.copyfile(name, to)
    shutil.copymode(name, to)
' "$DIR/src"
}

build() { # folder, sanitizers (empty: none)
  local folder=$DIR/$1
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    cmake -S "$DIR/src" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURMEL_BUILD_BENCH=OFF \
      ${2:+-DMURMEL_SANITIZE="$2"} >"$DIR/configure-$1.log" 2>&1 || return 1
  fi
  cmake --build "$folder" -j"$JOBS" >"$DIR/build.log" 2>&1
}

LIST_ONLY=0
WANTED=()
for arg in "$@"; do
  case $arg in
    --list) LIST_ONLY=1 ;;
    -h | --help) usage ;;
    -*) echo "mutate.sh: unknown option $arg" >&2 && usage ;;
    *) WANTED+=("$arg") ;;
  esac
done

mapfile -d $'\x1e' -t BLOCKS < <(records)
[ "${#BLOCKS[@]}" -gt 0 ] || { echo "mutate.sh: no changes in $LIST" >&2 && exit 2; }

if [ "$LIST_ONLY" = 1 ]; then
  for block in "${BLOCKS[@]}"; do
    IFS=$'\x1f' read -r -d '' name _ file from _ < <(printf '%s\0' "$block") || true
    count=$(python3 -c 'import sys; print(open(sys.argv[1]).read().count(sys.argv[2]))' \
      "$file" "$from" 2>/dev/null || echo -1)
    case $count in
      1) state=applies ;;
      -1) state="does not apply (no such file)" ;;
      *) state="does not apply (the text found $count times)" ;;
    esac
    printf '%-32s %-12s %s\n' "$name" "$state" "$file"
  done
  exit 0
fi

export CCACHE_BASEDIR=$DIR/src CCACHE_NOHASHDIR=true
copy_tree
# The copy must build as it is, or a failed build would count as a change caught.
if ! build build ""; then
  echo "mutate.sh: the unchanged copy does not build: $DIR/build.log" >&2
  exit 1
fi
declare -A RESULT
NAMES=()
for block in "${BLOCKS[@]}"; do
  IFS=$'\x1f' read -r -d '' name why file from to tests sanitize < <(printf '%s\0' "$block") || true
  if [ "${#WANTED[@]}" -gt 0 ] && [[ " ${WANTED[*]} " != *" $name "* ]]; then
    continue
  fi
  NAMES+=("$name")
  folder=build
  [ -n "$sanitize" ] && folder=build-$(echo "$sanitize" | tr -c 'a-z\n' '-')
  echo "=== $name: $why"
  cp "$DIR/src/$file" "$DIR/original" 2>/dev/null || true
  count=$(apply_change "$DIR/src/$file" "$from" "$to")
  if [ "$count" != 1 ]; then
    [ "$count" = -1 ] && RESULT[$name]="does not apply ($file: no such file)" ||
      RESULT[$name]="does not apply ($file: the text found $count times)"
    echo "${RESULT[$name]}"
    continue
  fi
  if [ "$folder" != build ] && [ ! -f "$DIR/$folder/CMakeCache.txt" ]; then
    # Its first build, unchanged, so that a failure below is the change's.
    cp "$DIR/original" "$DIR/src/$file"
    build "$folder" "$sanitize" || { echo "mutate.sh: the copy does not build with $sanitize" >&2 && exit 1; }
    apply_change "$DIR/src/$file" "$from" "$to" >/dev/null
  fi
  if ! build "$folder" "$sanitize"; then
    RESULT[$name]="killed by the build (see $DIR/build.log)"
  else
    labels=()
    [ "$EXCLUDE" != none ] && labels=(-LE "$EXCLUDE")
    log=$DIR/$name.log
    if ctest --test-dir "$DIR/$folder" -R "$tests" "${labels[@]}" -j"$JOBS" --timeout "$TIMEOUT" \
      --output-on-failure >"$log" 2>&1; then
      if grep -q "No tests were found" "$log"; then
        RESULT[$name]="no tests match '$tests'"
      else
        RESULT[$name]="SURVIVES: $(grep -E '^[0-9]+% tests passed' "$log")"
      fi
    else
      RESULT[$name]="killed: $(sed -n '/The following tests FAILED:/,$p' "$log" | grep -c ' - ') failed ($log)"
    fi
  fi
  echo "${RESULT[$name]}"
  cp "$DIR/original" "$DIR/src/$file" # the next build takes the file back
done

echo
echo "=== mutations"
survivors=0
for name in "${NAMES[@]}"; do
  printf '%-32s %s\n' "$name" "${RESULT[$name]}"
  [[ ${RESULT[$name]} == SURVIVES* ]] && survivors=$((survivors + 1))
done
# Put the copy back as the tree is, should a run have been cut short.
copy_tree
[ "$survivors" -eq 0 ] && echo "=== none survived" || echo "=== $survivors survived"
[ "$survivors" -eq 0 ]
