# shellcheck shell=bash
# The plain user a test of this folder makes for itself; sourced by those tests.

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
