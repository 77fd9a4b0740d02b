#!/usr/bin/env bash
# Installs what the program needs and is missing (not the test tools), builds
# the release program (build/release, never a test build) and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" start
"$here/scripts/build.sh" release
app="${VELLORAN_BUILD_DIR:-$here/build}/release/src/app/velloran"
if [[ ! -x "$app" ]]; then
  echo "The Velloran window is not built yet." >&2
  exit 1
fi
exec "$app"
