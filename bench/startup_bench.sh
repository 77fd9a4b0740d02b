#!/usr/bin/env bash
# Builds the test build of the program (it reports its heading paint when asked)
# with a bare WebKitGTK window beside it, and times both from process start to
# the paint of the home page's heading under Xvfb. Exits non-zero when the program takes more
# than 1.15 times as long as the bare window or a run fails.
# Usage: bench/startup_bench.sh [build-folder]   (build/bench-startup by default)
#   VELLORAN_BENCH_RUNS: measured runs of each (default 11)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELLORAN_BUILD_DIR:-$here/build}/bench-startup}

# Both windows must show the same page: the program embeds ui/dist when it is
# configured, the bare window reads it from disk.
if [[ ! -f "$here/ui/dist/index.html" ]]; then
  (cd "$here/ui" && npm run build)
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TEST_BUILD=ON \
  -DVELLORAN_BUILD_APP=ON -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=ON -DVELLORAN_FUZZ=OFF >/dev/null
cmake --build "$build" --target velloran bare_window startup_bench

"$here/scripts/with-services.sh" "$build/bench/startup_bench" "$build/src/app/velloran" \
  "$build/bench/bare_window" "$here/ui/dist"
