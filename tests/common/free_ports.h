// Ports on 127.0.0.1 that no socket holds at the moment, for the stations and peers a test starts.
// Each is tried from a random start below the system's range of ephemeral ports and released again
// for the station to take, so a test never depends on a fixed port that another copy of the suite
// may hold. Below that range, no socket that binds port 0 or connects (a relay, a proxy, another
// test's station) can take the port in the moment between the choice and the station's bind: with
// many tests side by side, a port the system had picked from its ephemeral range was taken so.
#pragma once

#include <vector>

enum class PortKind { Tcp, Udp };

// count distinct ports of the kind: every probe stays bound until all are chosen, so none repeats.
// With below, every port is under it (else under the ephemeral range); each is bound to see that
// nothing holds it.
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
