#!/usr/bin/env bash
# Builds and runs the memory probe (bench/memory_probe.cpp) in a Release build
# folder: the peak resident memory of a command against a relay that floods
# it, beside a normal call. Exits non-zero when the probe misses its target.
# Usage: bench/memory_probe.sh [build-folder]   (build/bench by default, as bench/run.sh)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELLORAN_BUILD_DIR:-$here/build}/bench}

# The options of bench/run.sh, every one each time.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TEST_BUILD=ON \
  -DVELLORAN_BUILD_APP=ON -DVELLORAN_BUILD_TESTS=ON -DVELLORAN_BUILD_BENCH=ON -DVELLORAN_FUZZ=OFF >/dev/null
cmake --build "$build" --target memory_probe >/dev/null

# Loopback only: no proxy may take the relay's traffic.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
"$build/bench/memory_probe"
