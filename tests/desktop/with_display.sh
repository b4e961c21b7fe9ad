#!/usr/bin/env bash
# Runs a test binary on its own virtual display, D-Bus session and keyring
# (the Secret Service every desktop session has), so every desktop test sees
# a fresh desktop, a fresh single-instance name and no stored sign-in.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$(dirname "$0")/../auth/with_keyring.sh" "$@"
