#!/usr/bin/env bash
# Runs the main road in a network namespace of its own (loopback only) with a session
# bus; the test starts its own virtual display. usage: run_main_road.sh <velmora> <fixtures> [shots]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
inner="ip link set lo up && exec dbus-run-session -- python3 '$here/main_road.py' \"\$@\""
# Root may make a namespace directly; elsewhere a user namespace maps us to root in it.
for flags in -n -rn; do
  if unshare "$flags" true 2>/dev/null; then
    exec unshare "$flags" bash -c "$inner" main_road "$@"
  fi
done
echo "main road: no network namespace can be made here" >&2
exit 77
