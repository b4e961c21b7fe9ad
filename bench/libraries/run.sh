#!/usr/bin/env bash
# The Libraries pages of the real program with a library of 5,000 files (see
# libraries.mjs): the first page of a category, the next page of 50, a sort
# change, suggestions while typing and a family's details, each timed in the
# page from the arrival of the answer it shows to the painted frame.
#
#   bench/libraries/run.sh [--rounds 10] [--files 5000] [--parts next,sort,suggestions,details]
#                          [--cpus LIST] [--keep]
#
# Needs the build of `design-app` (BUILD_DIR, default <repo>/build) with the
# web build in it, xvfb-run, dbus-run-session, gnome-keyring, WebKitWebDriver,
# node and the fake services' node_modules. The program runs on a private
# virtual display, session bus and keyring, with its own HOME, against the
# fake services on 127.0.0.1:4510 (started here unless they already answer;
# their state is reset and seeded), and signs in through the fake identity
# server as the desktop tests do.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# shellcheck source=../lib/real-window.sh
source "$ROOT/bench/lib/real-window.sh"
real_window_enter "$0" "$@"
shift

PASS=()
CPUS=""
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds|--files|--parts) PASS+=("$1" "$2"); shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

real_window_start libraries

echo "libraries benchmark: display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
real_window_run "$ROOT/bench/libraries/libraries.mjs" "${PASS[@]}"
