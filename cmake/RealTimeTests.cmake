# Tests that depend on real-time sound (stations streaming through their cards, the tests' plugin
# card on its own clock, a private sound server driving it) hold slots of the ctest resource
# "realtime" while they run. scripts/run_tests.sh gives that resource two slots a processor it may
# use (the resource file it writes into the build folder), so that ctest never runs more of them at once than the machine
# serves, however many other tests its -j lets run beside them. A plain ctest without that resource
# file runs them unbounded.
#
# What one such test costs, measured on a loaded machine: a pair of stations streaming voice 3 to 6 %
# of a core on average, but its audio threads must be served within a few milliseconds of each
# block; a private sound server drives its card by timer, a third program on the same deadline.
#   RELAY_REALTIME_PAIR   stations (one or two) or a device streaming through their cards: one slot
#   RELAY_REALTIME_SERVER a private sound server (and what plays through it): two slots
set(RELAY_REALTIME_PAIR RESOURCE_GROUPS "realtime:1")
set(RELAY_REALTIME_SERVER RESOURCE_GROUPS "realtime:2")
