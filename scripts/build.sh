#!/usr/bin/env bash
# Configures and builds Velloran into build/ (or $VELLORAN_BUILD_DIR).
# Extra arguments are passed to cmake at configure time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLORAN_BUILD_DIR:-$here/build}
if [[ -f "$here/ui/package.json" ]]; then
  (cd "$here/ui" && npm run build --silent)
fi
cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
