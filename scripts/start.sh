#!/usr/bin/env bash
# Installs what is missing, builds and starts Velloran.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=OFF
app="${VELLORAN_BUILD_DIR:-$here/build}/src/app/velloran"
if [[ ! -x "$app" ]]; then
  echo "The Velloran window is not built yet." >&2
  exit 1
fi
exec "$app"
