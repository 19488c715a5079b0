#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); extra arguments, and those in
# $RELAY_CMAKE_ARGS, go to cmake's configure step.
#
# The configure step runs only when the build folder has no cache yet or when those arguments
# differ from the ones the folder was last configured with (kept in .relay_cmake_args); otherwise
# the build tool alone finds what changed, and reruns the configure step itself when a CMake file
# changed. $RELAY_BUILD_TARGETS (names separated by blanks) builds those targets and what they
# need instead of all.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
read -r -a extra <<< "${RELAY_CMAKE_ARGS:-}"
args=("${extra[@]}" "$@")
stamp="$build/.relay_cmake_args"
wanted="$(printf '%s\n' "${args[@]}")"
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  cmake -S "$top" -B "$build" "${args[@]}"
  printf '%s' "$wanted" > "$stamp"
fi
read -r -a targets <<< "${RELAY_BUILD_TARGETS:-}"
[ ${#targets[@]} -gt 0 ] && targets=(--target "${targets[@]}")
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
