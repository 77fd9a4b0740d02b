#!/usr/bin/env bash
# Builds one kind of Velloran in a folder of its own:
#   release  the program users start (build/release)
#   test     the test build with every test and benchmark (build/test)
#   core     the core alone, without GTK, WebKit or libsecret (build/core)
# The folders sit in build/ unless VELLORAN_BUILD_DIR names another one. Every
# option is given at each configure, so nothing one kind leaves in CMake's
# cache carries over into another.
# Usage: scripts/build.sh release|test|core
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
build=${VELLORAN_BUILD_DIR:-$here/build}/$kind

case $kind in
  release) options=(-DCMAKE_BUILD_TYPE=Release -DVELLORAN_TEST_BUILD=OFF -DVELLORAN_BUILD_APP=ON
                    -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=OFF) ;;
  test) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_TEST_BUILD=ON -DVELLORAN_BUILD_APP=ON
                 -DVELLORAN_BUILD_TESTS=ON -DVELLORAN_BUILD_BENCH=ON) ;;
  core) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_TEST_BUILD=OFF -DVELLORAN_BUILD_APP=OFF
                 -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=OFF) ;;
  *) echo "usage: $0 release|test|core" >&2; exit 2 ;;
esac

# The program embeds the page, so the page is built first.
if [[ $kind != core && -f "$here/ui/package.json" ]]; then
  (cd "$here/ui" && npm run build --silent)
fi
cmake -S "$here" -B "$build" -G Ninja "${options[@]}" -DVELLORAN_FUZZ=OFF
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
