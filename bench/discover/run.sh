#!/usr/bin/env bash
# The Discover pages of the real program (see discover.mjs): search results
# of 48 cards and the next page, timed from the key or the scroll to the
# painted frame, and a 20 MB type catalog decoded and parsed by the page,
# with the longest gap between two frames meanwhile.
#
#   bench/discover/run.sh [--rounds 10] [--catalog-rounds 5] [--catalog-mb 20]
#                         [--parts search,catalog] [--diagnose yes] [--cpus LIST] [--keep]
#
# --diagnose yes forces a layout right where the cards appear and times it.
#
# Needs the build of `design-app` (BUILD_DIR, default <repo>/build),
# xvfb-run, dbus-run-session, gnome-keyring, WebKitWebDriver, node and the
# web and fake services' node_modules. The program runs on a private
# virtual display, session bus and keyring, with its own HOME, against the
# fake services on 127.0.0.1:4510 (started here unless they already answer),
# and signs in through the fake identity server as the desktop tests do.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# shellcheck source=../lib/real-window.sh
source "$ROOT/bench/lib/real-window.sh"
case "${1:-}" in
  --inner|-h|--help) ;;
  *) [ -d "$ROOT/web/node_modules/esbuild" ] || { echo "run.sh: run npm ci in web/ first" >&2; exit 2; } ;;
esac
real_window_enter "$0" "$@"
shift

PASS=()
CPUS=""
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds|--catalog-rounds|--catalog-mb|--parts|--diagnose) PASS+=("$1" "$2"); shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

real_window_start discover

echo "discover benchmark: display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
real_window_run "$ROOT/bench/discover/discover.mjs" "${PASS[@]}"
