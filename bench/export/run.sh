#!/usr/bin/env bash
# Import of an exported model against the loopback fake second product: the
# upload of a 1 GiB file by the import client against `curl -T` of the same
# file to an upload address of the same fake, and the peak resident set size
# of the importing process.
# Usage: bench/export/run.sh [build-dir] [bytes]   (defaults: build, 1 GiB)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build}"
size="${2:-1073741824}"
bench="$build/bench/vd_bench_export"
[[ -x "$bench" ]] || { echo "build the target vd_bench_export in $build first" >&2; exit 1; }

work="$(mktemp -d /tmp/vd-export-bench-XXXXXX)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/server-in"
node "$repo/tests/fakes/server.mjs" --port 0 --exit-with-stdin <"$work/server-in" >"$work/server-out" 2>&1 &
server_pid=$!
exec 7>"$work/server-in"
for _ in $(seq 200); do grep -q '^listening' "$work/server-out" 2>/dev/null && break; sleep 0.05; done
port="$(awk '/^listening/{print $2}' "$work/server-out")"
[[ -n "$port" ]] || { echo "fake services did not start" >&2; cat "$work/server-out" >&2; exit 1; }
base="http://127.0.0.1:$port/service/gateway/orvel-manager"

# Written once; both uploads then read it from the page cache.
head -c "$size" /dev/urandom >"$work/model.json"
figure() { grep "^$1 " | awk '{print $2}'; }

echo "== $size bytes to $base"
for round in 1 2 3; do
  put_url="$(curl -s -H 'Authorization: Bearer bench' -H 'Content-Type: application/json' \
    -d '{"fileName":"Bench.rvt","view":"{3D}"}' "$base/project/curl/import" |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).putFileUrl))')"
  curl_out="$(curl -s -o /dev/null -T "$work/model.json" -w '%{size_upload} %{time_total} %{http_code}\n' "$put_url")"
  read -r curl_bytes curl_secs code <<<"$curl_out"
  [[ "$code" == 201 ]] || { echo "curl upload answered $code" >&2; exit 1; }
  ours="$("$bench" "$base" "$work/model.json" | grep -v '^create_import: ')"
  ours_secs="$(figure seconds <<<"$ours")"
  rss="$(figure peak_rss_kib <<<"$ours")"
  awk -v r="$round" -v cb="$curl_bytes" -v cs="$curl_secs" -v os="$ours_secs" -v rss="$rss" 'BEGIN {
    cm = cb / 1048576 / cs; om = cb / 1048576 / os;
    printf "round %d: curl -T %.1f MiB/s (%.2f s), import %.1f MiB/s (%.2f s), ratio %.2fx, peak RSS %.1f MiB\n",
           r, cm, cs, om, os, om / cm, rss / 1024 }'
done
