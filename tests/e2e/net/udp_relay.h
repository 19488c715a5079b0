// A relay on 127.0.0.1 between a client station's UDP socket 2 and a server station's UDP socket 1,
// which the client takes for the server: each datagram is shown to a filter, which sees it on the
// relay's own thread and says whether it goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/net/udp.h"

enum class RelayDirection { ToServer, ToClient };

// True: the datagram goes on to its side.
using RelayFilter = std::function<bool(RelayDirection direction, const uint8_t* data, int size)>;

class UdpRelay {
public:
    UdpRelay(int serverPort2, RelayFilter filter);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int Port() const { return port_; }  // where the client sends its hello
    // Sends a datagram to the server from the relay's own socket, as if it had come through now;
    // any thread may call it.
    void SendToServer(const uint8_t* data, int size);

    static constexpr uint32_t LoopbackAddress = 0x7F000001u;

private:
    void Run();

    platform::udp::Endpoint server_;
    RelayFilter filter_;
    int clientSide_ = 0;
    int serverSide_ = 0;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    platform::udp::WakeEvent wake_;
    std::thread thread_;
};
