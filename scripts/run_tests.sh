#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The GUI tests run offscreen; the tests of
# the X11 keyboard run under a private Xvfb server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install_packages.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-$top/build}"
# $RELAY_CTEST_ARGS may narrow the run (CI leaves the programs started as processes out of its
# thread-sanitizer pass).
read -r -a ctest_args <<< "${RELAY_CTEST_ARGS:-}"
ctest --output-on-failure --timeout 600 -j"$(nproc)" "${ctest_args[@]}"
