#!/usr/bin/env bash
# Opens a test build of the window, signed out, against the test relay on
# loopback instead of the built-in relay: for trying the program without an
# account. Builds the test program and the relay in their own folder
# (build/try-local, or under VELLORAN_BUILD_DIR), starts the relay over HTTPS
# with a root of its own, builds the page with the relay as its default
# address, and runs the window with that root trusted, in a private D-Bus
# session with a fresh keyring and throw-away data, configuration and Codex
# folders. The relay stops when the window closes; the page folder ui/dist is
# put back as it was.
#
# Sign in there with the e-mail customer@qq.com and the password
# correct-horse-1, or activate any card code with any e-mail code.
# Usage: scripts/try-local.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLORAN_BUILD_DIR:-$here/build}/try-local

# How long the relay may take to say where it listens.
readonly relay_start_tenths=100

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "try-local.sh opens a window: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY)." >&2
  exit 1
fi

"$here/scripts/install-deps.sh" test

# A test build (it trusts the root named by VELLORAN_TEST_EXTRA_ROOT); every
# option each time, so nothing an earlier configure left carries over.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_TEST_BUILD=ON \
  -DVELLORAN_BUILD_APP=ON -DVELLORAN_BUILD_TESTS=ON -DVELLORAN_BUILD_BENCH=OFF -DVELLORAN_FUZZ=OFF >/dev/null
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --build "$build" --target velloran-test-relay -j "$jobs"

scratch=$(mktemp -d)
saved_page="$build/page-before-try"
relay_pid=""
cleanup() {
  if [[ -n $relay_pid ]]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  if [[ -d $saved_page ]]; then
    rm -rf "$here/ui/dist"
    mv "$saved_page" "$here/ui/dist"
  else
    rm -rf "$here/ui/dist"
  fi
  rm -rf "$scratch"
}
rm -rf "$saved_page"
[[ -d $here/ui/dist ]] && mv "$here/ui/dist" "$saved_page"
trap cleanup EXIT
trap 'exit 130' INT TERM

root="$scratch/relay-root.pem"
"$build/tests/test_relay/velloran-test-relay" --https --ca-out "$root" >"$scratch/relay.out" &
relay_pid=$!
for ((i = 0; i < relay_start_tenths; i++)); do
  [[ -s $scratch/relay.out ]] && break
  kill -0 "$relay_pid" 2>/dev/null || break
  sleep 0.1
done
base_url=$(sed -n 's/.*"base_url":"\([^"]*\)".*/\1/p' "$scratch/relay.out")
if [[ -z $base_url ]]; then
  echo "The test relay did not start." >&2
  exit 1
fi
base_url=${base_url%/}
echo "Test relay at $base_url"

# The page takes the relay as its default address only when built with it.
(cd "$here/ui" && VELLORAN_TEST_BASE_URL=$base_url npm run build --silent)
cmake --build "$build" --target velloran -j "$jobs"

# The keyring's private session moves XDG_RUNTIME_DIR; a Wayland display named
# relative to the old one is named in full.
if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* && -n ${XDG_RUNTIME_DIR:-} ]]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/codex"
# Not exec: the relay is stopped and the page put back when the window closes.
"$here/scripts/with-services.sh" env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY \
  -u all_proxy -u ALL_PROXY \
  HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" CODEX_HOME="$scratch/codex" VELLORAN_TEST_EXTRA_ROOT="$root" \
  "$build/src/app/velloran"
