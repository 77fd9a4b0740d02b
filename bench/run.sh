#!/usr/bin/env bash
# Builds and runs the benchmarks in their own build folder (a Release test
# build, so that the test relay can be reached over HTTPS with its own root):
# each on all cores and on two, the session load inside a private D-Bus
# session with a fresh gnome-keyring, the start-up under Xvfb, and the flood
# probe (another call's wait under 3,000 store sets, the thread count under
# 2,000 commands against a silent relay). Each benchmark
# prints its ratios with their limits; the summary at the end lists every
# benchmark and whether all its ratios were met. Exits non-zero when a target
# is missed or a benchmark cannot run.
# Usage: bench/run.sh [build-folder]   (build/bench by default)
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELLORAN_BUILD_DIR:-$here/build}/bench}

# Every option each time: nothing is taken over from an earlier configure.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TEST_BUILD=ON \
  -DVELLORAN_BUILD_APP=ON -DVELLORAN_BUILD_TESTS=ON -DVELLORAN_BUILD_BENCH=ON -DVELLORAN_FUZZ=OFF >/dev/null || exit 2
cmake --build "$build" --target transport_bench session_load_bench codex_bench answer_bench flood_probe || exit 2

# Loopback only: no proxy may take the relay's traffic.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

status=0
summary=()

# run NAME COMMAND...: runs one benchmark and notes its outcome.
run() {
  local name=$1
  shift
  echo
  echo "== $name"
  if "$@"; then
    summary+=("met     $name")
  else
    summary+=("MISSED  $name")
    status=1
  fi
}

# on_cores NAME COMMAND...: the benchmark on all cores, then on two.
on_cores() {
  local name=$1
  shift
  run "$name, all cores" "$@"
  if command -v taskset >/dev/null && (($(nproc) > 2)); then
    run "$name, two cores" taskset -c 0,1 "$@"
  fi
}

on_cores "transport over HTTPS" "$build/bench/transport_bench"
on_cores "Codex apply and restore" "$build/bench/codex_bench"
on_cores "relay answers to the page's answer text" "$build/bench/answer_bench"
run "session load from the Secret Service" "$here/scripts/with-services.sh" "$build/bench/session_load_bench"
on_cores "start-up to the home page's heading" "$here/bench/startup_bench.sh" "$build-startup"
run "peak memory against a flooding relay" "$here/bench/memory_probe.sh" "$build"
run "store sets and commands from a flooding page" "$build/bench/flood_probe"

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
