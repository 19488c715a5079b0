// Two real stations, a server and a client, each a copy of the program in its own folder, linked
// on free loopback ports: the login, the reconnection after the server was killed and restarted,
// a client whose own listening port is taken, strangers on the server's port, and the CPU time of
// an idle linked pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/net/udp.h"
#include "tests/e2e/net/link_station.h"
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

// The CPU goal of an idle pair is measured by scripts/bench_idle_cpu.sh; here the figures are only
// printed, since a loaded machine would fail any bound.
TEST_F(StationPair, IdleLinkedPairStaysLinkedThroughAMinuteOfPings) {
    StartAndLink();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the start's waits
    const double server0 = server->CpuSeconds();
    const double client0 = client->CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double serverShare = (server->CpuSeconds() - server0) / wall;
    const double clientShare = (client->CpuSeconds() - client0) / wall;
    std::printf("idle CPU over %.1f s: server %.3f %%, client %.3f %% of one core\n", wall,
                100 * serverShare, 100 * clientShare);
    RecordProperty("server_cpu_percent", std::to_string(100 * serverShare));
    RecordProperty("client_cpu_percent", std::to_string(100 * clientShare));
    // Still linked: the pings of the minute kept both sides from timing out.
    EXPECT_EQ(LinkStation::Count(client->Log("ITCLOG"), "CLI: DIS-Connecting "), 0) << client->Log("ITCLOG");
}

}  // namespace
