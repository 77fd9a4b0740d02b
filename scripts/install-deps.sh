#!/usr/bin/env bash
# Installs every build, run and test dependency on Debian 12. Idempotent: what is
# already there is left alone. Runs as root or through sudo.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libssl-dev libbrotli-dev libcurl4-openssl-dev libsqlite3-dev
  libtomlplusplus-dev libidn2-dev libicu-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev sqlite3
  clang libclang-rt-14-dev
  gnome-keyring dbus dbus-x11 xvfb xauth webkit2gtk-driver chromium
  # runtime
  fonts-noto-cjk fonts-liberation
)

# The page's tools run on Debian's own Node.js (18) and on newer ones: a node
# and npm the machine already has are used, else Debian's are installed.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages of each locked folder: the page's tools, and the pinned
# Codex CLI that the real-CLI tests run. Installed again when the lock changed.
here=$(cd "$(dirname "$0")/.." && pwd)
for folder in "$here/ui" "$here/tests/codex_cli"; do
  if [[ ! -d "$folder/node_modules" || "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund)
  fi
done
