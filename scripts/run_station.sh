#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station from its build folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install_packages.sh"
# The program (with its port library) only: on a built tree the build tool finds nothing to do.
RELAY_BUILD_TARGETS=Ulmero110d "$top/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: the station runs on the offscreen platform (no window is visible)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "${BUILD_DIR:-$top/build}/bin/Ulmero110d"
