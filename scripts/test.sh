#!/usr/bin/env bash
# Installs what is missing (what the program needs and the test tools), builds
# everything and runs every test: the C++ tests (under a private D-Bus session
# with gnome-keyring and an Xvfb display), the page tests, and the bounded fuzz
# runs. The test build lives in build/test, the core-only build in build/core
# (VELLORAN_BUILD_DIR replaces build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test
"$here/scripts/build.sh" test
build=${VELLORAN_BUILD_DIR:-$here/build}

status=0
# The layers: includes run only down, and the core builds without GTK, WebKit
# or libsecret.
"$here/scripts/check-layers.sh" || status=1
"$here/scripts/build.sh" core >/dev/null || {
  echo "The core does not build without the desktop libraries." >&2
  status=1
}
"$here/scripts/with-services.sh" ctest --test-dir "$build/test" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" || status=1

if [[ -f "$here/ui/package.json" ]]; then
  (cd "$here/ui" && npm test --silent) || status=1
fi

if [[ -x "$here/scripts/fuzz.sh" ]]; then
  "$here/scripts/fuzz.sh" || status=1
fi
exit $status
