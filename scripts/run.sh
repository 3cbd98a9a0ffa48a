#!/usr/bin/env bash
# Installs what is missing, builds the front end and the app, and starts it.
# A start with the page's sources and lock file unchanged since the last one reuses
# ui/node_modules and ui/dist, so it only checks and opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "run: $*" >&2; }

# One hash over the given files' names and bytes.
hash_files() {
  LC_ALL=C sort | while IFS= read -r f; do printf '%s\n' "$f"; sha256sum <"$f"; done | sha256sum | cut -d' ' -f1
}

page_sources() {
  find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -path ui/coverage -prune \
    -o -type f -print
}

build_page() {
  local modules_stamp=ui/node_modules/.velmora-lock-hash dist_stamp=ui/node_modules/.velmora-dist-hash
  local lock sources
  lock=$(printf '%s\n' ui/package.json ui/package-lock.json | hash_files)
  if [ "$(cat "$modules_stamp" 2>/dev/null)" = "$lock" ]; then
    step "page packages unchanged: reusing ui/node_modules"
  else
    step "installing the page's packages (npm ci; the first time takes a while)"
    (cd ui && npm ci --no-audit --no-fund)
    echo "$lock" >"$modules_stamp"
  fi
  sources=$(page_sources | hash_files)
  if [ -f ui/dist/index.html ] && [ "$(cat "$dist_stamp" 2>/dev/null)" = "$sources" ]; then
    step "page sources unchanged: reusing ui/dist"
  else
    step "building the page (ui/dist)"
    (cd ui && npm run build)
    echo "$sources" >"$dist_stamp"
  fi
}

step "checking the system packages"
bash scripts/deps.sh
if [ -f ui/package.json ]; then build_page; fi
if [ ! -f build/release/build.ninja ]; then
  step "configuring the release build"
  cmake --preset release
fi
step "building the app (only what changed; benchmarks are built on demand)"
cmake --build --preset release --target velmora -j "$(nproc)"
step "opening the window"
exec ./build/release/velmora
