#!/usr/bin/env bash
# scripts/bench_voice.sh against a stand-in cmake that notes its calls and stand-in bench programs:
# each mode builds the one program it runs, and runs it.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$CALLS"
if [ "$1" = "-S" ]; then mkdir -p "$4"; touch "$4/CMakeCache.txt"; fi
STUB
for program in bench_voice bench_voice_real bench_voice_desktop; do
  printf '#!/usr/bin/env bash\necho "%s $*" >> "$RAN"\n' "$program" > "$work/build/bin/$program"
done
chmod +x "$work/bin/cmake" "$work/build/bin/"*
export CALLS="$work/calls" RAN="$work/ran"

failures=0
# Runs bench_voice.sh with the arguments after $1 (the one target it must build and run).
check() {
  local program="$1"
  shift
  : > "$CALLS"
  : > "$RAN"
  PATH="$work/bin:$PATH" BUILD_DIR="$work/build" "$top/scripts/bench_voice.sh" "$@" > /dev/null
  local built
  built="$(grep -e '^--build ' "$CALLS" | sed -n 's/.*--target //p')"
  if [ "$built" != "$program" ]; then
    echo "bench_voice.sh $*: built '$built', expected '$program'"
    failures=$((failures + 1))
  fi
  if [ "$(cut -d' ' -f1 "$RAN")" != "$program" ]; then
    echo "bench_voice.sh $*: ran '$(cat "$RAN")', expected $program"
    failures=$((failures + 1))
  fi
}

check bench_voice                    # the default mode
check bench_voice 30                 # the default mode for 30 seconds
check bench_voice_real clock 1.01 30
check bench_voice_real pulse 30
check bench_voice_desktop pipewire card busy 30

[ "$failures" -eq 0 ] && echo "bench_voice.sh: every case passed"
exit "$failures"
