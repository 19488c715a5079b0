#!/usr/bin/env bash
# Starts an idle linked pair of stations on 127.0.0.1 (free ports, own temporary folders, offscreen,
# the fake parallel-port library) and prints each station's processor time over the given seconds
# (default 30) as a ratio to a floor program whose one thread wakes at the status tick's rate and
# does no work, with the load average and each thread's wake-ups a second. Builds first; the build
# folder is build/ or $BUILD_DIR.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
# The benchmark program and what it starts (the station, its port libraries) only, not the tests.
RELAY_BUILD_TARGETS=bench_idle_cpu "$top/scripts/build.sh" >/dev/null
exec "$build/bin/bench_idle_cpu" "${1:-30}"
