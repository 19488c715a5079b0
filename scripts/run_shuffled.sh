#!/usr/bin/env bash
# Runs every test program of a build whole, in one process each, with the tests in shuffled order,
# once per seed. Finds tests that lean on what an earlier test left behind, which ctest (one test per
# process) never shows.
#   scripts/run_shuffled.sh [build folder]     seeds from $SEEDS (default "1 2 3")
# The programs of one seed run side by side: each test takes free ports and its own temporary
# folders, and most of their time is spent waiting on the protocol's timers, so a seed takes about as
# long as its longest program. $SHUFFLED_JOBS caps how many run at once (default: all of them).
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
jobs="${SHUFFLED_JOBS:-${#programs[@]}}"
logs="$(mktemp -d "${TMPDIR:-/tmp}/shuffled.XXXXXX")"

# One program, bounded so that a hang ends the run instead of blocking it; leaves its exit status
# and its time in seconds beside its log.
run_one() {
  local program="$1" seed="$2" log="$3" began=$SECONDS status=0
  timeout --kill-after=10 1800 "$program" --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1 >"$log" 2>&1 || status=$?
  echo "$status $((SECONDS - began))" >"$log.result"
}

for seed in $seeds; do
  began=$SECONDS
  running=0
  for program in "${programs[@]}"; do
    if (( running >= jobs )); then
      wait -n || true
      running=$((running - 1))
    fi
    run_one "$program" "$seed" "$logs/$(basename "$program")-$seed.log" &
    running=$((running + 1))
  done
  wait
  failed=0
  for program in "${programs[@]}"; do
    name="$(basename "$program")"
    log="$logs/$name-$seed.log"
    read -r status took <"$log.result"
    if [ "$status" -eq 0 ]; then
      echo "passed: $name (seed $seed, ${took} s)"
    else
      failed=1
      echo "FAILED: $name (seed $seed, exit status $status, ${took} s); its output:" >&2
      tail -n 200 "$log" >&2
      echo "(whole output in $log)" >&2
    fi
  done
  echo "seed $seed: ${#programs[@]} programs side by side in $((SECONDS - began)) s"
  [ "$failed" -eq 0 ] || exit 1
done
rm -rf "$logs"
echo "every test program passed shuffled with seeds: $seeds"
