#!/usr/bin/env bash
# Runs the main road in a network namespace of its own (loopback only) with a session
# bus; the test starts its own virtual display. usage: run_main_road.sh <velmora> <fixtures> [shots]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/in_own_network.sh" dbus-run-session -- python3 "$here/main_road.py" "$@"
