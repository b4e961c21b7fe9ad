# Sourced by the other scripts: common paths and the toolchain on PATH.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# A Node.js of our own when the system's is too old for the web build.
if [ -x "$ROOT/.tools/node/bin/node" ]; then
  export PATH="$ROOT/.tools/node/bin:$PATH"
fi
export NG_CLI_ANALYTICS=false
export CI="${CI:-1}"
