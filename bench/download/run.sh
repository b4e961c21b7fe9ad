#!/usr/bin/env bash
# Download figures against the loopback fake services:
#   1. a 1 GiB body: `download` against `curl -o` of the same URL, and the
#      peak resident set size of the downloading process;
#   2. 200 parallel small downloads under a 1024 descriptor limit.
# Usage: bench/download/run.sh [build-dir] [bytes]   (defaults: build, 1 GiB)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build}"
size="${2:-1073741824}"
bench="$build/bench/vd_bench_download"
[[ -x "$bench" ]] || { echo "build the target vd_bench_download in $build first" >&2; exit 1; }

work="$(mktemp -d /tmp/vd-download-bench-XXXXXX)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server ends with its standard input, which is this pipe.
mkfifo "$work/server-in"
node "$repo/tests/fakes/server.mjs" --port 0 --exit-with-stdin <"$work/server-in" >"$work/server-out" 2>&1 &
server_pid=$!
exec 7>"$work/server-in"
for _ in $(seq 200); do grep -q '^listening' "$work/server-out" 2>/dev/null && break; sleep 0.05; done
port="$(awk '/^listening/{print $2}' "$work/server-out")"
[[ -n "$port" ]] || { echo "fake services did not start" >&2; cat "$work/server-out" >&2; exit 1; }
url="http://127.0.0.1:$port/bytes/$size"
mkdir -p "$work/dl"

figure() { grep "^$1 " | awk '{print $2}'; }

echo "== $size bytes from $url"
for round in 1 2 3; do
  curl_out="$(curl -s -o "$work/curl.bin" -w '%{size_download} %{time_total}\n' "$url")"
  curl_bytes="${curl_out% *}"
  curl_secs="${curl_out#* }"
  rm -f "$work/curl.bin"
  ours="$("$bench" one "$url" "$work/dl")"
  rm -f "$work/dl/bench-one.bin"
  ours_secs="$(figure seconds <<<"$ours")"
  rss="$(figure peak_rss_kib <<<"$ours")"
  awk -v r="$round" -v cb="$curl_bytes" -v cs="$curl_secs" -v os="$ours_secs" -v rss="$rss" 'BEGIN {
    cm = cb / 1048576 / cs; om = cb / 1048576 / os;
    printf "round %d: curl -o %.1f MiB/s (%.2f s), download %.1f MiB/s (%.2f s), ratio %.2fx, peak RSS %.1f MiB\n",
           r, cm, cs, om, os, om / cm, rss / 1024 }'
done

echo "== 200 parallel downloads of 64 KiB"
"$bench" parallel "http://127.0.0.1:$port" "$work/dl" 200 65536 | grep -v '^Requested download from'
