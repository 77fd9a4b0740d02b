#!/usr/bin/env bash
# Runs a command with the services the tests need: an Xvfb display and a private
# D-Bus session holding an unlocked gnome-keyring (a fresh login keyring in a
# throw-away HOME, so no prompt and nothing of the user's is touched).
set -euo pipefail

scratch=$(mktemp -d)
cleanup() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
fi

export VELLORAN_KEYRING_HOME="$scratch/home"
mkdir -p "$VELLORAN_KEYRING_HOME"
inner='
  export HOME="$VELLORAN_KEYRING_HOME" XDG_DATA_HOME="$VELLORAN_KEYRING_HOME/.local/share" XDG_RUNTIME_DIR="$VELLORAN_KEYRING_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
  HOME="$ORIG_HOME" exec "$@"
'
# Not exec: the EXIT trap must still stop Xvfb afterwards.
ORIG_HOME=$HOME dbus-run-session -- bash -c "$inner" bash "$@"
