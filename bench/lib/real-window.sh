# Start-up shared by the benches that drive the real program's window through
# WebKitWebDriver and sign in through the fake identity server (sourced by
# their run.sh). Needs ROOT (the repository) and BUILD_DIR.

# real_window_enter SCRIPT ARGS...: unless ARGS begin with --inner, checks the
# build and tools, then runs SCRIPT --inner ARGS again on a private display
# with a session bus and an unlocked keyring (where the program keeps its
# sign-in) and never returns. Inside, returns; the caller shifts --inner off.
real_window_enter() {
  local script="$1" tool
  shift
  [ "${1:-}" = "--inner" ] && return 0
  case "${1:-}" in -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$script" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
  [ -x "$BUILD_DIR/bin/design-app" ] || { echo "run.sh: missing $BUILD_DIR/bin/design-app; build it first" >&2; exit 2; }
  for tool in xvfb-run dbus-run-session gnome-keyring-daemon WebKitWebDriver node curl; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool not found" >&2; exit 2; }
  done
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    "$ROOT/tests/auth/with_keyring.sh" "$script" --inner "$@"
}

# real_window_start NAME: the run's folder WORK (/tmp/vd-NAME-bench.*, kept
# when KEEP=1), the fake services, the program's own HOME and WebKitWebDriver
# on PORT (pinned to the CPUs in CPUS, if any). Everything started here ends
# when the script exits.
real_window_start() {
  WORK="$(mktemp -d "/tmp/vd-$1-bench.XXXXXX")"
  FAKES_PID="" DRIVER_PID=""
  trap real_window_cleanup EXIT
  trap 'exit 130' INT TERM HUP

  # shellcheck source=common.sh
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
  local pin=()
  [ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
  # setsid: the driver leads a process group that the clean-up ends at once.
  # The keyring's session bus is inherited.
  HOME="$HOME_DIR" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
    XDG_RUNTIME_DIR="$WORK/runtime" GDK_BACKEND=x11 \
    setsid "${pin[@]}" WebKitWebDriver --port="$PORT" >"$WORK/driver.log" 2>&1 &
  DRIVER_PID=$!
  wait_for curl -fsS "http://127.0.0.1:$PORT/status" -o /dev/null || { echo "run.sh: no WebKitWebDriver" >&2; exit 1; }
}

real_window_cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # The driver's group holds the program and its web processes.
  [ -n "$DRIVER_PID" ] && kill -TERM -- "-$DRIVER_PID" 2>/dev/null || true
  [ -n "$FAKES_PID" ] && kill "$FAKES_PID" 2>/dev/null || true
  for pid in $DRIVER_PID $FAKES_PID; do wait "$pid" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then echo "run.sh: kept $WORK" >&2; else rm -rf "$WORK"; fi
  exit "$status"
}

# real_window_run SCRIPT.mjs ARGS...: the bench's own script against the
# driver, the program and the fake services; shows the driver's log if it fails.
real_window_run() {
  local script="$1"
  shift
  node "$script" --driver "http://127.0.0.1:$PORT" --binary "$BUILD_DIR/bin/design-app" \
    --fakes http://127.0.0.1:4510 "$@" || {
    echo "run.sh: the run failed; the driver's log:" >&2
    tail -n 40 "$WORK/driver.log" >&2
    exit 1
  }
}
