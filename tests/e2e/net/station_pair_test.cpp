// Two real stations, a server and a client, each a copy of the program in its own folder, linked
// on free loopback ports: the login, the reconnection after the server was killed and restarted,
// a client whose own listening port is taken, strangers on the server's port, and an idle linked
// pair that its pings keep linked, or, with the pings dropped on their way, that each side's
// time-out unlinks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/net/udp.h"
#include "station/net/command_codes.h"
#include "tests/e2e/net/link_station.h"
#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/platform/net/net_test_support.h"

namespace {

constexpr int StartBoundMs = 20000;

class StationPair : public ::testing::Test {
protected:
    StationPair() {
        const PairSettings pair = FreePairSettings();
        serverSettings = pair.server;
        clientSettings = pair.client;
        server = std::make_unique<LinkStation>(serverSettings);
        client = std::make_unique<LinkStation>(clientSettings);
    }

    void StartAndLink() {
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(server->WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs)) << server->Output();
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(client->WaitForLog("ITCLOG", "CliRD1: Connected to server OK", StartBoundMs))
            << client->Log("ITCLOG") << "\n--- server:\n" << server->Log("ITSLOG");
        EXPECT_TRUE(server->WaitForLog("ITSLOG", "SrvRead: Sending OK to 002", 5000)) << server->Log("ITSLOG");
        EXPECT_TRUE(server->WaitForLog("ITSLOG", "SrvRead: R_IP Sending  ", 5000));
    }

    LinkSettings serverSettings;
    LinkSettings clientSettings;
    std::unique_ptr<LinkStation> server;
    std::unique_ptr<LinkStation> client;
};

TEST_F(StationPair, ClientLogsInAndReconnectsToARestartedServer) {
    StartAndLink();
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CliRD1:Server answer: 76 .", 1000));
    server->Kill();
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CLI: DIS-Connecting ", 5000)) << client->Log("ITCLOG");
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CLI: TRY to RE-CONNECT ", 1000));
    // The back-off keeps trying while no server is up.
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CLI Recconnect Timer Attempt = 0", 15000)) << client->Log("ITCLOG");
    auto restarted = std::make_unique<LinkStation>(serverSettings);
    ASSERT_TRUE(restarted->Start());
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CliRD1: Connected to server OK", 30000, 2)) << client->Log("ITCLOG");
    EXPECT_TRUE(restarted->WaitForLog("ITSLOG", "SrvRead: Sending OK to 002", 5000)) << restarted->Log("ITSLOG");
}

// The client also stays server, and another program holds its own TCP port (on one machine, often
// the server's): the failure is logged, and the client connects, logs in and links all the same.
TEST_F(StationPair, ClientWhoseOwnPortIsTakenStillLinks) {
    nettest::RawListener holder;
    clientSettings.stayServerOn = true;
    clientSettings.port1 = holder.Port();
    client = std::make_unique<LinkStation>(clientSettings);
    StartAndLink();
    EXPECT_TRUE(PairLinked(*server, *client, 10000)) << client->Log("ITCLOG");
    const std::string failure = "Cannot listen on port " + std::to_string(holder.Port()) + ": Address already in use";
    EXPECT_TRUE(client->WaitForLog("ITSLOG", failure, 1000)) << client->Log("ITSLOG");
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "Exception: " + failure, 1000)) << client->Log("ITCLOG");
    // The start ran to its end: the audio side and the UDP threads are up.
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "WSA Startup OK", 1000)) << client->Log("ITCLOG");
}

// Something on 127.0.0.1 holds the UDP port: the server's audio socket is still open.
bool UdpPortHeld(int port) {
    int handle = 0;
    if (platform::udp::Create(handle) != 0) return false;
    const bool held = platform::udp::Bind(handle, {0x7F000001u, static_cast<uint16_t>(port)}) != 0;
    platform::udp::Close(handle);
    return held;
}

TEST_F(StationPair, StrangersOnTheServerPortLeaveThePairLinked) {
    StartAndLink();
    const std::string linkUp =
        "UdpReadThread: 127.0.0.1: " + std::to_string(clientSettings.clientPort2) + " connected OK";
    ASSERT_TRUE(server->WaitForLog("ITSLOG", linkUp, 10000)) << server->Log("ITSLOG");
    ASSERT_TRUE(UdpPortHeld(serverSettings.port2));
    {
        nettest::RawPeer probe = nettest::RawPeer::Connect(serverSettings.port1);
    }
    nettest::RawPeer wrong = nettest::RawPeer::Connect(serverSettings.port1);
    wrong.Send("\x4B" "009WRONGPW9    009");
    EXPECT_EQ(wrong.ReadExactly(1, 3000), "\x4D");
    EXPECT_TRUE(wrong.WaitForEnd(3000));
    // A connection that never logs in is dropped at the first tick after the login time-out.
    nettest::RawPeer silent = nettest::RawPeer::Connect(serverSettings.port1);
    EXPECT_TRUE(silent.WaitForEnd(19008 + 5000 + 3000));
    EXPECT_TRUE(server->WaitForLog("ITSLOG", "SrvTimeOFF1: Try to Disconnect Unknown", 1000)) << server->Log("ITSLOG");

    EXPECT_EQ(LinkStation::Count(server->Log("ITSLOG"), "TCPServerReset"), 0) << server->Log("ITSLOG");
    EXPECT_EQ(LinkStation::Count(client->Log("ITCLOG"), "CLI: DIS-Connecting "), 0) << client->Log("ITCLOG");
    EXPECT_TRUE(UdpPortHeld(serverSettings.port2)) << "the server's audio socket was closed";
}

// An idle linked pair whose client reaches the server through a TCP proxy and a UDP relay; once
// dropPings is set, both let everything through except the client's pings (the server then has
// nothing to answer, so neither side hears from the other).
class IdlePair : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    // The client's time-out of one settings minute (51.84 s) is noticed at the first 25-s ping tick
    // past it; the server drops a peer silent for 85.536 s at its first 5-s tick past that. Pings
    // every 25 s keep both away; without them both lapse within kIdleRun.
    static constexpr double kShortClientTimeOut = 0.0006;
    static constexpr double kClientTimeOutSeconds = 51.84;
    static constexpr double kServerTimeOutSeconds = 85.536;
    // What the options panel stores for the default two-minute PTT-off time (129.6 s): longer than
    // the server's, so that side gives up first.
    static constexpr double kLongClientTimeOut = 0.0015;
    static constexpr auto kIdleRun = std::chrono::seconds(98);
    // Past the latest moment either time-out is noticed (76.84 s and about 90.6 s), with room for
    // a loaded machine.
    static constexpr int kTimeOutBoundMs = 115000;

    IdlePair() {
        pair.client.serverPort1 = proxy.Port();
        pair.client.serverPort2 = relay.Port();
    }

    bool Pass(bool toServer, const uint8_t* data, size_t size) {
        const bool ping = toServer && size == 1 && data[0] == R_PING;
        return !(ping && dropPings);
    }

    void StartLinked(double clientTimeOut) {
        pair.client.cliTimeOut = clientTimeOut;
        server = std::make_unique<LinkStation>(pair.server);
        client = std::make_unique<LinkStation>(pair.client);
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(server->WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs)) << server->Output();
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(PairLinked(*server, *client, StartBoundMs)) << Logs();
        linkedAt = Clock::now();
    }

    double SecondsSinceLink() const { return std::chrono::duration<double>(Clock::now() - linkedAt).count(); }

    std::string Logs() const {
        return "--- server:\n" + server->Log("ITSLOG") + "\n--- client:\n" + client->Log("ITCLOG");
    }

    PairSettings pair = FreePairSettings();
    std::atomic<bool> dropPings{false};
    std::atomic<int> udpPings{0};  // the client's pings that reached the relay
    TcpProxy proxy{pair.server.port1, [this](TcpDirection d, const uint8_t* m, size_t size) {
                       return Pass(d == TcpDirection::ToServer, m, size);
                   }};
    UdpRelay relay{pair.server.port2, [this](RelayDirection d, const uint8_t* m, int size) {
                       if (d == RelayDirection::ToServer && size == 1 && m[0] == R_PING) ++udpPings;
                       return Pass(d == RelayDirection::ToServer, m, size_t(size));
                   }};
    Clock::time_point linkedAt;
    // After the proxy and the relay: the stations end before the paths between them close.
    std::unique_ptr<LinkStation> server;
    std::unique_ptr<LinkStation> client;
};

// The CPU goal of an idle pair is measured by scripts/bench_idle_cpu.sh; here the figures are only
// printed, since a loaded machine would fail any bound.
TEST_F(IdlePair, StaysLinkedThroughItsPingsPastBothTimeOuts) {
    ASSERT_NO_FATAL_FAILURE(StartLinked(kShortClientTimeOut));
    const double server0 = server->CpuSeconds();
    const double client0 = client->CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleRun);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double serverShare = (server->CpuSeconds() - server0) / wall;
    const double clientShare = (client->CpuSeconds() - client0) / wall;
    std::printf("idle CPU over %.1f s: server %.3f %%, client %.3f %% of one core\n", wall,
                100 * serverShare, 100 * clientShare);
    RecordProperty("server_cpu_percent", std::to_string(100 * serverShare));
    RecordProperty("client_cpu_percent", std::to_string(100 * clientShare));
    ASSERT_GT(SecondsSinceLink(), kServerTimeOutSeconds + 5) << "the run is shorter than both time-outs";
    // The pings went both ways on both carriers...
    EXPECT_GE(proxy.TimesOf(TcpDirection::ToServer, R_PING).size(), 2u);
    EXPECT_GE(proxy.TimesOf(TcpDirection::ToClient, R_PING_OK).size(), 2u);
    EXPECT_GE(udpPings.load(), 2);
    // ...and kept both sides from timing out.
    const std::string clientLog = client->Log("ITCLOG");
    EXPECT_EQ(LinkStation::Count(clientLog, "Cli TIME-OUT"), 0) << Logs();
    EXPECT_EQ(LinkStation::Count(clientLog, "CLI: DIS-Connecting "), 0) << Logs();
    EXPECT_EQ(LinkStation::Count(server->Log("ITSLOG"), "SrvTimeOFF1"), 0) << Logs();
    EXPECT_EQ(LinkStation::Count(server->Log("ITSLOG"), "TCPServerReset"), 0) << Logs();
}

TEST_F(IdlePair, WithItsPingsDroppedIsUnlinkedByTheClientTimeOut) {
    ASSERT_NO_FATAL_FAILURE(StartLinked(kShortClientTimeOut));
    dropPings = true;
    ASSERT_TRUE(client->WaitForLog("ITCLOG", "Cli TIME-OUT: trying to disconnect", kTimeOutBoundMs)) << Logs();
    const double after = SecondsSinceLink();
    // The last sign of life came at the link-up: no earlier tick gives the server up.
    EXPECT_GT(after, kClientTimeOutSeconds - 2) << Logs();
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "TCPClientReconnect", 5000)) << Logs();
    EXPECT_EQ(LinkStation::Count(server->Log("ITSLOG"), "SrvTimeOFF1"), 0) << "the server gave up first\n" << Logs();
    EXPECT_GE(proxy.TimesOf(TcpDirection::ToServer, R_PING).size(), 1u) << "no ping was sent to drop";
}

TEST_F(IdlePair, WithItsPingsDroppedIsUnlinkedByTheServerTimeOut) {
    ASSERT_NO_FATAL_FAILURE(StartLinked(kLongClientTimeOut));
    dropPings = true;
    ASSERT_TRUE(server->WaitForLog("ITSLOG", "SrvTimeOFF1: Try to Disconnect 007 :127.0.0.1", kTimeOutBoundMs))
        << Logs();
    EXPECT_GT(SecondsSinceLink(), kServerTimeOutSeconds - 2) << Logs();
    EXPECT_TRUE(server->WaitForLog("ITSLOG", "TCPServerReset", 5000)) << Logs();
    // The reset closes the client's connection.
    EXPECT_TRUE(client->WaitForLog("ITCLOG", "CLI: DIS-Connecting ", 10000)) << Logs();
    EXPECT_EQ(LinkStation::Count(client->Log("ITCLOG"), "Cli TIME-OUT"), 0) << "the client gave up first\n" << Logs();
    EXPECT_GE(proxy.TimesOf(TcpDirection::ToServer, R_PING).size(), 1u) << "no ping was sent to drop";
}

}  // namespace
