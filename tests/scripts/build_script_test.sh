#!/usr/bin/env bash
# scripts/build.sh against a stand-in cmake that notes its calls: the configure step runs for a new
# build folder and whenever the cmake arguments differ from the last configure, and only then.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$CALLS"
if [ "$1" = "-S" ]; then mkdir -p "$4"; touch "$4/CMakeCache.txt"; fi
STUB
chmod +x "$work/bin/cmake"
export CALLS="$work/calls"

failures=0
# Runs build.sh with RELAY_CMAKE_ARGS=$1 and its own arguments after $2 (the expected configure
# call, or "none").
check() {
  local cmake_args="$1" expected="$2"
  shift 2
  : > "$CALLS"
  PATH="$work/bin:$PATH" BUILD_DIR="$work/build" RELAY_CMAKE_ARGS="$cmake_args" "$top/scripts/build.sh" "$@"
  local configured
  configured="$(grep -e '^-S ' "$CALLS" || echo none)"
  [ "$expected" != none ] && expected="-S $top -B $work/build${expected:+ $expected}"
  if [ "$configured" != "$expected" ]; then
    echo "RELAY_CMAKE_ARGS='$cmake_args' args='$*': configure was '$configured', expected '$expected'"
    failures=$((failures + 1))
  fi
  grep -q -e '^--build ' "$CALLS" || { echo "no build step"; failures=$((failures + 1)); }
}

check "" ""                          # a new build folder
check "" none                        # nothing changed
check "-DRELAY_WERROR=ON" "-DRELAY_WERROR=ON"
check "-DRELAY_WERROR=ON" none
check "-DRELAY_WERROR=ON -DX=1" "-DRELAY_WERROR=ON -DX=1"
check "-DRELAY_WERROR=ON" none -DX=1         # the same arguments, from both places
rm "$work/build/CMakeCache.txt"
check "-DRELAY_WERROR=ON" "-DRELAY_WERROR=ON -DX=1" -DX=1   # a cache removed by hand

: > "$CALLS"
PATH="$work/bin:$PATH" BUILD_DIR="$work/build" RELAY_BUILD_TARGETS="Ulmero110d icentr" \
  RELAY_CMAKE_ARGS="-DRELAY_WERROR=ON" "$top/scripts/build.sh" -DX=1
grep -q -e '--target Ulmero110d icentr$' "$CALLS" || { echo "targets not passed: $(cat "$CALLS")"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "build.sh: every case passed"
exit "$failures"
