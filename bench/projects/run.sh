#!/usr/bin/env bash
# The Projects area of the real program with 500 projects in 20 teams (see
# projects.mjs): the list entered and a search keystroke, a project's
# overview with 60 categories and a sort of its table, a type page with
# 5,000 instances and a sort of its table, each timed in the page from the
# arrival of the answer it shows (or the keystroke or press) to the painted
# frame.
#
#   bench/projects/run.sh [--rounds 5] [--parts list,overview,type] [--instances 5000] [--trace 1]
#                        [--frames 0] [--cpus LIST] [--keep]
#
# Needs the build of `design-app` (BUILD_DIR, default <repo>/build) with the
# web build in it, xvfb-run, dbus-run-session, gnome-keyring, WebKitWebDriver,
# node and the fake services' node_modules. The program runs on a private
# virtual display, session bus and keyring, with its own HOME, against the
# fake services on 127.0.0.1:4510 (started here unless they already answer;
# their state is reset, the Projects area's flag set and the second product
# cleared and seeded), and signs in through the fake identity server as the
# desktop tests do.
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
    --rounds|--parts|--trace|--instances|--frames) PASS+=("$1" "$2"); shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

real_window_start projects

echo "projects benchmark: display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
real_window_run "$ROOT/bench/projects/projects.mjs" "${PASS[@]}"
