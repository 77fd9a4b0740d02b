#!/usr/bin/env bash
# Installs what Velloran needs on Debian 12, by kind:
#   start  what scripts/start.sh needs to build and run the release program: the
#          build tools, the libraries the program links, the fonts, Node.js and
#          the page's npm packages
#   test   all of start, and what scripts/test.sh adds: the test and benchmark
#          libraries, clang for the fuzz targets, Xvfb, D-Bus and gnome-keyring,
#          the WebKit driver, Chromium for the page's browser tests, and the
#          pinned Codex CLI that the real-CLI tests run
# Without a kind it installs test, that is everything. Idempotent: what is
# already there is left alone. Runs as root or through sudo.
# Usage: scripts/install-deps.sh [start|test]
set -euo pipefail
kind=${1:-test}
case $kind in
  start | test) ;;
  *) echo "usage: $0 [start|test]" >&2; exit 2 ;;
esac

# The page's tools (Vite, Vitest) run on Node.js 18 and newer.
readonly min_node_major=18

start_packages=(
  # build tools; ca-certificates holds the roots the program embeds
  build-essential cmake ninja-build pkg-config ca-certificates
  # the libraries the program links
  nlohmann-json3-dev libssl-dev libbrotli-dev libcurl4-openssl-dev libsqlite3-dev
  libtomlplusplus-dev libicu-dev libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  # fonts: the Chinese texts, and the narrow face the amounts fall back to
  fonts-noto-cjk fonts-liberation
)
test_packages=(
  # test and benchmark libraries, the SQLite shell
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev sqlite3
  # the fuzz targets: clang and its libFuzzer runtime
  clang libclang-rt-14-dev
  # the real window under Xvfb and its WebKit driver, the keyring in a private
  # D-Bus session, the browser of the page's browser tests
  xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring chromium
)

packages=("${start_packages[@]}")
if [[ $kind == test ]]; then
  packages+=("${test_packages[@]}")
fi

# A node and npm the machine already has are used (Debian's own Node.js 18 or a
# newer one), else Debian's are installed.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing ${missing[*]} needs root: run this as root or install sudo." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < min_node_major)); then
  echo "Node.js $(node --version) is too old: the page's tools need $min_node_major or newer." >&2
  exit 1
fi

# The npm packages of each locked folder: the page's tools, and for the tests
# the pinned Codex CLI. Installed again when the lock changed.
here=$(cd "$(dirname "$0")/.." && pwd)
folders=("$here/ui")
if [[ $kind == test ]]; then
  folders+=("$here/tests/codex_cli")
fi
for folder in "${folders[@]}"; do
  if [[ ! -d "$folder/node_modules" || "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund)
  fi
done
