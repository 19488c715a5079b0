#!/usr/bin/env bash
# Starts a pair of stations on 127.0.0.1 for each clock factor (default 1.00005 and 1.001: 50 ppm
# and 0.1 %), each station with the tests' plugin card as its sound card, the client's running at
# the factor; carries one transmission of the given seconds (default 600) from each client to its
# server, the pairs side by side, and prints how the delay changed from the start of each
# transmission to its end, per hour, against what the fast card gained in that time, with the
# blocks dropped and the underruns of the receiver's card. Builds first; the build folder is
# build/ or $BUILD_DIR.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
RELAY_BUILD_TARGETS="${RELAY_BUILD_TARGETS:-bench_drift Ulmero110d fake_icentr clock_card}" "$top/scripts/build.sh" >/dev/null
exec "$build/bin/bench_drift" "${1:-600}" "${@:2}"
