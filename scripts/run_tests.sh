#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The GUI tests run offscreen; the tests of
# the X11 keyboard run under a private Xvfb server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install_packages.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# Under the address sanitizer, leaks inside libraries outside the project are not reported.
export LSAN_OPTIONS="suppressions=$top/tests/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Under the thread sanitizer, races on the toolkit's own memory ordered by its invisible locks.
export TSAN_OPTIONS="suppressions=$top/tests/tsan_suppressions.txt${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "${BUILD_DIR:-$top/build}"
# The tests' private PipeWire, downloaded once into the build folder (its tests skip without it).
"$top/scripts/fetch_pipewire.sh" "$PWD/pipewire"
# $RELAY_CTEST_ARGS may narrow the run (CI leaves the programs started as processes out of its
# thread-sanitizer pass).
read -r -a ctest_args <<< "${RELAY_CTEST_ARGS:-}"
# Tests that depend on real-time sound hold slots of the resource "realtime" (cmake/RealTimeTests.cmake):
# two a processor this run may use (nproc follows taskset), whatever the -j below lets run beside them.
cat > realtime_resources.json <<JSON
{ "version": { "major": 1, "minor": 0 },
  "local": [ { "realtime": [ { "id": "processors", "slots": $(( $(nproc) * 2 )) } ] } ] }
JSON
# Three tests a core: the tests mostly wait on the protocol's timers and on real-time audio (a whole
# run costs about a seventh of its test time in processor time), so three a core keep the cores
# under half busy; more would let a loaded sanitizer build starve the stations' audio threads.
# $RELAY_CTEST_JOBS sets another number.
ctest --output-on-failure --timeout 600 --resource-spec-file realtime_resources.json -j"${RELAY_CTEST_JOBS:-$(( $(nproc) * 3 ))}" "${ctest_args[@]}"
