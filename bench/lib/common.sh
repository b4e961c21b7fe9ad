# Shell helpers of the whole-program benches (sourced by their run.sh).
# Needs ROOT (the repository) and WORK (the run's folder).

wait_for() {  # command..., up to 10 s
  local i
  for ((i = 0; i < 100; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The fake services on 127.0.0.1:4510, started here unless something already
# answers there; sets FAKES_PID when it starts them.
start_fakes_unless_running() {
  if curl -fsS http://127.0.0.1:4510/__control/status >/dev/null 2>&1; then
    echo "run.sh: port 4510 already has fake services; using them" >&2
    return 0
  fi
  node "$ROOT/tests/fakes/server.mjs" --port 4510 >"$WORK/fakes.log" 2>&1 &
  FAKES_PID=$!
  wait_for grep -q '^listening' "$WORK/fakes.log" || { echo "run.sh: fake services did not start" >&2; exit 1; }
}
