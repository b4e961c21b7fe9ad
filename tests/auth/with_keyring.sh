#!/usr/bin/env bash
# Runs a test binary against a Secret Service of its own: a private D-Bus
# session with gnome-keyring unlocked, under a throw-away HOME and a 0700
# runtime folder, so no test ever reads or changes a real keyring.
set -euo pipefail
sandbox="$(mktemp -d)"
mkdir -m 0700 "$sandbox/home" "$sandbox/run"
export HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
# The tests refuse to run outside this sandbox.
export VD_KEYRING_SANDBOX=1

# gnome-keyring does not always leave with its bus: stop the daemons that
# this sandbox started (found by their runtime folder), then drop the folder.
cleanup() {
  for env in /proc/[0-9]*/environ; do
    pid="${env#/proc/}"
    pid="${pid%/environ}"
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "gnome-keyring-d" ] || continue
    if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$sandbox/run"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$sandbox"
}
trap cleanup EXIT

status=0
dbus-run-session -- bash -c '
  set -e
  eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
  "$@"
' with_keyring "$@" || status=$?
exit "$status"
