#!/usr/bin/env bash
# Large replies read by the page of the real program: the longest GTK-thread
# stall seen from outside (_NET_WM_PING round trips), the page's wait and the
# peak PSS of the program's processes, per size (see replies.mjs).
#
#   bench/replies/run.sh [--sizes-mib 1,4,16] [--rounds 3] [--kinds channel,file,parallel]
#                        [--cpus LIST] [--keep]
#
# Needs the build of `design-app` and `vd_bench_stall_probe` (BUILD_DIR,
# default <repo>/build), Xvfb, dbus-daemon, WebKitWebDriver and node. The
# program runs on a private virtual display and session bus, with its own
# HOME, against the fake services on 127.0.0.1:4510.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PASS=()
CPUS=""
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes-mib|--rounds|--kinds) PASS+=("$1" "$2"); shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

APP="$BUILD_DIR/bin/design-app"
PROBE="$BUILD_DIR/bench/vd_bench_stall_probe"
for f in "$APP" "$PROBE"; do
  [ -x "$f" ] || { echo "run.sh: missing $f; build design-app and vd_bench_stall_probe first" >&2; exit 2; }
done
for tool in Xvfb dbus-daemon WebKitWebDriver node curl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool not found" >&2; exit 2; }
done

WORK="$(mktemp -d /tmp/vd-replies-bench.XXXXXX)"
XVFB_PID="" FAKES_PID="" BUS_PID="" DRIVER_PID=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # The driver's group holds the program and its web processes.
  [ -n "$DRIVER_PID" ] && kill -TERM -- "-$DRIVER_PID" 2>/dev/null || true
  for pid in $BUS_PID $FAKES_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in $DRIVER_PID $BUS_PID $FAKES_PID $XVFB_PID; do wait "$pid" 2>/dev/null || true; done
  if [ "$KEEP" = 1 ]; then echo "run.sh: kept $WORK" >&2; else rm -rf "$WORK"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# shellcheck source=../lib/common.sh
source "$ROOT/bench/lib/common.sh"

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_for test -s "$WORK/display" || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"

start_fakes_unless_running

HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR/Downloads" "$WORK/runtime"
chmod 0700 "$WORK/runtime"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$WORK/runtime/bus" \
  --print-address=4 4>"$WORK/bus-address" >/dev/null 2>&1 &
BUS_PID=$!
wait_for test -s "$WORK/bus-address" || { echo "run.sh: dbus-daemon did not start" >&2; exit 1; }

PORT=$((20000 + RANDOM % 20000))
PIN=()
[ -n "$CPUS" ] && PIN=(taskset -c "$CPUS")
# setsid: the driver leads a process group that the clean-up ends at once.
env -i PATH="$PATH" DISPLAY="$DISPLAY" LANG="${LANG:-C.UTF-8}" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  HOME="$HOME_DIR" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
  XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")" \
  setsid "${PIN[@]}" WebKitWebDriver --port="$PORT" >"$WORK/driver.log" 2>&1 &
DRIVER_PID=$!
wait_for curl -fsS "http://127.0.0.1:$PORT/status" -o /dev/null || { echo "run.sh: no WebKitWebDriver" >&2; exit 1; }

echo "replies benchmark: display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
node "$ROOT/bench/replies/replies.mjs" --driver "http://127.0.0.1:$PORT" --binary "$APP" --probe "$PROBE" \
  "${PASS[@]}" || { echo "run.sh: the run failed; the driver's log:" >&2; tail -n 40 "$WORK/driver.log" >&2; exit 1; }
if grep -q -i -E 'crash|abort|signal' "$WORK/driver.log"; then
  echo "run.sh: the driver's log mentions a crash:" >&2
  grep -i -E 'crash|abort|signal' "$WORK/driver.log" | head -n 5 >&2
fi
