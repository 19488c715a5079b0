#!/usr/bin/env bash
# The README's try-out copy, run as written against this build: each station folder it makes holds
# the manual that the distribution carries, so "Manual (F1)" finds its pages there.
# $1: the build folder (the README's build/), $2: the distribution's MANUAL folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1" manual="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/top"
ln -s "$build" "$work/top/build"
sed -n '/^    for side in server client; do$/,/^    done$/s/^    //p' "$top/README.md" > "$work/copy.sh"
[ -s "$work/copy.sh" ] || { echo "the README has no try-out copy command"; exit 1; }

(cd "$work/top" && HOME="$work/home" bash -e "$work/copy.sh")

failures=0
# The program folder of the build, then the two folders the README's command made.
for folder in "$build/bin" "$work/home/relay/server" "$work/home/relay/client"; do
  if ! diff -r "$manual" "$folder/MANUAL" > "$work/diff" 2>&1; then
    echo "$folder: not the distribution's manual:"; cat "$work/diff"
    failures=$((failures + 1))
  fi
  [ -x "$folder/Ulmero110d" ] || { echo "$folder: no program"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "try-out folders: each holds the program and its manual"
exit "$failures"
