// The POSIX UDP layer under the link: what the receive loop and the close rule rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/udp.h"

namespace {

using platform::udp::Endpoint;

// Each Socket is bound to the loopback address with port 0, so the system picks a free port. The
// chosen endpoint is read back into local so that other sockets can address it. Failures are
// reported with EXPECT, since a fatal assertion cannot be used in a constructor.
struct Socket {
    Socket() {
        EXPECT_EQ(platform::udp::Create(handle), 0);
        EXPECT_EQ(platform::udp::Bind(handle, {0x7F000001u, 0}), 0);
        EXPECT_EQ(platform::udp::LocalEndpoint(handle, local), 0);
    }
    ~Socket() { platform::udp::Close(handle); }
    // Zero is also the value the wait test passes for "no socket at all".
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

// A zero-length send returns 0, and the receiver also gets 0, not -1, so an empty datagram can be
// told apart from an empty queue. The sender's address and port come back in from, and the
// one-byte datagram is read next, in order.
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

// The later socket gets a different number, so every call through the stale handle fails with -1
// and none of them acts on the later socket. BytesWaiting of 0 on it shows the stray SendTo did
// not land there.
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

// The stranger sends first, but the first read still returns the peer's datagram, so a connected
// socket drops what other senders send. Send with no endpoint then goes to the connected peer.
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

// A signalled wake-up wins over a waiting datagram. Handle 0 means no socket, so only the wake-up
// or the time limit can end that wait. A closed handle gives Closed rather than a timeout.
TEST(UdpSocketLayer, WaitEndsForADatagramAWakeUpTheTimeOrAClosedHandle) {
    using platform::udp::WaitResult;
    using platform::udp::WakeEvent;
    Socket a, b;
    int closed = 0;
    ASSERT_EQ(platform::udp::Create(closed), 0);
    platform::udp::Close(closed);
    const uint8_t byte = 5;
    const struct {
        const char* name;
        int datagram;   // the size of a datagram waiting on b, -1 for none
        bool wake;      // signalled before the wait
        int handle;     // b, 0 or a closed one
        WaitResult result;
    } rows[] = {
        {"a datagram waits", 1, false, b.handle, WaitResult::Readable},
        {"an empty datagram waits", 0, false, b.handle, WaitResult::Readable},
        {"the wake-up was signalled before the wait", -1, true, b.handle, WaitResult::Woken},
        {"the wake-up comes before a waiting datagram", 1, true, b.handle, WaitResult::Woken},
        {"nothing comes", -1, false, b.handle, WaitResult::TimedOut},
        {"no socket: only the wake-up", -1, true, 0, WaitResult::Woken},
        {"no socket, no wake-up", -1, false, 0, WaitResult::TimedOut},
        {"a closed handle", -1, false, closed, WaitResult::Closed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new event for each row, so that a signal from one row cannot end the next row's wait.
        WakeEvent wake;
        if (row.datagram >= 0) {
            ASSERT_EQ(platform::udp::SendTo(a.handle, &byte, row.datagram, b.local), row.datagram);
        }
        if (row.wake) wake.Signal();
        // A datagram on loopback is there at once; the limit only bounds a wait that fails.
        EXPECT_EQ(platform::udp::WaitReadable(row.handle, wake, row.datagram >= 0 || row.wake ? 5000 : 30), row.result);
        // Nothing is read by the wait, and a cleared wake-up no longer ends it.
        std::vector<uint8_t> buffer(4);
        Endpoint from;
        // Reading the datagram empties b's queue, so the zero-limit wait below and the next row
        // start with nothing waiting.
        if (row.datagram >= 0) {
            EXPECT_EQ(platform::udp::ReceiveFrom(b.handle, buffer.data(), 4, from), row.datagram);
        }
        wake.Clear();
        EXPECT_EQ(platform::udp::WaitReadable(b.handle, wake, 0), WaitResult::TimedOut);
    }
}

// A limit of -1 puts no time bound on the wait. The result comes back through a promise, because
// the wait runs on its own thread while this thread closes the handle or signals.
TEST(UdpSocketLayer, AWaitWithoutLimitEndsAtOnceForAWakeUpOrAClose) {
    using platform::udp::WaitResult;
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "closed" : "woken");
        // In the close case, the destructor closes this handle a second time.
        auto socket = std::make_unique<Socket>();
        platform::udp::WakeEvent wake;
        std::promise<WaitResult> result;
        std::thread waiter([&] { result.set_value(platform::udp::WaitReadable(socket->handle, wake, -1)); });
        // If the thread is not inside the wait yet, the signal or close comes first, and the wait
        // must still end as Woken or Closed, as the table test's rows show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // mostly inside the wait by now
        if (byClose) platform::udp::Close(socket->handle);
        else wake.Signal();
        auto done = result.get_future();
        // Ten seconds bounds a wait that never ends, so the test fails instead of hanging.
        const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended) wake.Signal();  // lets the thread be joined; the test has failed anyway
        waiter.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(done.get(), byClose ? WaitResult::Closed : WaitResult::Woken);
    }
}

// Shorthand forms parse. "127.1" fills the low three bytes from the last part, and "0x7f" is a hex
// part. FormatIpv4 always writes four dotted decimal parts. Empty text, a host name and five parts
// are refused.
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
