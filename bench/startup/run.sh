#!/usr/bin/env bash
# Whole-process start-up time and memory of the program next to a bare
# WebKitGTK window (bare_window.c), measured in one run with alternating
# launches so both see the same machine state.
#
#   bench/startup/run.sh [-n N] [--settle-ms MS] [--warmup N] [--cpus LIST] [--env K=V]... [--detail] [--keep]
#
# --env adds a variable to the program's environment (not the bare window's),
# e.g. --env DESIGN_APP_TRACE_STARTUP=1 (the timeline lands in the program's
# stderr, shown with --detail) or --env MALLOC_ARENA_MAX=2. --bare-dir FOLDER
# has the bare window serve a folder (e.g. web/dist/app/browser) instead of
# its one-line page, for attributing the web process's memory.
#
# Needs the build of `design-app`, `vd_bench_bare_window` and
# `vd_bench_launch_probe` (BUILD_DIR, default <repo>/build), Xvfb, dbus-daemon
# and node. Each launch gets its own HOME, XDG folders and session bus, on one
# private virtual display; the fake services answer the update check.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
N=10
SETTLE_MS=5000
WARMUP=1
CPUS=""
DETAIL=0
KEEP=0
REAL_ENV=()
BARE_ARGS=()
FAKES_PORT=4510   # the local configuration's update address

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    -n) N="$2"; shift 2 ;;
    --settle-ms) SETTLE_MS="$2"; shift 2 ;;
    --warmup) WARMUP="$2"; shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    --env) REAL_ENV+=("$2"); shift 2 ;;
    --bare-dir) BARE_ARGS=(--dir "$(cd "$2" && pwd)"); shift 2 ;;
    --detail) DETAIL=1; shift ;;
    --keep) KEEP=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

# REAL_PROGRAM: another build of the program to measure (a copy kept for comparison).
REAL="${REAL_PROGRAM:-$BUILD_DIR/bin/design-app}"
BARE="$BUILD_DIR/bench/vd_bench_bare_window"
PROBE="$BUILD_DIR/bench/vd_bench_launch_probe"
for f in "$REAL" "$BARE" "$PROBE"; do
  if [ ! -x "$f" ]; then
    echo "run.sh: missing $f; build it first:" >&2
    echo "  cmake --build $BUILD_DIR --target design-app vd_bench_bare_window vd_bench_launch_probe" >&2
    exit 2
  fi
done
for tool in Xvfb dbus-daemon node; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool not found" >&2; exit 2; }
done

WORK="$(mktemp -d /tmp/vd-startup-bench.XXXXXX)"
XVFB_PID="" FAKES_PID="" BUS_PID="" PROBE_PID=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # The probe ends its program tree on TERM; the rest are ours.
  for pid in $PROBE_PID $BUS_PID $FAKES_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $PROBE_PID $BUS_PID $FAKES_PID $XVFB_PID; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "$KEEP" = 1 ]; then echo "run.sh: kept $WORK" >&2; else rm -rf "$WORK"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

wait_for_file() {  # file, tenths of a second
  local i
  for ((i = 0; i < $2; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# ---- virtual display ----------------------------------------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_for_file "$WORK/display" 100 || { echo "run.sh: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY

# ---- fake services -------------------------------------------------------------
node "$ROOT/tests/fakes/server.mjs" --port "$FAKES_PORT" >"$WORK/fakes.log" 2>&1 &
FAKES_PID=$!
for ((i = 0; i < 100; i++)); do
  grep -q '^listening' "$WORK/fakes.log" 2>/dev/null && break
  if ! kill -0 "$FAKES_PID" 2>/dev/null; then
    FAKES_PID=""
    if curl -fsS "http://127.0.0.1:$FAKES_PORT/__control/status" >/dev/null 2>&1; then
      echo "run.sh: port $FAKES_PORT already has fake services; using them" >&2
      break
    fi
    echo "run.sh: fake services did not start" >&2; cat "$WORK/fakes.log" >&2; exit 1
  fi
  sleep 0.1
done

# ---- one launch ------------------------------------------------------------------
# launch <real|bare> <index>: prints the probe's key=value line.
launch() {
  local which="$1" dir="$WORK/$2-$1" prog
  [ "$which" = real ] && prog="$REAL" || prog="$BARE"
  mkdir -p "$dir/home" "$dir/data" "$dir/config" "$dir/cache" "$dir/runtime"
  chmod 0700 "$dir/runtime"

  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/runtime/bus" \
    --print-address=4 4>"$dir/bus-address" >/dev/null 2>&1 &
  BUS_PID=$!
  wait_for_file "$dir/bus-address" 50 || { echo "run.sh: dbus-daemon did not start" >&2; return 1; }

  local -a pin=() extra=() args=()
  [ -n "$CPUS" ] && pin=(taskset -c "$CPUS")
  if [ "$which" = real ]; then extra=("${REAL_ENV[@]}"); else args=("${BARE_ARGS[@]}"); fi
  env -i PATH="$PATH" DISPLAY="$DISPLAY" LANG="${LANG:-C.UTF-8}" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
    HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime" \
    DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus-address")" "${extra[@]}" \
    "${pin[@]}" "$PROBE" --settle-ms "$SETTLE_MS" --detail -- "$prog" "${args[@]}" \
    >"$dir/probe.out" 2>"$dir/probe.err" &
  PROBE_PID=$!
  wait "$PROBE_PID" || true
  PROBE_PID=""
  kill "$BUS_PID" 2>/dev/null || true
  wait "$BUS_PID" 2>/dev/null || true
  BUS_PID=""

  cp "$dir/probe.err" "$WORK/last-$which.err"
  cat "$dir/probe.out"
  [ "$KEEP" = 1 ] || rm -rf "$dir"
}

field() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# ---- runs ------------------------------------------------------------------------
echo "start-up benchmark: $N launches each (after $WARMUP warm-up), settle ${SETTLE_MS} ms, display $DISPLAY${CPUS:+, cpus $CPUS}" >&2
for ((w = 1; w <= WARMUP; w++)); do
  launch real "w$w" >/dev/null
  launch bare "w$w" >/dev/null
done

: >"$WORK/real.tsv"
: >"$WORK/bare.tsv"
FAILED=0
for ((k = 1; k <= N; k++)); do
  # ABBA order so neither side always runs first.
  if ((k % 2)); then order=(real bare); else order=(bare real); fi
  for which in "${order[@]}"; do
    launch "$which" "$k" >"$WORK/line"   # not $(...): the trap must see the pids
    line="$(cat "$WORK/line")"
    status="$(field status "$line")"
    printf '  #%-2d %-4s %s\n' "$k" "$which" "$line" >&2
    if [ "$status" != 0 ]; then
      FAILED=$((FAILED + 1))
      continue
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(field main_ms "$line")" "$(field splash_ms "$line")" \
      "$(field peak_rss_kb "$line")" "$(field peak_pss_kb "$line")" \
      "$(field idle_rss_kb "$line")" "$(field idle_pss_kb "$line")" "$(field procs "$line")" "$k" \
      "$(field cpu_ms "$line")" >>"$WORK/$which.tsv"
  done
done

# ---- figures ------------------------------------------------------------------------
# stat <file> <column> <median|p90>: nearest-rank percentile.
stat() {
  cut -f"$2" "$1" | sort -g | awk -v q="$3" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "nan"; exit }
      p = (q == "p90") ? 0.9 : 0.5
      if (q == "median" && NR % 2 == 0) { printf "%.1f", (v[NR/2] + v[NR/2+1]) / 2; exit }
      r = int(p * NR + 0.999999); if (r < 1) r = 1
      printf "%.1f", v[r]
    }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

n_real=$(wc -l <"$WORK/real.tsv")
n_bare=$(wc -l <"$WORK/bare.tsv")
if [ "$n_real" -eq 0 ] || [ "$n_bare" -eq 0 ]; then
  echo "run.sh: no successful launch of one side (real $n_real, bare $n_bare)" >&2
  for which in real bare; do
    [ -f "$WORK/last-$which.err" ] && { echo "--- last $which probe stderr:" >&2; cat "$WORK/last-$which.err" >&2; }
  done
  exit 1
fi

r_med=$(stat "$WORK/real.tsv" 1 median); r_p90=$(stat "$WORK/real.tsv" 1 p90)
b_med=$(stat "$WORK/bare.tsv" 1 median); b_p90=$(stat "$WORK/bare.tsv" 1 p90)
s_med=$(stat "$WORK/real.tsv" 2 median)
ratio=$(calc "$r_med / $b_med")
ratio90=$(calc "$r_p90 / $b_p90")
# Each launch against the bare launch next to it: on a shared machine the
# load drifts, and neighbours see about the same load.
join -t $'\t' -1 8 -2 8 <(sort -t $'\t' -k8,8 "$WORK/real.tsv") <(sort -t $'\t' -k8,8 "$WORK/bare.tsv") |
  awk -F'\t' '{ printf "%.4f\n", $2 / $10 }' >"$WORK/pairs.tsv"
pair_med=$(stat "$WORK/pairs.tsv" 1 median)

echo
echo "Start-up and memory, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs visible${CPUS:+, pinned to $CPUS}, $n_real real / $n_bare bare launches"
printf '%-30s %10s %10s %12s\n' "" real bare "real vs bare"
printf '%-30s %10s %10s %11sx\n' "exec -> main mapped, median ms" "$r_med" "$b_med" "$ratio"
printf '%-30s %10s %10s %11sx\n' "exec -> main mapped, p90 ms" "$r_p90" "$b_p90" "$ratio90"
printf '%-30s %10s %10s %11sx\n' "  median of ABBA-pair ratios" "" "" "$pair_med"
printf '%-30s %10s %10s %12s\n' "exec -> splash mapped, median" "$s_med" "-" ""
c_real=$(stat "$WORK/real.tsv" 9 median); c_bare=$(stat "$WORK/bare.tsv" 9 median)
printf '%-30s %10s %10s %11sx\n' "processor time to main, median" "$c_real" "$c_bare" "$(calc "$c_real / $c_bare")"
declare -A MEM_DIFF
col=3
for name in "peak RSS" "peak PSS" "idle RSS" "idle PSS"; do
  rm_=$(mib "$(stat "$WORK/real.tsv" "$col" median)")
  bm_=$(mib "$(stat "$WORK/bare.tsv" "$col" median)")
  d=$(awk "BEGIN { printf \"%+.1f\", $rm_ - $bm_ }")
  MEM_DIFF[$name]="$d"
  printf '%-30s %10s %10s %12s\n' "$name, median MiB" "$rm_" "$bm_" "$d"
  col=$((col + 1))
done
printf '%-30s %10s %10s\n' "processes (max)" "$(cut -f7 "$WORK/real.tsv" | sort -n | tail -1)" \
  "$(cut -f7 "$WORK/bare.tsv" | sort -n | tail -1)"

verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT MET"; fi; }
echo
echo "Goals:"
echo "  start-up median real/bare <= 1.30x: ${ratio}x -> $(verdict "$ratio <= 1.30")"
for name in "peak RSS" "peak PSS" "idle RSS" "idle PSS"; do
  # Peak may exceed the bare window by 60 MiB (the splash's page), idle by 25.
  limit=25
  [[ "$name" == peak* ]] && limit=60
  echo "  $name real <= bare + $limit MiB: ${MEM_DIFF[$name]} MiB -> $(verdict "${MEM_DIFF[$name]} <= $limit")"
done
[ "$FAILED" -eq 0 ] || echo "  ($FAILED launches failed and were left out)"

if [ "$DETAIL" = 1 ]; then
  for which in real bare; do
    echo
    echo "Last $which launch, per process (pid, ppid, name):"
    sed 's/^/  /' "$WORK/last-$which.err"
  done
fi
[ "$FAILED" -eq 0 ]
