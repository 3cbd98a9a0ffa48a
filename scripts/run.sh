#!/usr/bin/env bash
# Installs what is missing, builds the front end and the app, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund && npm run build)
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec ./build/release/velmora
