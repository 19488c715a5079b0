// Two real stations on 127.0.0.1 bring the UDP audio link up after the login and exchange their
// announcement flags: each station a copy of the program in its own folder, with an options file
// laid out from its offset table, with or without its own announcement file "adv.ad"; and the link
// through a relay that loses the first hello.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/net/link_station.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/station/options/options_image.h"

namespace {

constexpr int StartBoundMs = 20000;

struct Announcement {
    bool file = false;      // "adv.ad" lies in the station's folder
    uint8_t interval = 1;   // its interval in the options file
};

// One station with its announcement flags set in its options file.
class UdpStation : public LinkStation {
public:
    UdpStation(const LinkSettings& settings, const Announcement& own) : LinkStation(settings) {
        // The announcement flags set in the file; each reads as set only with "adv.ad" present.
        std::string options = OptionsFileBytes(settings);
        options[OptionsImage::OwnAdvOnAt] = 1;
        options[OptionsImage::OwnAdvIntervalAt] = char(own.interval);
        options[OptionsImage::PeerAdvOnAt] = 1;
        options[OptionsImage::PeerAdvIntervalAt] = 1;
        Folder().Write("KQ1.o", options);
        // A recording file's 300-byte header and the end of its command stream.
        if (own.file) Folder().Write("adv.ad", std::string(300, '\0') + char(255));
    }

    // The peer's flag as this station's options file keeps it: (PeerAdvOn, PeerAdvInterval).
    bool WaitForPeerFlag(uint8_t on, uint8_t interval, int boundMs) const {
        return WaitUntil([&] {
            const std::string file = Folder().Read("KQ1.o");
            return file.size() == 900 && uint8_t(file[OptionsImage::PeerAdvOnAt]) == on &&
                   uint8_t(file[OptionsImage::PeerAdvIntervalAt]) == interval && Folder().Exists("KQ1.bao");
        }, boundMs);
    }
};

// Passes every datagram on but the client's first hello, noting when it dropped that hello and
// when the first echo came back.
class HelloDroppingRelay {
public:
    explicit HelloDroppingRelay(int serverPort2)
        : relay_(serverPort2, [this](RelayDirection direction, const uint8_t* data, int size) {
              const bool hello = size == HelloSize && data[0] == 75;
              if (direction == RelayDirection::ToServer) {
                  if (!hello || droppedAt_ != 0) return true;
                  droppedAt_ = Seconds();
                  return false;
              }
              if (hello && echoedAt_ == 0) echoedAt_ = Seconds();
              return true;
          }) {}

    int Port() const { return relay_.Port(); }
    // Steady-clock seconds of the dropped hello and of the first echo passed to the client, 0 before.
    double DroppedAt() const { return droppedAt_; }
    double EchoedAt() const { return echoedAt_; }

private:
    static constexpr int HelloSize = 19;

    static double Seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<double> droppedAt_{0};
    std::atomic<double> echoedAt_{0};
    UdpRelay relay_;  // last: its thread stops before the times go
};

class UdpLinkPair : public ::testing::Test {
protected:
    void StartPair(const Announcement& serverOwn, const Announcement& clientOwn) {
        server = std::make_unique<UdpStation>(pair.server, serverOwn);
        client = std::make_unique<UdpStation>(pair.client, clientOwn);

        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(server->WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs));
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(client->WaitForLog("ITCLOG", "CliRD1: Connected to server OK", StartBoundMs))
            << client->Log("ITCLOG") << "\n--- server:\n" << server->Log("ITSLOG");
    }

    void ExpectLinkUp() const {
        const std::string serverLine =
            "UdpReadThread: 127.0.0.1: " + std::to_string(pair.client.clientPort2) + " connected OK";
        const std::string clientLine =
            "UdpReadThread2: connected to 127.0.0.1: " + std::to_string(pair.server.port2) + " OK";
        EXPECT_TRUE(server->WaitForLog("ITSLOG", serverLine, 10000)) << server->Log("ITSLOG");
        EXPECT_TRUE(client->WaitForLog("ITCLOG", clientLine, 10000)) << client->Log("ITCLOG");
        EXPECT_EQ(client->Log("ITCLOG").find("CliRD1: Sending NICPASS ERROR!"), std::string::npos);
        EXPECT_EQ(client->Log("ITCLOG").find("UDPOpenSocket2 Error"), std::string::npos);
    }

    PairSettings pair = FreePairSettings();
    std::unique_ptr<UdpStation> server;
    std::unique_ptr<UdpStation> client;
};

TEST_F(UdpLinkPair, WithoutAnnouncementsEachSideLearnsThatThePeerHasNone) {
    StartPair({false, 1}, {false, 1});
    ExpectLinkUp();
    // Each side sent R_ADV_OFF at its link-up; the other stored the cleared flag.
    EXPECT_TRUE(server->WaitForPeerFlag(0, 1, 10000));
    EXPECT_TRUE(client->WaitForPeerFlag(0, 1, 10000));
    EXPECT_EQ(client->Log("ITCLOG").find("KQ1write error"), std::string::npos);
    EXPECT_EQ(server->Log("ITCLOG").find("KQ1write error"), std::string::npos);
}

TEST_F(UdpLinkPair, WithAnnouncementsTheIntervalsAreExchanged) {
    StartPair({true, 3}, {true, 4});
    ExpectLinkUp();
    // The client sends its flag at its link-up; the server answers it with its own.
    EXPECT_TRUE(server->WaitForPeerFlag(1, 4, 10000)) << server->Log("ITCLOG");
    EXPECT_TRUE(client->WaitForPeerFlag(1, 3, 10000)) << client->Log("ITCLOG");
}

TEST_F(UdpLinkPair, OnlyTheServerHasAnAnnouncement) {
    StartPair({true, 5}, {false, 1});
    ExpectLinkUp();
    // The client says it has none; the server answers that flag with its own.
    EXPECT_TRUE(server->WaitForPeerFlag(0, 1, 10000));
    EXPECT_TRUE(client->WaitForPeerFlag(1, 5, 10000));
}

// The repeat comes a second after the lost hello, where a single hello waited for the client's
// time-out of about 100 s; the bound leaves room for a loaded machine.
TEST_F(UdpLinkPair, ALostFirstHelloIsRepeatedAndTheLinkComesUpWithinSeconds) {
    HelloDroppingRelay relay(pair.server.port2);
    pair.client.serverPort2 = relay.Port();
    StartPair({false, 1}, {false, 1});
    ASSERT_TRUE(WaitUntil([&] { return relay.DroppedAt() > 0; }, 10000)) << client->Log("ITCLOG");
    const std::string clientLine = "UdpReadThread2: connected to 127.0.0.1: " + std::to_string(relay.Port()) + " OK";
    EXPECT_TRUE(client->WaitForLog("ITCLOG", clientLine, 10000)) << client->Log("ITCLOG");
    EXPECT_TRUE(server->WaitForLog("ITSLOG", " connected OK", 10000)) << server->Log("ITSLOG");
    ASSERT_GT(relay.EchoedAt(), 0.0);
    EXPECT_LT(relay.EchoedAt() - relay.DroppedAt(), 10.0);
    // The link carries the flags as usual.
    EXPECT_TRUE(server->WaitForPeerFlag(0, 1, 10000));
    EXPECT_TRUE(client->WaitForPeerFlag(0, 1, 10000));
}

}  // namespace
