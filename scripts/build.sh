#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); extra arguments, and those in
# $RELAY_CMAKE_ARGS, go to cmake's configure step.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
read -r -a extra <<< "${RELAY_CMAKE_ARGS:-}"
cmake -S "$top" -B "$build" "${extra[@]}" "$@"
cmake --build "$build" -j"$(nproc)"
