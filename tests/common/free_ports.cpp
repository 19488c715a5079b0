#include "tests/common/free_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr int FirstUnprivilegedPort = 1024;

// A socket bound to 127.0.0.1 at the given port (0: one the system chooses); closed when it goes.
class PortProbe {
public:
    // Port 0 lets the system choose, and getsockname reads back the port actually bound. If
    // socket, bind or getsockname fails, port_ stays 0 and Bound reports false.
    PortProbe(PortKind kind, int port)
        : fd_(::socket(AF_INET, (kind == PortKind::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~PortProbe() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The moved-from probe gets fd -1, so its destructor skips close and the socket is closed
    // once, by the new owner.
    PortProbe(PortProbe&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    bool Bound() const { return port_ != 0; }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// The first port of the system's ephemeral range, which bind(0) and connect draw from.
int EphemeralRangeStart() {
    constexpr int kLinuxDefault = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    // A missing file, an unreadable number, or a start at or below 2024 falls back to 32768, so
    // the span in FreePorts stays above 1000 ports.
    if (!(range >> first) || first <= FirstUnprivilegedPort + 1000) return kLinuxDefault;
    return first;
}

}  // namespace

std::vector<int> FreePorts(PortKind kind, int count, int below) {
    std::vector<PortProbe> probes;
    probes.reserve(static_cast<size_t>(count));
    if (below <= 0) below = EphemeralRangeStart();
    // Ports from 1024 through below minus 1 are tried. For example, below 32768 gives a span of
    // 31744. A start of 31000 then tries 32024 through 32767 and wraps to 1024.
    const int span = below - FirstUnprivilegedPort;
    const int start = static_cast<int>(std::random_device{}() % static_cast<unsigned>(span));
    // The loop ends after one full pass over the span or once count probes hold ports.
    for (int i = 0; i < span && static_cast<int>(probes.size()) < count; ++i) {
        PortProbe probe(kind, FirstUnprivilegedPort + (start + i) % span);
        if (probe.Bound()) probes.push_back(std::move(probe));
    }
    // It throws rather than return fewer ports than were asked for.
    if (static_cast<int>(probes.size()) < count)
        throw std::runtime_error("no free port below " + std::to_string(below) + " on 127.0.0.1");
    std::vector<int> ports;
    for (const PortProbe& probe : probes) ports.push_back(probe.Port());
    return ports;
}

int FreeTcpPort() { return FreePorts(PortKind::Tcp, 1)[0]; }

int FreeUdpPort() { return FreePorts(PortKind::Udp, 1)[0]; }

StationPorts FreeStationPorts() {
    const std::vector<int> udp = FreePorts(PortKind::Udp, 2);
    // The two UDP ports come from one call, so they differ. The TCP port is chosen separately.
    return {FreeTcpPort(), udp[0], udp[1]};
}
