#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The GUI tests run offscreen; the tests of
# the X11 keyboard run under a private Xvfb server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install_packages.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-$top/build}"
ctest --output-on-failure --timeout 600 -j"$(nproc)"
