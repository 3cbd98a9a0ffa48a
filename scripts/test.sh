#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# The real page is embedded by the C++ build and driven by the real-window test.
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund && npm run build)
fi
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"
# The optimised build of the app warns differently; keep it building.
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target velmora

if [ -f ui/package.json ]; then
  (cd ui && npm test)
fi
