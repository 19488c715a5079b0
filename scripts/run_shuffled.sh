#!/usr/bin/env bash
# Runs every test program of a build whole, in one process each, with the tests in shuffled order,
# once per seed; stops at the first failure. Finds tests that lean on what an earlier test left
# behind, which ctest (one test per process) never shows.
#   scripts/run_shuffled.sh [build folder]     seeds from $SEEDS (default "1 2 3")
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$top/build}}" && pwd)"
seeds="${SEEDS:-1 2 3}"
export QT_QPA_PLATFORM=offscreen

mapfile -t programs < <(find "$build/bin" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "run_shuffled: no test programs in $build/bin" >&2
  exit 1
fi
for seed in $seeds; do
  for program in "${programs[@]}"; do
    name="$(basename "$program")"
    log="$(mktemp "${TMPDIR:-/tmp}/shuffled-$name-$seed.XXXXXX")"
    # A whole program is bounded, so that a hang ends the run instead of blocking it.
    if timeout --kill-after=10 1800 "$program" --gtest_shuffle --gtest_random_seed="$seed" \
         --gtest_brief=1 >"$log" 2>&1; then
      echo "passed: $name (seed $seed)"
      rm -f "$log"
    else
      status=$?
      echo "FAILED: $name (seed $seed, exit status $status); its output:" >&2
      tail -n 200 "$log" >&2
      echo "(whole output in $log)" >&2
      exit 1
    fi
  done
done
echo "every test program passed shuffled with seeds: $seeds"
