# shellcheck shell=bash
# The plain user a test of this folder makes for itself, and the granted helper's setup;
# sourced by those tests.

# make_test_user NAME: creates NAME with a group of the same name, no home and no shell.
make_test_user() {
  useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --user-group "$1"
}

# remove_test_user NAME: ends whatever still runs as NAME (a failed case may leave a process
# behind, which would keep userdel from removing the user), then removes the user and its group.
remove_test_user() {
  local p
  for p in $(ps -o pid= -u "$1" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  for _ in $(seq 20); do [ -z "$(ps -o pid= -u "$1" 2>/dev/null)" ] && break; sleep 0.1; done
  userdel "$1" 2>/dev/null
  groupdel "$1" 2>/dev/null
}

# The setup of the cases that run a granted copy of the helper as a plain member of its group.
# start_granted_case USER_PREFIX DIR_PREFIX: makes the user USER_NAME (USER_PREFIX and this
# shell's pid) and the helper's group GROUP_NAME, the folder DIR (from /tmp/DIR_PREFIX.XXXXXX,
# open to all, with DIR/granted for the copies and DIR/marks, which only the user may write),
# and failed with fail(); all of it is removed on exit.
start_granted_case() {
  USER_NAME=$1$$
  GROUP_NAME=murmelcap$$
  DIR=$(mktemp -d "/tmp/$2.XXXXXX")
  trap end_granted_case EXIT
  failed=0
  make_test_user "$USER_NAME" || { echo "FAIL: cannot create the test user"; exit 1; }
  groupadd "$GROUP_NAME" || { echo "FAIL: cannot create the helper's group"; exit 1; }
  chmod 755 "$DIR"
  mkdir -m 755 "$DIR/granted"
  mkdir -m 700 "$DIR/marks"
  chown "$USER_NAME:" "$DIR/marks"
}

end_granted_case() {
  remove_test_user "$USER_NAME"
  groupdel "$GROUP_NAME" 2>/dev/null
  rm -rf "$DIR"
}

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# grant_helper FILE: FILE as the package installs the helper: root and the helper's group, 0750,
# then the capture right (last: a chown clears a file's capabilities). Skips (77) where the file
# system keeps no file capabilities.
grant_helper() {
  chown "root:$GROUP_NAME" "$1"
  chmod 0750 "$1"
  if ! setcap cap_net_raw+ep "$1" 2>"$DIR/setcap.err"; then
    echo "SKIP: this file system keeps no file capabilities: $(cat "$DIR/setcap.err")"
    exit 77
  fi
}
