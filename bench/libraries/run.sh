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

if [ "${1:-}" != "--inner" ]; then
  case "${1:-}" in -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
  [ -x "$BUILD_DIR/bin/design-app" ] || { echo "run.sh: missing $BUILD_DIR/bin/design-app; build it first" >&2; exit 2; }
  for tool in xvfb-run dbus-run-session gnome-keyring-daemon WebKitWebDriver node curl; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool not found" >&2; exit 2; }
  done
  # A display, then a session bus with an unlocked keyring (where the
  # program keeps its sign-in), then the rest of this script inside them.
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    "$ROOT/tests/auth/with_keyring.sh" "$0" --inner "$@"
fi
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

WORK="$(mktemp -d /tmp/vd-libraries-bench.XXXXXX)"
FAKES_PID="" DRIVER_PID=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # The driver's group holds the program and its web processes.
  [ -n "$DRIVER_PID" ] && kill -TERM -- "-$DRIVER_PID" 2>/dev/null || true
  [ -n "$FAKES_PID" ] && kill "$FAKES_PID" 2>/dev/null || true
  for pid in $DRIVER_PID $FAKES_PID; do wait "$pid" 2>/dev/null || true; done
  if [ "$KEEP" = 1 ]; then echo "run.sh: kept $WORK" >&2; else rm -rf "$WORK"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# shellcheck source=../lib/common.sh
source "$ROOT/bench/lib/common.sh"

start_fakes_unless_running

# The program's home. Its web-address handler is the desktop tests' fake
# browser, which follows the identity server's redirect back to the program.
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR/Downloads" "$WORK/data/applications" "$WORK/config" "$WORK/runtime"
chmod 0700 "$WORK/runtime"
cat >"$WORK/data/applications/vd-fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake Browser
Exec=$ROOT/tests/desktop/fake_browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cat >"$WORK/config/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=vd-fake-browser.desktop
x-scheme-handler/https=vd-fake-browser.desktop
MIME

PORT=$((20000 + RANDOM % 20000))
PIN=()
[ -n "$CPUS" ] && PIN=(taskset -c "$CPUS")
# setsid: the driver leads a process group that the clean-up ends at once.
# The keyring's session bus is inherited.
HOME="$HOME_DIR" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
  XDG_RUNTIME_DIR="$WORK/runtime" GDK_BACKEND=x11 \
  setsid "${PIN[@]}" WebKitWebDriver --port="$PORT" >"$WORK/driver.log" 2>&1 &
DRIVER_PID=$!
wait_for curl -fsS "http://127.0.0.1:$PORT/status" -o /dev/null || { echo "run.sh: no WebKitWebDriver" >&2; exit 1; }

echo "libraries benchmark: display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
node "$ROOT/bench/libraries/libraries.mjs" --driver "http://127.0.0.1:$PORT" --binary "$BUILD_DIR/bin/design-app" \
  --fakes http://127.0.0.1:4510 "${PASS[@]}" || {
  echo "run.sh: the run failed; the driver's log:" >&2
  tail -n 40 "$WORK/driver.log" >&2
  exit 1
}
