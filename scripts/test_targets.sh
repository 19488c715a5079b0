#!/usr/bin/env bash
# Prints the build targets of the test programs that a ctest selection runs, one a line, read from
# a build folder whose programs are built (their tests and labels are known only then):
#   scripts/test_targets.sh <build folder> [ctest selection, e.g. -LE slow]
# A pass that runs only that selection builds these targets and what they need, and no more (no
# benches, no programs of tests it leaves out); each program's own dependencies bring the station
# and the fixtures it starts.
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
(cd "$build" && ctest -N -V "$@") | awk -v bin="$build/bin/" '
  / Test command: / {
    for (i = 4; i <= NF; i++) {
      word = $i
      gsub(/"/, "", word)  # ctest quotes the arguments
      if (index(word, bin) != 1) continue
      name = substr(word, length(bin) + 1)
      if (name !~ /\// && !seen[name]++) print name
    }
  }'
