#!/usr/bin/env bash
# Starts a linked pair of stations on 127.0.0.1 (free ports, own temporary folders, offscreen, the
# fake parallel-port library, file-backed ALSA sound cards) and prints the mouth-to-ear latency of a
# tone burst from the client to the server beside its floor, each station's processor time
# while both stream voice for the given seconds (default 60) and their resident memory at start and
# end. Builds first; the build folder is build/ or $BUILD_DIR.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" >/dev/null
exec "$build/bin/bench_voice" "${1:-60}"
