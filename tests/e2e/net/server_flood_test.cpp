// Scripted raw peers that try to wear a real server station down: a peer that floods without
// reading and logs in again each time it is dropped, a stalled peer while others keep logging in,
// and strangers that hold their logins while a valid client comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp.h"
#include "tests/e2e/net/link_station.h"
#include "tests/e2e/net/server_station.h"
#include "tests/platform/net/net_test_support.h"

namespace {

using namespace servertest;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

constexpr double IoTimeLimitSeconds = 7.776;
constexpr double ServerTickSeconds = 5.0;

// The UDP side of a logged-in peer: its hello from a socket of its own, echoed by the server.
class UdpPeer {
public:
    UdpPeer() {
        platform::udp::Create(handle_);
        platform::udp::Bind(handle_, {0x7F000001u, 0});
    }
    ~UdpPeer() { platform::udp::Close(handle_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // True when the server echoed the hello within boundMs. The hello is repeated every 0.5 s, as
    // a client does: one that comes before the server has marked the login is not answered.
    bool Link(int port2, const std::string& hello, int boundMs) {
        const platform::udp::Endpoint server{0x7F000001u, uint16_t(port2)};
        for (int waited = 0; waited < boundMs; waited += 500) {
            if (platform::udp::SendTo(handle_, hello.data(), int(hello.size()), server) != int(hello.size()))
                return false;
            if (platform::udp::WaitReadable(handle_, wake_, 500) != platform::udp::WaitResult::Readable) continue;
            char echo[256];
            platform::udp::Endpoint from{};
            return platform::udp::ReceiveFrom(handle_, echo, sizeof echo, from) > 0;
        }
        return false;
    }

private:
    int handle_ = 0;
    platform::udp::WakeEvent wake_;
};

// A server whose link a probe's login may hold for a moment: the peer logs in again until it is
// admitted (76, then R_IP) or the bound has passed; an invalid peer when it never was. A login
// that meets the server's reset is tried again too: the listener closing takes down with a reset
// the connections it had not yet accepted, so the login's send may be refused.
class BusyServerStation : public ServerStation {
protected:
    RawPeer LogInBesideProbes(const std::string& nick, const std::string& password, int boundMs = 10000) {
        const auto began = Clock::now();
        while (SecondsSince(began) * 1000 < boundMs) {
            RawPeer peer = Connect(5000, 4096);
            if (!peer.Valid()) continue;
            if (peer.SendWithin(Nicpass(nick, password), 3000) && peer.ReadExactly(1, 3000) == "\x4C" &&
                peer.ReadExactly(RIpLoopback.size(), 3000) == RIpLoopback)
                return peer;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return RawPeer();
    }
};

// The address sanitizer's allocator holds freed memory back in its quarantine and pads each block:
// there the resident size tells nothing of the station's own bounds, which the plain build measures.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeasures = false;
#else
constexpr bool kResidentSizeMeasures = true;
#endif

// Both log files of the run, in bytes.
size_t LogBytes(const LinkStation& station) { return station.Log("ITSLOG").size() + station.Log("ITCLOG").size(); }

// A linked peer that never reads floods SH_MSG, which come back to it, and logs in again each time
// it is dropped: it is dropped once its queue refuses, the server's memory and log stay bounded
// over twenty such rounds, and other clients' logins are answered throughout.
TEST_F(BusyServerStation, PeerThatFloodsWithoutReadingIsDroppedAndCostsNeitherMemoryNorLog) {
    constexpr int Cycles = 20;
    constexpr long RssBoundKb = 20 * 1024;
    constexpr size_t LogBound = 1024 * 1024;
    StartServer();
    UdpPeer udp;
    LoginProbe probe(settings.port1);
    ASSERT_TRUE(WaitUntil([&] { return probe.Answered() >= 3; }, 10000)) << ServerLog();
    const long startKb = station->RssKb();
    const size_t startLog = LogBytes(*station);
    long peakKb = startKb;
    int id = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        SCOPED_TRACE("round " + std::to_string(cycle));
        RawPeer flood = LogInBesideProbes("007", "PASSWRD1");
        ASSERT_TRUE(flood.Valid()) << "the flooding peer could not log in";
        ASSERT_TRUE(udp.Link(settings.port2, Nicpass("007", "PASSWRD1"), 10000)) << "no UDP link";
        const auto began = Clock::now();
        // Until a send fails: refused once the server has dropped the peer (a reset, a broken pipe),
        // or stalled. The bound only keeps a server that never drops it from hanging the test.
        bool sending = true;
        while (sending && SecondsSince(began) < 60) sending = flood.SendWithin(ShMsg(id++ % 100000), 5000);
        ASSERT_FALSE(sending) << "the flooding peer was never dropped";
        // However the peer learnt of it, the server ended its connection, and through its reset
        // as it does for a logged-in peer.
        ASSERT_TRUE(flood.WaitForEndUnread(5000)) << "a send stalled, but the server never dropped the peer";
        ASSERT_TRUE(WaitForLog("TCPServerReset: Disconn:", cycle + 1, 5000)) << ServerLog();
        peakKb = std::max(peakKb, station->RssKb());
        const size_t log = LogBytes(*station);
        if (kResidentSizeMeasures) {
            ASSERT_LT(peakKb - startKb, RssBoundKb) << "resident memory grew from " << startKb << " KiB";
        }
        ASSERT_LT(log, LogBound) << "the logs grew from " << startLog << " bytes";
    }
    probe.Stop();
    const long endKb = station->RssKb();
    const size_t endLog = LogBytes(*station);
    RecordProperty("rss_start_kb", std::to_string(startKb));
    RecordProperty("rss_peak_kb", std::to_string(peakKb));
    RecordProperty("rss_end_kb", std::to_string(endKb));
    RecordProperty("log_start_bytes", std::to_string(startLog));
    RecordProperty("log_end_bytes", std::to_string(endLog));
    RecordProperty("relays_sent", std::to_string(id));
    RecordProperty("slowest_login_answer_ms", std::to_string(probe.SlowestMs()));
    const std::string log = ServerLog();
    EXPECT_GE(LinkStation::Count(log, "TCPServerReset: Disconn:"), Cycles);
    EXPECT_GT(probe.Answered(), Cycles);
    EXPECT_LT(probe.SlowestMs(), 500) << "another client's login waited";
}

// A linked peer stops reading with relays waiting for it while other clients keep logging in (each
// refused alone, the link being held): it is dropped once its queue has stood still for the send
// time limit, however busy their logins keep the server.
TEST_F(ServerStation, StalledPeerIsDroppedOnTimeWhileOthersKeepLoggingIn) {
    StartServer();
    RawPeer stalled = Connect(5000, 4096);
    ASSERT_TRUE(stalled.Valid());
    LogIn(stalled, "007", "PASSWRD1");
    UdpPeer udp;
    ASSERT_TRUE(udp.Link(settings.port2, Nicpass("007", "PASSWRD1"), 10000)) << ServerLog();
    std::vector<std::unique_ptr<LoginProbe>> probes;
    for (const char* nick : {"008", "009", "010"}) probes.push_back(std::make_unique<LoginProbe>(settings.port1, 500, nick));
    ASSERT_TRUE(WaitUntil([&] { return probes.front()->Answered() >= 2; }, 10000)) << ServerLog();

    const auto began = Clock::now();
    for (int id = 0; id < 500; ++id) stalled.Send(ShMsg(id));  // 100 KB, within its queue's bound
    const auto sent = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return WaitForLog("TCPServerReset: Disconn:", 1, 1); },
                          int((IoTimeLimitSeconds + ServerTickSeconds) * 1000) + 10000))
        << ServerLog();
    const double fromLastSend = SecondsSince(sent);
    const double fromFirstSend = SecondsSince(began);
    for (auto& probe : probes) probe->Stop();
    RecordProperty("stall_drop_s", std::to_string(fromLastSend));
    EXPECT_GE(fromFirstSend, IoTimeLimitSeconds - 0.1) << "dropped before its queue stood still for the limit";
    // Its last progress came before its last relay was sent.
    EXPECT_LE(fromLastSend, IoTimeLimitSeconds + ServerTickSeconds) << "the drop was put off";
    EXPECT_NE(ServerLog().find("SrvSendBuf: Send error (Sent<0) command 232 to 007"), std::string::npos);
    int answered = 0;
    for (auto& probe : probes) answered += probe->Answered();
    EXPECT_GT(answered, 20) << "the other logins did not keep coming";
}

// Strangers fill the table, each holding a login it never finishes, while a valid client that
// came first logs in, at once or as their logins run out: it is answered, links and pings at once,
// and stays linked after the strangers' logins have expired, each of which cost its own
// connection only.
TEST_F(ServerStation, ValidClientGetsInWhileStrangersHoldTheirLogins) {
    constexpr int Strangers = 198;  // with the valid client, the 199 the server holds
    struct Row {
        const char* name;
        double loginAfterSeconds;  // from the last stranger's login byte
    };
    const Row rows[] = {
        {"at once", 0},
        {"as the strangers' logins run out", IoTimeLimitSeconds - 0.3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        station = std::make_unique<LinkStation>(settings);
        StartServer();
        RawPeer valid = Connect();
        ASSERT_TRUE(valid.Valid());
        // The strangers come all at once, from several threads, while the valid client logs in.
        std::vector<RawPeer> strangers(Strangers);
        std::vector<std::thread> openers;
        constexpr int Openers = 6;
        for (int t = 0; t < Openers; ++t) {
            openers.emplace_back([&, t] {
                for (int i = t; i < Strangers; i += Openers) {
                    strangers[size_t(i)] = Connect(5000, 0, SpreadAddress(i, HeldWithoutLoginPerAddress));
                    if (strangers[size_t(i)].Valid()) strangers[size_t(i)].Send(std::string("\x4B") + "99");
                }
            });
        }
        if (row.loginAfterSeconds > 0) {
            for (std::thread& opener : openers) opener.join();
            std::this_thread::sleep_for(std::chrono::duration<double>(row.loginAfterSeconds));
        }
        const auto asked = Clock::now();
        valid.Send(Nicpass("007", "PASSWRD1"));
        for (std::thread& opener : openers)
            if (opener.joinable()) opener.join();
        for (RawPeer& stranger : strangers) ASSERT_TRUE(stranger.Valid());
        EXPECT_EQ(valid.ReadExactly(1, 3000), "\x4C");
        EXPECT_EQ(valid.ReadExactly(RIpLoopback.size(), 3000), RIpLoopback);
        RecordProperty(std::string("login_answered_s ") + row.name, std::to_string(SecondsSince(asked)));
        UdpPeer udp;
        EXPECT_TRUE(udp.Link(settings.port2, Nicpass("007", "PASSWRD1"), 5000));
        valid.Send("\x46");
        EXPECT_EQ(valid.ReadExactly(1, 3000), "\x47");

        // Every stranger's login runs out and ends its own connection; the valid client stays.
        for (RawPeer& stranger : strangers) ASSERT_TRUE(stranger.WaitForEnd(int((IoTimeLimitSeconds + 10) * 1000)));
        // Past the login time-out of a peer that never logged in.
        std::this_thread::sleep_for(std::chrono::seconds(21) - (Clock::now() - asked));
        valid.Send("\x46");
        EXPECT_EQ(valid.ReadExactly(1, 3000), "\x47");
        EXPECT_FALSE(valid.WaitForEnd(100));
        const std::string log = ServerLog();
        EXPECT_EQ(LinkStation::Count(log, "TCPServerReset"), 0);
        EXPECT_EQ(log.find("SrvTimeOFF1: Try to Disconnect"), std::string::npos);
        if (HasFailure()) {
            std::cout << log.substr(log.size() > 60000 ? log.size() - 60000 : 0) << std::endl;
            return;
        }
    }
}

// Strangers keep logging in with a wrong password, one connection after another from several
// threads, while a valid client logs in: it is answered with R_IP within the usual bounds, then
// links and pings.
TEST_F(ServerStation, ValidClientGetsInWhileStrangersKeepFailingTheirLogins) {
    StartServer();
    RawPeer valid = Connect();
    ASSERT_TRUE(valid.Valid());
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> strangers;
    for (int t = 0; t < 8; ++t) {
        strangers.emplace_back([&, t] {
            while (!stop) {
                try {
                    RawPeer stranger = RawPeer::Connect(settings.port1);
                    stranger.Send(Nicpass("9" + std::to_string(10 + t), "WRONGPW9"));
                    if (stranger.ReadExactly(1, 3000) == "\x4D") ++refused;
                } catch (const std::exception&) {
                }
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return refused >= 50; }, 20000)) << "the strangers' logins were not answered";
    const auto asked = Clock::now();
    valid.Send(Nicpass("007", "PASSWRD1"));
    const std::string first = valid.ReadExactly(1, 3000);
    const std::string rip = valid.ReadExactly(RIpLoopback.size(), 3000);
    RecordProperty("login_answered_s", std::to_string(SecondsSince(asked)));
    // The storm has had its chance to starve the login; the client's link and ping follow it.
    stop = true;
    for (std::thread& stranger : strangers) stranger.join();
    UdpPeer udp;
    const bool linked = udp.Link(settings.port2, Nicpass("007", "PASSWRD1"), 5000);
    valid.Send("\x46");
    const std::string ping = valid.ReadExactly(1, 3000);
    RecordProperty("strangers_refused", std::to_string(refused.load()));
    EXPECT_EQ(first, "\x4C");
    EXPECT_EQ(rip, RIpLoopback);
    EXPECT_TRUE(linked);
    EXPECT_EQ(ping, "\x47");
    EXPECT_EQ(LinkStation::Count(ServerLog(), "TCPServerReset"), 0);
}

}  // namespace
