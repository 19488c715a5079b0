#!/usr/bin/env bash
# Measures the CPU a client station uses while it waits in its connection panel for a server that
# never answers: a copy of the program (built first) in a temporary folder, offscreen, set to connect at
# start to 127.0.0.1 on a free port where nothing listens. Prints the share of one core over the
# measured time (default 30 s; give another number of seconds as the first argument).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
seconds="${1:-30}"
settle=3

# The station alone is built: on a built tree the build tool finds nothing to do.
RELAY_BUILD_TARGETS=Ulmero110d "$top/scripts/build.sh" >/dev/null
program="$build/bin/Ulmero110d"

folder="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  if [ -n "${BENCH_KEEP:-}" ]; then echo "folder kept: $folder" >&2; else rm -rf "$folder"; fi
}
trap cleanup EXIT

cp "$program" "$folder/"
cp "$build"/bin/KQ_*.txt "$folder/"

# A port that was free a moment ago: bound on the loopback address, then closed again.
port="$(perl -MIO::Socket::INET -e \
  'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Proto => "tcp") or die; print $s->sockport')"

# The options file from its offset table: client, auto connect, no server of its own.
perl -e '
  my ($port, $file) = @ARGV;
  my $b = "\0" x 900;
  sub put { my ($at, $bytes) = @_; substr($b, $at, length $bytes) = $bytes; }
  put(0, "KQ v 1.11");
  put(15, pack("C", 0));                          # ServerMode: client
  put(16, pack("l<", $port));                     # Port1 (not opened: no server of its own)
  put(20, pack("s<", 0));                         # Port2
  put(22, pack("l<", $port));                     # ServerPort1: where nothing listens
  put(26, pack("s<", 0));                         # ServerPort2
  put(28, pack("s<", 0));                         # ClientPort2
  put(30, pack("CC", 1, 0));                      # AutoConnect on, StayServerOn off
  my $at = 32;
  for my $text ("127.0.0.1", "", "", "") { put($at, pack("l<", length $text) . $text); $at += 4 + length $text; }
  put(300, pack("l<l<f<s<s<s<l<s<CC", 0, 0, 1.01, 1000, 350, 500, 4, 100, 0, 1));
  put(500, pack("l<l<l<l<Cd<d<", 888, 128, 3, 1, 1, 0.0012, 0.0009));
  put(700, pack("Cl<", 0, 1));                    # not on top, English
  put(720, pack("CC", 0, 5));
  put(730, pack("CC", 0, 5));
  open(my $out, ">:raw", $file) or die; print $out $b; close $out;
' "$port" "$folder/KQ1.o"
printf 'NIC=001\nPassword=BENCH001\n' > "$folder/KQ1.id"
chmod 600 "$folder/KQ1.o" "$folder/KQ1.id"

cpu_ticks() {
  # utime and stime: fields 14 and 15, counted after the command name in parentheses.
  sed -e 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

(cd "$folder" && QT_QPA_PLATFORM=offscreen exec ./Ulmero110d >output.txt 2>&1) &
pid=$!
sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the station ended during its start:" >&2; cat "$folder/output.txt" >&2; exit 1; }

hz="$(getconf CLK_TCK)"
before="$(cpu_ticks "$pid")"
sleep "$seconds"
after="$(cpu_ticks "$pid")"
kill -0 "$pid" 2>/dev/null || { echo "the station ended during the measurement" >&2; exit 1; }

attempts="$(cat "$folder"/LOG/ITCLOG* 2>/dev/null | grep -c 'TRY to RE-CONNECT' || true)"
awk -v t="$((after - before))" -v hz="$hz" -v s="$seconds" -v p="$port" -v a="$attempts" 'BEGIN {
  printf "client waiting for 127.0.0.1:%d: %.2f %% of a core over %d s (%d reconnect attempts logged)\n",
         p, 100.0 * t / hz / s, s, a }'
