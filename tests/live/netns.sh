# shellcheck shell=bash
# Sourced by the live tests: a network namespace of the test's own, deleted on every way out.
#
#   netns_create            creates murmel-test-XXXXXX with lo up; its name in $NS; exits 77
#                           (skipped) when not root or when namespaces cannot be made
#   "${IN_NS[@]}" CMD...    runs CMD inside it (a command, not a function: started with & its
#                           process id is CMD's own, so signals reach it)
#   netns_on_exit CMD       one more command for the exit trap (run before the namespace goes,
#                           after the background jobs still running are killed)
#   wait_exit PID SECONDS   waits that long for PID to end; its status in $status (124: running)
#   wait_grep FILE RE SEC   waits that long for a line matching RE in FILE; false when none came
#   wait_packet_socket NAME SEC  waits for a process NAME holding a packet socket in the namespace
#                                that takes frames (bound to every protocol)
#   wait_until SEC CMD...   waits that long for CMD to succeed; false when it never did
#   lo_bytes                the bytes the namespace's lo has carried so far (the kernel's count)
NS=
_netns_exit=()
_netns_cleanup() {
  local cmd pid
  # Only this shell's own jobs that still run: a process id that has ended is never reused here.
  for pid in $(jobs -p); do kill -KILL "$pid" 2>/dev/null; done
  for cmd in "${_netns_exit[@]}"; do eval "$cmd" 2>/dev/null || true; done
  if [ -n "$NS" ]; then ip netns delete "$NS" 2>/dev/null || true; fi
}
trap _netns_cleanup EXIT
trap 'exit 143' TERM INT HUP

netns_on_exit() { _netns_exit=("$1" "${_netns_exit[@]}"); }

netns_create() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a network namespace needs root"
    exit 77
  fi
  local name
  name=murmel-test-$(od -An -N4 -tx4 /dev/urandom | tr -d " ")
  if ! ip netns add "$name" 2>/dev/null; then
    echo "skipped: cannot create a network namespace"
    exit 77
  fi
  NS=$name
  IN_NS=(ip netns exec "$NS")
  "${IN_NS[@]}" ip link set lo up
}

wait_exit() {
  local pid=$1 limit=$2 t
  for ((t = 0; t < limit * 50; t++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      return 0
    fi
    sleep 0.02
  done
  # shellcheck disable=SC2034 # read by the scripts that source this one
  status=124
}

wait_grep() {
  local file=$1 pattern=$2 limit=$3 t
  for ((t = 0; t < limit * 50; t++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}

wait_until() {
  local limit=$1 t
  shift
  for ((t = 0; t < limit * 50; t++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

lo_bytes() { "${IN_NS[@]}" cat /sys/class/net/lo/statistics/rx_bytes; }

wait_packet_socket() {
  local name=$1 limit=$2 t
  for ((t = 0; t < limit * 50; t++)); do
    # Bound to every protocol ("*:lo"): libpcap binds its socket to none ("[0]:lo") until its
    # ring is ready, and frames sent before that reach only the other captures.
    "${IN_NS[@]}" ss -0 -p -n 2>/dev/null | grep -Eq "\*:[^ ]+ .*\"$name\"" && return 0
    sleep 0.02
  done
  return 1
}
