// Opening and closing the UDP sockets while the receive threads poll them and other threads send:
// the results of the open routines, a close during a link-up, and many cycles in a row (run under
// ThreadSanitizer as well).
#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/station/net/udp_link_fixture.h"

namespace {

using namespace std::chrono_literals;

class UdpOpenClose : public UdpLinkTest {};

TEST_F(UdpOpenClose, OpenResults) {
    EXPECT_EQ(UDPOpenSocket1(), 0);
    EXPECT_EQ(UDPOpenSocket1(), 100) << "already open";
    EXPECT_EQ(UDPOpenSocket2(), 0);
    EXPECT_EQ(UDPOpenSocket2(), 101) << "already open";
    UDPCloseSocket1();
    UDPCloseSocket2();
    EXPECT_EQ(UdpSocket1, 0);
    EXPECT_EQ(UdpSocket2, 0);

    // A port that another socket holds: the system's error code, and nothing stays open.
    TestPeer holder;
    Port2 = holder.Local().Port;
    const int before = platform::udp::OpenCount();
    const int rc = UDPOpenSocket1();
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 100);
    EXPECT_EQ(UdpSocket1Open, 0);
    EXPECT_EQ(UdpSocket1, 0);
    EXPECT_EQ(platform::udp::OpenCount(), before);

    // A bind address that is no address of this host.
    Port2 = static_cast<uint16_t>(FreeUdpPort());
    LocalIP = "192.0.2.1";
    EXPECT_NE(UDPOpenSocket1(), 0);
    EXPECT_EQ(UdpSocket1Open, 0);
}

TEST_F(UdpOpenClose, CloseDuringTheLinkUpLeavesTheLinkDown) {
    StartThreads();
    TestPeer peer;
    ASSERT_EQ(UDPOpenSocket1(), 0);
    peer.Send(Hello(Nick, Password), ServerEnd());
    ASSERT_EQ(peer.Receive(3000), Hello(Nick, Password));
    // The thread is now in the 100 ms wait of its link-up.
    UDPCloseSocket1();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(UdpLink1, 0);

    // The next socket starts unlinked: a ping is not a hello and gets no answer.
    ASSERT_EQ(UDPOpenSocket1(), 0);
    peer.Send({70}, ServerEnd());
    EXPECT_FALSE(peer.Receive(300).has_value());
    EXPECT_EQ(UdpLink1, 0);
}

TEST_F(UdpOpenClose, ManyCyclesWhileOthersSendStayClean) {
    TestPeer peer;
    const int openBefore = platform::udp::OpenCount();
    StartThreads();
    std::atomic<bool> done{false};
    // Live sends on both sockets, as the capture thread makes them, and a peer that keeps sending
    // to both ports.
    std::thread liveSender([&] {
        const Bytes block = Block(1, 65);
        while (!done) {
            // Without looking at the link flags, so that sends meet every moment of a close.
            UdpSend1(block.data(), int(block.size()));
            {
                platform::CriticalSectionGuard guard(CliSendLock);
                UdpSend2(block.data(), int(block.size()));
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread noise([&] {
        TestPeer noisyPeer;
        const Bytes junk = Block(2, 0);
        while (!done) {
            noisyPeer.Send(junk, ServerEnd());
            noisyPeer.Send(junk, ClientEnd());
            std::this_thread::sleep_for(2ms);
        }
    });

    for (int cycle = 0; cycle < 120; ++cycle) {
        ASSERT_EQ(UDPOpenSocket1(), 0) << cycle;
        ASSERT_EQ(UDPOpenSocket2(), 0) << cycle;
        if (cycle % 10 == 0) {
            // Every tenth cycle the link comes all the way up and carries a ping.
            peer.Send(Hello(Nick, Password), ServerEnd());
            ASSERT_TRUE(WaitFor([] { return UdpLink1 == 1; }, 3000)) << cycle;
            // The live blocks that the link now carries come in between. UDP may drop a datagram
            // on a loaded machine, so the ping is repeated each half second as the station's own
            // ping timer would.
            bool answered = false;
            const double end = platform::MonotonicNow() + 10.0 / 86400.0;
            double nextPing = 0;
            while (!answered && platform::MonotonicNow() < end) {
                if (platform::MonotonicNow() >= nextPing) {
                    peer.Send({70}, ServerEnd());
                    nextPing = platform::MonotonicNow() + 0.5 / 86400.0;
                }
                const auto got = peer.Receive(100);
                answered = got.has_value() && *got == Bytes{71};
            }
            EXPECT_TRUE(answered) << cycle;
        }
        UDPCloseSocket1();
        UDPCloseSocket2();
        ASSERT_EQ(UdpLink1, 0);
        ASSERT_EQ(UdpSocket1Open, 0);
    }
    done = true;
    liveSender.join();
    noise.join();
    EXPECT_EQ(platform::udp::OpenCount(), openBefore);
}

// A loaded machine only lengthens a stop: the shortest of the rounds shows a thread that waits
// longer than its poll, the longest is only held to having ended.
TEST_F(UdpOpenClose, ThreadsEndWithinTheirPollAndStartAgain) {
    double shortestMs = 1e9;
    double longestMs = 0;
    for (int round = 0; round < 20; ++round) {
        StartThreads();
        ASSERT_EQ(UDPOpenSocket1(), 0);
        std::this_thread::sleep_for(5ms);
        const double start = platform::MonotonicNow();
        StopThreads();
        const double tookMs = (platform::MonotonicNow() - start) * 86400000.0;
        shortestMs = std::min(shortestMs, tookMs);
        longestMs = std::max(longestMs, tookMs);
        UDPCloseSocket1();
    }
    EXPECT_LT(shortestMs, 200.0);
    EXPECT_LT(longestMs, 5000.0);
    EXPECT_EQ(Count(ServerLog(), "still busy"), 0u);
}

}  // namespace
