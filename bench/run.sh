#!/usr/bin/env bash
# Builds and runs the benchmarks in their own build folder (Release): the
# transport ones on all cores and on two, the session load inside a private
# D-Bus session with a fresh gnome-keyring. Exits non-zero when a target is
# missed or a benchmark cannot run.
# Usage: bench/run.sh [build-folder]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target transport_bench session_load_bench

# Loopback only: no proxy may take the relay's traffic.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

status=0
echo "== transport, all cores"
"$build/bench/transport_bench" || status=1
if command -v taskset >/dev/null && (($(nproc) > 2)); then
  echo "== transport, two cores"
  taskset -c 0,1 "$build/bench/transport_bench" || status=1
fi
echo "== session load from the Secret Service"
"$here/scripts/with-services.sh" "$build/bench/session_load_bench" || status=1
echo "== start-up to first paint (test build)"
"$here/bench/startup_bench.sh" "$build-startup" || status=1
echo "== peak memory against a flooding relay"
"$here/bench/memory_probe.sh" "$build" || status=1
exit $status
