#!/usr/bin/env bash
# scripts/install_packages.sh against stand-in package tools: root installs directly, another user
# through sudo, and a user without sudo is told to run it as root or through su, with nothing run.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in grep dirname; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
# Reports every package as installed when ALL_INSTALLED is set, else none.
printf '#!%s\nshift 2\n[ -n "${ALL_INSTALLED:-}" ] && for p; do printf "%%s\\tii \\n" "$p"; done\nexit 0\n' \
  "$BASH" > "$work/bin/dpkg-query"
printf '#!%s\necho "${UID_OF_USER:-1000}"\n' "$BASH" > "$work/bin/id"
printf '#!%s\necho "apt-get $*" >> "$CALLS"\n' "$BASH" > "$work/bin/apt-get"
printf '#!%s\necho "sudo" >> "$CALLS"\n"$@"\n' "$BASH" > "$work/sudo"
chmod +x "$work/bin/"* "$work/sudo"
export CALLS="$work/calls"
packages="$(grep -v '^\s*$' "$top/scripts/packages.txt" | tr '\n' ' ')"
packages="${packages% }"

failures=0
# Runs the script with the environment assignments given; $1 is the expected exit status, $2 the
# calls expected, one a line.
check() {
  local status="$1" expected="$2"
  shift 2
  : > "$CALLS"
  local got=0
  env -i PATH="$work/bin" CALLS="$CALLS" "$@" "$BASH" "$top/scripts/install_packages.sh" \
    > "$work/out" 2> "$work/err" || got=$?
  if [ "$got" != "$status" ] || [ "$(cat "$CALLS")" != "$expected" ]; then
    echo "$*: exit $got (expected $status), calls:"; cat "$CALLS"; echo "expected:"; echo "$expected"
    cat "$work/err"
    failures=$((failures + 1))
  fi
}

install="apt-get install -y --no-install-recommends $packages"
check 0 "" ALL_INSTALLED=1
check 0 "$install" UID_OF_USER=0
ln -s "$work/sudo" "$work/bin/sudo"
check 0 "sudo
$install"
rm "$work/bin/sudo"
check 1 ""
grep -qF "Run this script as root" "$work/err" || { echo "no advice to run it as root"; failures=$((failures + 1)); }
grep -qF "su -c 'apt-get update && $install'" "$work/err" ||
  { echo "no su command: $(cat "$work/err")"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "install_packages.sh: every case passed"
exit "$failures"
