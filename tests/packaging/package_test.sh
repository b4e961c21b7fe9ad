#!/usr/bin/env bash
# Package.<step> <build dir> <work dir> <source dir>
#
# The package is unpacked into a throw-away root (dpkg -x) rather than
# installed with dpkg -i: the tests run on developers' machines too, where
# installing would need root and replace an installed copy. The program finds
# its files beside itself (/proc/self/exe), so it runs from that root as it
# would from /usr; what dpkg -i would add is checked apart: the dependencies
# resolve on this machine (apt's simulation) and the maintainer scripts are
# only CPack's ldconfig call.
set -euo pipefail
step="$1" build="$2" work="$3" src="$4"
program_dir=usr/lib/tessaloom-app
app_id=com.tessaloom.marketplace-app

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
the_deb() {
  local debs=("$work"/out/*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no package in $work/out (Package.Build)"
  echo "${debs[0]}"
}
unpack() {
  rm -rf "$1"
  mkdir -p "$1"
  dpkg -x "$(the_deb)" "$1"
}
# X windows of the program with the role "main" that are mapped.
main_window_id() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Design App' 2>/dev/null); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '= "main"' && echo "$id" && return 0
  done
  return 1
}
main_window_shown() { main_window_id >/dev/null; }
wait_for_main_window() {
  local pid="$1" i
  for i in $(seq 1 600); do
    main_window_shown && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Stops the program and says how it ended: "ended:<status>" on its own, or
# "stopped" when it was still running and ended on SIGTERM.
stop_program() {
  local pid="$1" status=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid" || true
    echo stopped
  else
    wait "$pid" || status=$?
    echo "ended:$status"
  fi
}
fresh_home() {
  local home
  home="$(mktemp -d "$work/home.XXXXXX")"
  echo "$home"
}

case "$step" in
Build)
  rm -rf "$work"
  mkdir -p "$work/out"
  (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    fail "cpack failed"
  }
  rm -rf "$work/out/_CPack_Packages"
  echo "built $(the_deb)"
  ;;

Contents)
  deb="$(the_deb)"
  [ "$(dpkg-deb -f "$deb" Package)" = tessaloom-app ] || fail "package name"
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  # From the binaries (shlibdeps), and what no binary links.
  for need in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 libpoppler-glib8 libvips42 libgsf-1-114 \
    'gnome-keyring | org.freedesktop.secrets' 'default-dbus-session-bus | dbus-session-bus'; do
    grep -qF -- "$need" <<<"$depends" || fail "Depends lacks $need"
  done
  # What dpkg -i would need is on this machine.
  apt-get install --simulate --no-download -q "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"
    fail "the dependencies do not resolve"
  }
  root="$work/contents"
  unpack "$root"
  for f in "$program_dir/design-app" "$program_dir/design-app-reader"; do
    [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f missing or not executable"
  done
  for f in "$program_dir/libpdfium.so" "$program_dir/libvd-thumbnails.so" "$program_dir/logged-in.html" \
    "usr/share/applications/$app_id.desktop" \
    "usr/share/metainfo/$app_id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    usr/share/doc/tessaloom-app/copyright usr/share/man/man1/design-app.1.gz; do
    [ -f "$root/$f" ] || fail "$f missing"
  done
  [ "$(readlink "$root/usr/bin/design-app")" = ../lib/tessaloom-app/design-app ] || fail "launcher link"
  # The secret is the settings file's, not the program's (a flavour without
  # a secrets file has no settings file).
  if [ "${VD_PACKAGE_HAS_SETTINGS:-1}" = 1 ]; then
    settings="$root/$program_dir/design-app.settings.json"
    [ -f "$settings" ] || fail "$settings missing"
    secret="$(sed -n 's/.*"oauth_client_secret": *"\([^"]*\)".*/\1/p' "$settings")"
    [ -n "$secret" ] || fail "no secret in the settings file"
    if grep -qaF -- "$secret" "$root/$program_dir/design-app"; then fail "the client secret is compiled in"; fi
  elif [ -e "$root/$program_dir/design-app.settings.json" ]; then
    fail "a settings file without a secrets file"
  fi
  # Each hicolor PNG is drawn at its folder's size.
  for size in 16 24 32 48 64 128 256 512; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$png" ] || fail "no ${size}px icon"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4, $7*256+$8}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}px icon is ${w}x${h}"
  done
  desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry"
  grep -qx "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry icon"
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo"
  # Private libraries and programs carry no search path into the build tree.
  for f in design-app design-app-reader libpdfium.so libvd-thumbnails.so; do
    if readelf -d "$root/$program_dir/$f" | grep -qE 'RPATH|RUNPATH'; then fail "$f has a library search path"; fi
  done
  rm -rf "$root"
  ;;

Lintian)
  # Errors and warnings fail; what is right as it is carries an override
  # with its reason (packaging/lintian-overrides). Informational tags are
  # shown for the record.
  lintian --info --display-info --fail-on error,warning "$(the_deb)"
  ;;

MainWindow)
  root="$work/root"
  unpack "$root"
  "$src/tests/desktop/with_display.sh" "$0" _main_window "$build" "$work" "$src"
  # Removing the package is removing its root; nothing of it is left.
  rm -rf "$root"
  [ ! -e "$root" ] || fail "the unpacked package is still there"
  ;;

_main_window)
  # On the test's display, D-Bus session and keyring (with_display.sh).
  root="$work/root"
  home="$(fresh_home)"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$root/usr/bin/design-app" >"$home/stdout" 2>"$home/stderr" &
  pid=$!
  shown=0
  wait_for_main_window "$pid" && shown=1
  # The desktop ties the window to its menu entry (and icon) by its class.
  wm_class="$(xprop -id "$(main_window_id)" WM_CLASS 2>/dev/null || true)"
  exe="$(readlink "/proc/$pid/exe" || true)"
  end="$(stop_program "$pid")"
  [ "$shown" = 1 ] || { cat "$home/stderr"; fail "no main window ($end)"; }
  [ "$exe" = "$root/$program_dir/design-app" ] || fail "the program ran from $exe"
  entry_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")"
  grep -qF "\"$entry_class\"" <<<"$wm_class" || fail "the window's $wm_class is not the entry's $entry_class"
  [ "$end" = stopped ] || { cat "$home/stderr"; fail "the program $end"; }
  [ -d "$home/data/$app_id" ] || fail "no data folder"
  echo "the installed program showed its main window ($wm_class)"
  ;;

BadInput)
  # A machine the program cannot fully work on: each case ends with a clear
  # message, never with a signal.
  root="$work/root"
  unpack "$root"
  printf '%-26s %s\n' "case" "result"
  failed=()
  for case in no_display no_secret_service read_only_home read_only_home_with_data; do
    if result="$("$0" "_$case" "$build" "$work" "$src" 2>"$work/$case.err")"; then
      printf '%-26s %s\n' "$case" "$result"
    else
      printf '%-26s FAILED\n' "$case"
      sed 's/^/    /' "$work/$case.err"
      failed+=("$case")
    fi
  done
  rm -rf "$root" "$work"/home.*
  [ "${#failed[@]}" -eq 0 ] || fail "${failed[*]}"
  ;;

_no_display)
  # No X or Wayland display: the program says so and ends with 101.
  home="$(fresh_home)"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY GDK_BACKEND=x11 HOME="$home" XDG_DATA_HOME="$home/data" \
    timeout 30 "$work/root/usr/bin/design-app" >/dev/null 2>"$home/stderr" || status=$?
  [ "$status" = 101 ] || { cat "$home/stderr" >&2; fail "exit status $status, not 101"; }
  grep -q '^fatal: cannot open the display$' "$home/stderr" || { cat "$home/stderr" >&2; fail "no message"; }
  echo "exit 101: $(grep '^fatal' "$home/stderr")"
  ;;

_no_secret_service)
  # A session bus on which nothing provides (or can be started to provide)
  # the Secret Service: the program starts, says so once, shows its window
  # and keeps running; signing in then fails with its own message.
  home="$(fresh_home)"
  cat >"$home/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session --config-file="$home/bus.conf" -- "$0" _no_secret_service_inside "$build" "$work" "$src" "$home"
  ;;

_no_secret_service_inside)
  home="$5"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$work/root/usr/bin/design-app" >/dev/null 2>"$home/stderr" &
  pid=$!
  shown=0
  wait_for_main_window "$pid" && shown=1
  warned=0
  for i in $(seq 1 100); do
    grep -q '^warning: no Secret Service' "$home/stderr" && { warned=1; break; }
    sleep 0.1
  done
  sleep 2 # still running a moment later
  end="$(stop_program "$pid")"
  [ "$shown" = 1 ] || { cat "$home/stderr" >&2; fail "no main window ($end)"; }
  [ "$end" = stopped ] || { cat "$home/stderr" >&2; fail "the program $end"; }
  [ "$warned" = 1 ] || { cat "$home/stderr" >&2; fail "no message about the Secret Service"; }
  echo "runs, main window shown: $(grep '^warning: no Secret Service' "$home/stderr")"
  ;;

_read_only_home | _read_only_home_with_data)
  # The home (and so the data folder below it) on a read-only mount: the
  # program cannot keep settings, downloads or its webview's data and ends
  # with 101 before any window. A mount namespace of its own (a user
  # namespace too when not root) makes the bind mount.
  home="$(fresh_home)"
  [ "$step" = _read_only_home_with_data ] && mkdir -p "$home/.local/share/$app_id"
  namespace=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --mount --map-root-user)
  status=0
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${namespace[@]}" \
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" \
    sh -c 'mount --bind -o ro "$HOME" "$HOME" && exec timeout 30 "$0"' "$work/root/usr/bin/design-app" \
    >/dev/null 2>"$work/ro.stderr" || status=$?
  [ "$status" = 101 ] || { cat "$work/ro.stderr" >&2; fail "exit status $status, not 101"; }
  line="$(grep '^fatal: cannot write the program' "$work/ro.stderr" || true)"
  grep -qF "$home/.local/share/$app_id: Read-only file system" <<<"$line" || { cat "$work/ro.stderr" >&2; fail "no message"; }
  echo "exit 101: $line"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
