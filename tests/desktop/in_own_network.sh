#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so a window
# a test opens can reach nothing but fakes on 127.0.0.1. Exits 77 (skipped) where no
# namespace can be made. usage: in_own_network.sh <command> [args...]
set -euo pipefail
# Root may make a namespace directly; elsewhere a user namespace maps us to root in it.
for flags in -n -rn; do
  if unshare "$flags" true 2>/dev/null; then
    exec unshare "$flags" bash -c 'ip link set lo up && exec "$@"' in_own_network "$@"
  fi
done
echo "in_own_network: no network namespace can be made here" >&2
exit 77
