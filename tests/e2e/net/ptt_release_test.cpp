// A server station wired to its radio through the fake port library, logged into by a scripted
// peer that brings the UDP link up. The audio it receives keys its radio, and a signal that ends
// the station releases PTT on its way out: the port library's record ends with the data port
// cleared. An end of transmission without any audio (the peer's audio lost on the way) keys
// nothing and holds no command after it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/net/link_station.h"
#include "tests/platform/audio/audio_test_support.h"
#include "tests/platform/net/net_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int StartBoundMs = 20000;

// A station folder with the fake port library beside the program.
class PortStation : public LinkStation {
public:
    explicit PortStation(const LinkSettings& settings) : LinkStation(settings) {
        std::filesystem::copy_file(FAKE_ICENTR_PATH, Folder().Path() / "icentr.dll");
    }
};

// A UDP socket on 127.0.0.1 that talks to the station's server side.
class UdpPeer {
public:
    explicit UdpPeer(int serverPort) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        timeval wait{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(static_cast<uint16_t>(serverPort));
    }
    ~UdpPeer() { ::close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    void Send(const std::string& bytes) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
    }
    bool Received() { return NextCode() >= 0; }
    // The first byte of the next datagram within the receive wait, -1 when none came.
    int NextCode() {
        unsigned char buffer[512];
        return ::recv(fd_, buffer, sizeof buffer, 0) > 0 ? buffer[0] : -1;
    }

private:
    int fd_ = -1;
    sockaddr_in server_{};
};

LinkSettings KeyingServerSettings() {
    LinkSettings settings;
    settings.UsePorts(FreeStationPorts());
    settings.txMode = 2;  // the parallel port's PTT line
    return settings;
}

// The station started, logged into over TCP and linked over UDP by the scripted peer.
class ScriptedPeerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(Link());
    }

    void LogIn() {
        ASSERT_TRUE(station.Start());
        ASSERT_TRUE(station.WaitForLog("ITSLOG", "Opening SERVER", StartBoundMs)) << station.Output();
        ASSERT_TRUE(WaitUntil([&] {
            try {
                tcp = nettest::RawPeer::Connect(settings.port1);
            } catch (const std::exception&) {
            }
            return tcp.Valid();
        }, 10000));
        // The login: [75][nick][password][four blanks][nick]; the server answers 76 and R_IP.
        tcp.Send(login);
        ASSERT_EQ(tcp.ReadExactly(1, 5000), "\x4C") << station.Log("ITSLOG");
        tcp.ReadSome(1000);
        udp = std::make_unique<UdpPeer>(settings.port2);
    }

    // The hello is the login again, over UDP; it is repeated until the station echoes it.
    void Link() {
        ASSERT_TRUE(WaitUntil([&] {
            udp->Send(login);
            return udp->Received();
        }, 10000)) << station.Log("ITSLOG");
    }

    const std::string login = std::string("\x4B") + "007" + "PASSWRD2" + "    " + "007";

    // The station's sound devices are files, so that its playout runs without a sound card.
    audio_test::AlsaFileConfig devices{std::vector<uint8_t>(640 * 25, 0)};
    LinkSettings settings = KeyingServerSettings();
    PortStation station{settings};
    nettest::RawPeer tcp;
    std::unique_ptr<UdpPeer> udp;
};

using PttRelease = ScriptedPeerLink;

TEST_F(PttRelease, ASignalReleasesARadioKeyedByReceivedAudio) {
    // Blocks of audio at their real pace, until the test has seen what it needs.
    std::atomic<bool> streaming{true};
    std::thread sender([&] {
        const std::string block = std::string("\x01") + std::string(65, '\x55');
        while (streaming) {
            udp->Send(block);
            std::this_thread::sleep_for(40ms);
        }
    });
    const bool keyed = WaitUntil([&] {
        const auto calls = station.PortWrites();
        return !calls.empty() && calls.back() == "Out32 888 1";
    }, 15000);
    EXPECT_TRUE(keyed) << station.Log("ITSLOG") << station.Log("ITCLOG");
    if (keyed) {
        EXPECT_TRUE(station.Terminate(30000)) << station.Log("ITSLOG");
        const auto calls = station.PortWrites();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "Out32 888 0") << "the radio stayed keyed after the station ended";
    }
    streaming = false;
    sender.join();
}

using StrayFinish = ScriptedPeerLink;

// A stream held for a stray R_FINISH waits until the playout watchdog starts its slot of noise,
// more than the watchdog's gap (1.728 s) after it arrived. A ping answered less than that gap
// later than a ping alone was not held; to break the bound, a machine would have to take 1.7 s
// longer over one ping.
constexpr double WatchdogGapSeconds = 1.728;

// Sends the bytes and a ping; the seconds until the ping's answer came (or until the reading gave
// up), and in between whether the station told the peer that it keyed its radio.
double SecondsToPingAnswer(nettest::RawPeer& tcp, const std::string& before, bool& keyedAnswer) {
    const auto start = std::chrono::steady_clock::now();
    tcp.Send(before + "\x46");
    std::string got;
    while (got.find('\x47') == std::string::npos && std::chrono::steady_clock::now() - start < 60s)
        got += tcp.ReadSome(1000);
    keyedAnswer = got.find('\x13') != std::string::npos;  // R_COMMAND_ABON_PTT_ON_OK
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(StrayFinish, WithoutAnyAudioKeysNothingAndHoldsNoCommand) {
    bool keyedAnswer = false;
    double alone = 0;
    for (int i = 0; i < 3; ++i) alone = std::max(alone, SecondsToPingAnswer(tcp, "", keyedAnswer));
    struct Row {
        const char* name;
        int finishes;
    };
    for (const Row& row : {Row{"one R_FINISH", 1}, Row{"twenty in a row", 20}}) {
        SCOPED_TRACE(row.name);
        const double after = SecondsToPingAnswer(tcp, std::string(static_cast<size_t>(row.finishes), '\xFF'), keyedAnswer);
        EXPECT_LT(after, alone + WatchdogGapSeconds) << "the ping after R_FINISH was held; alone it took " << alone;
        EXPECT_FALSE(keyedAnswer) << "the station keyed its radio";
    }
    // A held stream keyed the radio while it waited, before it answered the ping.
    const auto writes = station.PortWrites();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "Out32 888 1"), 0) << station.Log("ITSLOG");
    EXPECT_TRUE(station.Running());
}

// A stranger on the peer's address, from a port of its own, sends audio right behind the peer's
// hello, so that it waits in the station's socket when the link-up connects it, and goes on
// through the link-up. The link comes up with the peer, and the stranger's audio neither keys the
// radio nor is played.
class StrangerAtLinkUp : public ScriptedPeerLink {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogIn()); }
};

TEST_F(StrangerAtLinkUp, NeitherKeysTheRadioNorIsPlayed) {
    UdpPeer stranger(settings.port2);
    const std::string block = std::string("\x01") + std::string(65, '\x55');
    // The station reads a datagram at once, then waits out a turn of 20 ms: the stranger's first
    // block starts that turn, so the hello and the blocks behind it are all waiting when it ends.
    stranger.Send(block);
    udp->Send(login);
    for (int i = 0; i < 80; ++i) stranger.Send(block);
    std::atomic<bool> streaming{true};
    std::thread during([&] {
        for (int i = 0; i < 50 && streaming; ++i) {
            stranger.Send(block);
            std::this_thread::sleep_for(20ms);
        }
    });
    ASSERT_NO_FATAL_FAILURE(Link());
    ASSERT_TRUE(station.WaitForLog("ITSLOG", "connected OK", 5000)) << station.Log("ITSLOG");
    streaming = false;
    during.join();
    // The peer's ping answered: every datagram queued before it has been read. The radio would be
    // keyed, and the first blocks played, within this time.
    std::this_thread::sleep_for(2s);
    bool answered = false;
    for (int i = 0; i < 10 && !answered; ++i) {
        udp->Send("\x46");
        for (int code; !answered && (code = udp->NextCode()) >= 0;) answered = code == 71;  // R_PING_OK
    }
    EXPECT_TRUE(answered) << "the link is not up with the peer";
    const auto writes = station.PortWrites();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "Out32 888 1"), 0) << station.Log("ITSLOG");
    const std::vector<uint8_t> played = devices.Played();
    EXPECT_EQ(std::count_if(played.begin(), played.end(), [](uint8_t b) { return b != 0; }), 0)
        << "the stranger's audio was played";
    EXPECT_TRUE(station.Running());
}

}  // namespace
