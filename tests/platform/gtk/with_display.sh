#!/usr/bin/env bash
# Runs a command on a private X display, for tests that open real windows:
#   with_display.sh <command> [arguments...]
# Xvfb on a free display number, a session bus of its own when dbus is there,
# and a scratch home, so that the web engine's files stay out of the user's.
# Exits 77, which ctest reports as skipped, when Xvfb is not installed.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with_display: Xvfb is not installed (script/bootstrap installs it); skipping $1" >&2
  exit 77
fi

scratch=$(mktemp -d)
xvfb=""
finish() {
  if [[ -n "$xvfb" ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# Xvfb picks a free display number itself and writes it once it is ready.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
number=""
read -r number <"$scratch/display" || true
if [[ -z "$number" ]]; then
  echo "with_display: Xvfb did not start" >&2
  exit 1
fi

export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# No accessibility bus: nothing here reads it, and it outlives the test.
export NO_AT_BRIDGE=1

status=0
if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- "$@" || status=$?
else
  "$@" || status=$?
fi
exit "$status"
