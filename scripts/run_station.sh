#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station from its build folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install_packages.sh"
# The program (with its port library) only: on a built tree the build tool finds nothing to do.
RELAY_BUILD_TARGETS=Ulmero110d "$top/scripts/build.sh"
# Without a display the program itself runs offscreen, and says so on its output and in its log.
exec "${BUILD_DIR:-$top/build}/bin/Ulmero110d"
