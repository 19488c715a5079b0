// Ports on 127.0.0.1 that no socket holds at the moment, for the stations and peers a test starts.
// The system picks each one (a bind to port 0); it is released again for the station to take, so
// a test never depends on a fixed port that another copy of the suite may hold.
#pragma once

#include <vector>

enum class PortKind { Tcp, Udp };

// count distinct ports of the kind: every probe stays bound until all are chosen, so none repeats.
// With below, every port is under it: the system picks only from its high range, so such ports are
// tried from a random start instead, each bound to see that nothing holds it.
std::vector<int> FreePorts(PortKind kind, int count, int below = 0);
int FreeTcpPort();
int FreeUdpPort();

// The ports of one station: its TCP listener and the UDP ports of its server and client sides.
struct StationPorts {
    int tcp = 0;
    int serverUdp = 0;
    int clientUdp = 0;
};
StationPorts FreeStationPorts();
