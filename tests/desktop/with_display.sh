#!/usr/bin/env bash
# Runs a test binary on its own virtual display and D-Bus session, so every
# desktop test sees a fresh desktop and a fresh single-instance name.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
