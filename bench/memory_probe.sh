#!/usr/bin/env bash
# Builds and runs the memory probe (bench/memory_probe.cpp) in a Release build
# folder: the peak resident memory of a command against a relay that floods
# it, beside a normal call. Exits non-zero when the probe misses its target.
# Usage: bench/memory_probe.sh [build-folder]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TEST_BUILD=ON >/dev/null
cmake --build "$build" --target memory_probe >/dev/null

# Loopback only: no proxy may take the relay's traffic.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
"$build/bench/memory_probe"
