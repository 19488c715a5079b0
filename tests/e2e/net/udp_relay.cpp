/*
 * Relays datagrams on loopback between a client and a server: two sockets are bound to ephemeral
 * ports, the client-facing one's port is published, and a thread polls both, shows each datagram
 * to the filter and forwards those it passes. The destructor stops and joins that thread before
 * closing the sockets it reads.
 */
#include "tests/e2e/net/udp_relay.h"

#include <gtest/gtest.h>

#include <vector>

UdpRelay::UdpRelay(int serverPort2, RelayFilter filter)
    : server_{LoopbackAddress, uint16_t(serverPort2)}, filter_(std::move(filter)) {
    for (int* handle : {&clientSide_, &serverSide_}) {
        EXPECT_EQ(platform::udp::Create(*handle), 0);
        EXPECT_EQ(platform::udp::Bind(*handle, {LoopbackAddress, 0}), 0);
    }
    platform::udp::Endpoint local;
    EXPECT_EQ(platform::udp::LocalEndpoint(clientSide_, local), 0);
    port_ = local.Port;
    thread_ = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay() {
    stop_ = true;
    // The signal cuts short the thread's wait on the sockets, so the join need not sit it out.
    wake_.Signal();
    thread_.join();
    platform::udp::Close(clientSide_);
    platform::udp::Close(serverSide_);
}

void UdpRelay::SendToServer(const uint8_t* data, int size) { platform::udp::SendTo(serverSide_, data, size, server_); }

void UdpRelay::Run() {
    // Larger than any UDP payload, so no datagram is cut short.
    std::vector<uint8_t> buffer(70000);
    platform::udp::Endpoint client;
    platform::udp::Endpoint from;
    while (!stop_) {
        bool moved = false;
        int size = platform::udp::ReceiveFrom(clientSide_, buffer.data(), int(buffer.size()), from);
        if (size >= 0) {
            moved = true;
            // Answers go back to whoever sent last.
            client = from;
            if (filter_(RelayDirection::ToServer, buffer.data(), size))
                platform::udp::SendTo(serverSide_, buffer.data(), size, server_);
        }
        size = platform::udp::ReceiveFrom(serverSide_, buffer.data(), int(buffer.size()), from);
        if (size >= 0) {
            moved = true;
            if (filter_(RelayDirection::ToClient, buffer.data(), size))
                platform::udp::SendTo(clientSide_, buffer.data(), size, client);
        }
        // Two sockets to watch: a short wait on one, then both are looked at again.
        if (!moved) platform::udp::WaitReadable(clientSide_, wake_, 2);
    }
}
