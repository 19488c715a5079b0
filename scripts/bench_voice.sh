#!/usr/bin/env bash
# Starts a linked pair of stations on 127.0.0.1 (free ports, own temporary folders, offscreen, the
# fake parallel-port library, file-backed ALSA sound cards) and prints the mouth-to-ear latency of a
# tone burst from the client to the server beside its floor and the excess over it, each station's
# processor time while both stream voice for the given seconds (default 60) as a ratio to a floor
# program whose threads wake at the design's rates and do no work (with the load average and each
# thread's wake-ups a second, from the scheduler's counters), their resident memory at start and
# end, and the keying delay of a second pair wired to its radios: from the client's radio starting
# to receive to the server's Out32(888, 1), and from its end to Out32(888, 0); the same for the
# client's REMOTE PTT held with the mouse on a private X server (from the press, and from the
# server's drained queue), beside the loopback round trip; and the time a full store-and-forward
# buffer takes to reach the server at a link-up, against its playing time. Builds first; the
# build folder is build/ or $BUILD_DIR.
#
# Over sound systems on their own clock, through real ALSA, a steady tone from the client to the
# server: "clock <factor> [seconds]" on the tests' plugin card, the server's card at that factor of
# the client's; "pulse [seconds]" on a private sound server with null sinks. Each prints the blocks
# lost, the longest gap, the underruns counted, the delay at the start and the end and its change
# an hour (plugin card), and each station's processor time against the floor program.
#
# On a desktop's sound path, counted tone spurts from the client to the server, whose playback goes
# onto the plugin card with mmap access: "pipewire alsa|pulse|card [quiet|busy] [seconds]" through
# a private PipeWire's ALSA plugin, through its pulse server by ALSA's pulse plugin, or on the card
# alone for reference; "busy" runs a processor hog on each core the bench may use (run it under
# taskset to choose them). Each prints what the pulse mode prints, the holes inside spurts, and per
# spurt mouth-to-ear at the server's card and the radio's keying before the first block played and
# release after the last (the fake port library's timed record), and audio played unkeyed. The
# private PipeWire is downloaded into the build folder first (scripts/fetch_pipewire.sh).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
# The benchmark program of the mode and what it starts (the station, its port libraries, the plugin
# card) only, not the tests nor the other mode's program.
case "${1:-}" in
clock | pulse) program=bench_voice_real ;;
pipewire) program=bench_voice_desktop ;;
*) program=bench_voice ;;
esac
RELAY_BUILD_TARGETS="$program" "$top/scripts/build.sh" >/dev/null
case "${1:-}" in
clock) exec "$build/bin/bench_voice_real" clock "${2:-1.001}" "${3:-60}" ;;
pulse) exec "$build/bin/bench_voice_real" pulse "${2:-60}" ;;
pipewire)
  [ "${2:-alsa}" = card ] || "$top/scripts/fetch_pipewire.sh" "$build/pipewire"
  exec "$build/bin/bench_voice_desktop" "${2:-alsa}" "${3:-quiet}" "${4:-60}" ;;
*) exec "$build/bin/bench_voice" "${1:-60}" ;;
esac
