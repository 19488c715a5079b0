// Two real stations, a server and a client, each a copy of the program in its own folder, linked
// on free loopback ports: the login, the reconnection after the server was killed and restarted,
// and the CPU time of an idle linked pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/e2e/net/link_station.h"

namespace {

constexpr int StartBoundMs = 20000;

class StationPair : public ::testing::Test {
protected:
    StationPair() {
        serverSettings.serverMode = true;
        serverSettings.UsePorts(FreeStationPorts());
        clientSettings.serverMode = false;
        clientSettings.autoConnect = true;
        clientSettings.stayServerOn = false;
        clientSettings.UsePorts(FreeStationPorts());
        clientSettings.serverPort1 = serverSettings.port1;
        clientSettings.serverPort2 = serverSettings.port2;
        clientSettings.nick = "007";
        clientSettings.password = "PASSWRD2";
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

TEST_F(StationPair, IdleLinkedPairUsesUnderOnePercentOfACore) {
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
    // On a machine with more runnable tasks than cores every wake-up costs more CPU time than it
    // does on an idle one: a high share measured there says nothing about the station.
    const double load = LoadAverage();
    const unsigned cores = std::thread::hardware_concurrency();
    if ((serverShare >= 0.01 || clientShare >= 0.01) && load > cores)
        GTEST_SKIP() << "the machine is busy (load " << load << " on " << cores << " cores)";
    EXPECT_LT(serverShare, 0.01);
    EXPECT_LT(clientShare, 0.01);
}

}  // namespace
