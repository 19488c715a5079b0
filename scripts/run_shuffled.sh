#!/usr/bin/env bash
# Runs every test program of a build whole, in one process each, with the tests in shuffled order,
# once per seed. Finds tests that lean on what an earlier test left behind, which ctest (one test per
# process) never shows.
#   scripts/run_shuffled.sh [build folder]     seeds from $SEEDS (default "1 2 3")
# The program of the long-store tests is left out (below).
# The programs of one seed run side by side: each test takes free ports and its own temporary
# folders, and most of their time is spent waiting on the protocol's timers, so a seed takes about as
# long as its longest program. $SHUFFLED_JOBS caps how many run at once (default: two a core, at least six).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$top/build}}" && pwd)"
seeds="${SEEDS:-1 2 3}"
export QT_QPA_PLATFORM=offscreen

# The programs, the longest first by what ctest last measured of their tests in this build (its cost
# data), so that the longest do not start last; programs without such figures follow by name.
longest_first() {
  local costs="$build/Testing/Temporary/CTestCostData.txt"
  {
    if [ -f "$costs" ]; then
      (cd "$build" && ctest -N -V 2>/dev/null) | awk -v costs="$costs" '
        BEGIN { while ((getline line < costs) > 0) { if (line ~ /^---/) break; split(line, f, " "); cost[f[1]] = f[3] } }
        / Test command: / { program = $4 }
        /^ *Test +#[0-9]+: / { name = $3; if (name in cost) total[program] += cost[name] }
        END { for (p in total) printf "%d %s\n", total[p], p }'
    fi
    find "$build/bin" -maxdepth 1 -type f -name '*_tests' -perm -u+x -printf '0 %p\n'
  } | sort -k1,1nr -k2 | awk -v bin="$build/bin/" \
        'index($2, bin) == 1 && $2 ~ /_tests$/ && !seen[$2]++ { print $2 }'
}
# Programs left out: the long-store tests (two cases of one fixture, each a minute of capture and
# a minute of playout) would make a seed last as long as they do; ctest's main pass runs them beside
# the other tests. $SHUFFLED_LEAVE_OUT (names separated by blanks) sets another list.
read -r -a leave_out <<< "${SHUFFLED_LEAVE_OUT-long_store_e2e_tests}"
kept() {
  local name
  while read -r program; do
    name="$(basename "$program")"
    [[ " ${leave_out[*]} " == *" $name "* ]] || echo "$program"
  done
}
mapfile -t programs < <(longest_first | kept)
if [ ${#programs[@]} -eq 0 ]; then
  echo "run_shuffled: no test programs in $build/bin" >&2
  exit 1
fi
# Two programs a core, at least six: on two cores every program at once starved the stations' audio
# and a window test missed its steps, and on eight, three a core (each program a run of two-station
# tests) once delayed a window's answer past its bound. A seed lasts as long as its longest program
# either way, as long as the others fit beside it.
cores="$(nproc)"
jobs="${SHUFFLED_JOBS:-$(( cores * 2 > 6 ? cores * 2 : 6 ))}"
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
