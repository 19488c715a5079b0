// Two real stations on 127.0.0.1 bring the UDP audio link up after the login and exchange their
// announcement flags: each station a copy of the program in its own folder, with an options file
// laid out from its offset table, with or without its own announcement file "adv.ad".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/common/temp_folder.h"
#include "tests/e2e/net/link_station.h"
#include "tests/e2e/station_process.h"
#include "tests/station/options/options_image.h"

namespace {

namespace fs = std::filesystem;

constexpr int StartBoundMs = 20000;

struct Announcement {
    bool file = false;      // "adv.ad" lies in the station's folder
    uint8_t interval = 1;   // its interval in the options file
};

// One station: its folder set up as a user sets it up, the program started there.
class UdpStation {
public:
    UdpStation(const LinkSettings& settings, const Announcement& own) {
        const fs::path program = STATION_PROGRAM_PATH;
        fs::copy_file(program, folder_.Path() / program.filename());
        for (const auto& entry : fs::directory_iterator(program.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("KQ_", 0) == 0 && entry.path().extension() == ".txt")
                fs::copy_file(entry.path(), folder_.Path() / name);
        }
        program_ = (folder_.Path() / program.filename()).string();
        // The announcement flags set in the file; each reads as set only with "adv.ad" present.
        std::string options = OptionsFileBytes(settings);
        options[OptionsImage::OwnAdvOnAt] = 1;
        options[OptionsImage::OwnAdvIntervalAt] = char(own.interval);
        options[OptionsImage::PeerAdvOnAt] = 1;
        options[OptionsImage::PeerAdvIntervalAt] = 1;
        folder_.Write("KQ1.o", options);
        folder_.Write("KQ1.id", "NIC=" + settings.nick + "\nPassword=" + settings.password + "\n");
        // A recording file's 300-byte header and the end of its command stream.
        if (own.file) folder_.Write("adv.ad", std::string(300, '\0') + char(255));
    }

    bool Start() { return process_.Start(program_, folder_.Path().string()); }

    std::string Log(const std::string& prefix) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_.Path() / "LOG", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) return folder_.Read("LOG/" + name);
        }
        return std::string();
    }
    bool WaitFor(const std::function<bool()>& pred, int boundMs) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        do {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool WaitForLog(const std::string& prefix, const std::string& text, int boundMs) const {
        return WaitFor([&] { return Log(prefix).find(text) != std::string::npos; }, boundMs);
    }
    // The peer's flag as this station's options file keeps it: (PeerAdvOn, PeerAdvInterval).
    bool WaitForPeerFlag(uint8_t on, uint8_t interval, int boundMs) const {
        return WaitFor([&] {
            const std::string file = folder_.Read("KQ1.o");
            return file.size() == 900 && uint8_t(file[OptionsImage::PeerAdvOnAt]) == on &&
                   uint8_t(file[OptionsImage::PeerAdvIntervalAt]) == interval && folder_.Exists("KQ1.bao");
        }, boundMs);
    }

private:
    TempFolder folder_;
    std::string program_;
    StationProcess process_;
};

class UdpLinkPair : public ::testing::Test {
protected:
    void StartPair(const Announcement& serverOwn, const Announcement& clientOwn) {
        const int tcp = FreeTcpPort();
        serverPort2 = FreeUdpPort();
        clientPort2 = FreeUdpPort();
        LinkSettings serverSettings;
        serverSettings.serverMode = true;
        serverSettings.port1 = tcp;
        serverSettings.port2 = serverPort2;
        LinkSettings clientSettings;
        clientSettings.serverMode = false;
        clientSettings.autoConnect = true;
        clientSettings.stayServerOn = false;
        clientSettings.port1 = FreeTcpPort();
        clientSettings.serverPort1 = tcp;
        clientSettings.serverPort2 = serverPort2;
        clientSettings.clientPort2 = clientPort2;
        server = std::make_unique<UdpStation>(serverSettings, serverOwn);
        client = std::make_unique<UdpStation>(clientSettings, clientOwn);

        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(server->WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs));
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(client->WaitForLog("ITCLOG", "CliRD1: Connected to server OK", StartBoundMs))
            << client->Log("ITCLOG") << "\n--- server:\n" << server->Log("ITSLOG");
    }

    void ExpectLinkUp() const {
        const std::string serverLine = "UdpReadThread: 127.0.0.1: " + std::to_string(clientPort2) + " connected OK";
        const std::string clientLine = "UdpReadThread2: connected to 127.0.0.1: " + std::to_string(serverPort2) + " OK";
        EXPECT_TRUE(server->WaitForLog("ITSLOG", serverLine, 10000)) << server->Log("ITSLOG");
        EXPECT_TRUE(client->WaitForLog("ITCLOG", clientLine, 10000)) << client->Log("ITCLOG");
        EXPECT_EQ(client->Log("ITCLOG").find("CliRD1: Sending NICPASS ERROR!"), std::string::npos);
        EXPECT_EQ(client->Log("ITCLOG").find("UDPOpenSocket2 Error"), std::string::npos);
    }

    int serverPort2 = 0;
    int clientPort2 = 0;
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

}  // namespace
