// The POSIX UDP layer under the link: what the receive loop and the close rule rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/net/udp.h"

namespace {

using platform::udp::Endpoint;

struct Socket {
    Socket() {
        EXPECT_EQ(platform::udp::Create(handle), 0);
        EXPECT_EQ(platform::udp::Bind(handle, {0x7F000001u, 0}), 0);
        EXPECT_EQ(platform::udp::LocalEndpoint(handle, local), 0);
    }
    ~Socket() { platform::udp::Close(handle); }
    int handle = 0;
    Endpoint local;
};

// Reads with a bound on the attempts: the layer never waits.
int ReceiveSoon(int handle, std::vector<uint8_t>& buffer, Endpoint& from) {
    for (int i = 0; i < 2000; ++i) {
        const int got = platform::udp::ReceiveFrom(handle, buffer.data(), int(buffer.size()), from);
        if (got >= 0) return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

TEST(UdpSocketLayer, AnEmptyDatagramIsTakenAndTheNextOneFollows) {
    Socket a, b;
    const uint8_t one = 70;
    ASSERT_EQ(platform::udp::SendTo(a.handle, &one, 0, b.local), 0);
    ASSERT_EQ(platform::udp::SendTo(a.handle, &one, 1, b.local), 1);
    std::vector<uint8_t> buffer(16);
    Endpoint from;
    EXPECT_EQ(ReceiveSoon(b.handle, buffer, from), 0);
    EXPECT_EQ(from.Port, a.local.Port);
    EXPECT_EQ(from.Address, 0x7F000001u);
    EXPECT_EQ(ReceiveSoon(b.handle, buffer, from), 1);
    EXPECT_EQ(buffer[0], 70);
    EXPECT_EQ(platform::udp::ReceiveFrom(b.handle, buffer.data(), 16, from), -1) << "nothing waits: no wait";
}

TEST(UdpSocketLayer, AClosedHandleNeverReachesALaterSocket) {
    int first = 0;
    ASSERT_EQ(platform::udp::Create(first), 0);
    platform::udp::Close(first);
    Socket later;
    EXPECT_NE(later.handle, first);
    const uint8_t byte = 1;
    EXPECT_EQ(platform::udp::Send(first, &byte, 1), -1);
    EXPECT_EQ(platform::udp::SendTo(first, &byte, 1, later.local), -1);
    EXPECT_EQ(platform::udp::BytesWaiting(first), -1);
    Endpoint from;
    EXPECT_EQ(platform::udp::ReceiveFrom(first, nullptr, 0, from), -1);
    platform::udp::Close(first);  // a second close is harmless
    EXPECT_EQ(platform::udp::BytesWaiting(later.handle), 0);
}

TEST(UdpSocketLayer, ConnectedSocketHearsOnlyItsPeer) {
    Socket server, peer, stranger;
    ASSERT_EQ(platform::udp::Connect(server.handle, peer.local), 0);
    const uint8_t mark = 9;
    platform::udp::SendTo(stranger.handle, &mark, 1, server.local);
    platform::udp::SendTo(peer.handle, &mark, 1, server.local);
    std::vector<uint8_t> buffer(4);
    Endpoint from;
    ASSERT_EQ(ReceiveSoon(server.handle, buffer, from), 1);
    EXPECT_EQ(from.Port, peer.local.Port);
    EXPECT_EQ(platform::udp::Send(server.handle, &mark, 1), 1);
    EXPECT_EQ(ReceiveSoon(peer.handle, buffer, from), 1);
}

TEST(UdpSocketLayer, AddressTexts) {
    const struct {
        const char* text;
        bool valid;
        const char* dotted;
    } rows[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"127.1", true, "127.0.0.1"},
        {"0x7f.0.0.2", true, "127.0.0.2"},
        {"192.168.1.20", true, "192.168.1.20"},
        {"", false, ""},
        {"host.example", false, ""},
        {"1.2.3.4.5", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        uint32_t address = 0;
        ASSERT_EQ(platform::udp::ParseIpv4(row.text, address), row.valid);
        if (row.valid) {
            EXPECT_EQ(platform::udp::FormatIpv4(address), row.dotted);
        }
    }
}

}  // namespace
