// A scripted raw TCP peer on 127.0.0.1 against a real server station: the login and its answers,
// commands before the login, one message per read event, the connection limit, a lone login byte,
// a logged-in peer's file held back, and the login time-out in real time. A stranger's trouble drops its own connection only.
// A peer that stops reading, or reads the announcement file slowly, holds up nobody else, and is
// dropped once what waits for it has stood still for the send time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp.h"
#include "tests/e2e/net/link_station.h"
#include "tests/e2e/net/server_station.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/station/options/options_image.h"

namespace {

using namespace servertest;

TEST_F(ServerStation, LoginAnswersByPassword) {
    struct Row {
        const char* name;
        std::string message;
        bool admitted;
        std::string logLine;
    };
    const Row rows[] = {
        {"password of slot 2", Nicpass("007", "PASSWRD2"), true, "SrvRead: Sending OK to 002"},
        {"password no slot holds", Nicpass("007", "WRONGPW9"), false,
         "SrvRead: Illegal password received, closing 007"},
        {"password cut by a zero byte", Nicpass("007", std::string("CUT\0\0\0\0\0", 8)), false,
         "SrvRead: Illegal password received, closing 007"},
        {"placeholder password of slot 4", Nicpass("007", "58173620"), false,
         "SrvRead: Illegal password received, closing 007"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        station = std::make_unique<LinkStation>(settings);
        StartServer();
        RawPeer bystander = Connect();
        RawPeer peer = Connect();
        ASSERT_TRUE(peer.Valid());
        peer.Send(row.message);
        if (row.admitted) {
            EXPECT_EQ(peer.ReadExactly(1, 3000), "\x4C");
            EXPECT_EQ(peer.ReadExactly(RIpLoopback.size(), 3000), RIpLoopback);
            EXPECT_TRUE(WaitForLog("SrvRead: R_IP Sending  ")) << ServerLog();
            EXPECT_FALSE(bystander.WaitForEnd(300)) << "an admitted login dropped another peer";
        } else {
            EXPECT_EQ(peer.ReadExactly(1, 3000), "\x4D");
            EXPECT_TRUE(peer.WaitForEnd(3000));
            EXPECT_TRUE(WaitForLog("SrvRead: Sent R_PASSWORD_BAD")) << ServerLog();
            EXPECT_FALSE(bystander.WaitForEnd(300)) << "a stranger's refusal dropped another peer";
            EXPECT_EQ(LinkStation::Count(ServerLog(), "TCPServerReset"), 0) << ServerLog();
        }
        EXPECT_TRUE(WaitForLog(row.logLine)) << ServerLog();
        EXPECT_EQ(ServerLog().find("WRONGPW9"), std::string::npos) << "a password reached the log";
    }
}

TEST_F(ServerStation, SecondLoginNickIsRememberedInThePasswordSlot) {
    StartServer();
    {
        RawPeer first = Connect();
        LogIn(first, "007", "PASSWRD2");
    }
    ASSERT_TRUE(WaitForLog("CLI_Disconn: 007 : 127.0.0.1"));
    RawPeer second = Connect();
    LogIn(second, "009", "PASSWRD2");
    EXPECT_TRUE(WaitForLog("SrvRead: Sending OK to 007")) << ServerLog();
}

TEST_F(ServerStation, SecondClientWhileOneHoldsTheLinkIsRefusedAlone) {
    StartServer();
    RawPeer first = Connect();
    LogIn(first, "007", "PASSWRD1");
    RawPeer second = Connect();
    second.Send(Nicpass("008", "PASSWRD2"));
    EXPECT_EQ(second.ReadExactly(1, 3000), "\x4C");
    EXPECT_TRUE(WaitForLog("SrvRead: UDPOpenSocket1 Error = 100")) << ServerLog();
    EXPECT_TRUE(second.WaitForEnd(3000));
    // The log says why a valid password was refused, before the refusal's own line.
    ASSERT_TRUE(WaitForLog("SrvRead: Illegal password received, closing 008")) << ServerLog();
    const std::string log = ServerLog();
    const size_t reason = log.find("SrvRead: Valid password from 008 refused: another peer is linked");
    EXPECT_NE(reason, std::string::npos) << log;
    EXPECT_LT(reason, log.find("SrvRead: Illegal password received, closing 008")) << log;
    EXPECT_FALSE(first.WaitForEnd(300)) << "the peer holding the link was dropped";
    first.Send("\x46");
    EXPECT_EQ(first.ReadExactly(1, 3000), "\x47");
}

// A lone login code leaves the window free: the logged-in peer's pings keep being answered at
// once, and the unfinished login is refused at its time limit.
TEST_F(ServerStation, LoneLoginByteDoesNotHoldTheWindow) {
    StartServer();
    RawPeer linked = Connect();
    LogIn(linked, "007", "PASSWRD1");
    RawPeer lone = Connect();
    lone.Send("\x4B");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double slowestMs = 0;
    for (int i = 0; i < 10; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        linked.Send("\x46");
        // Well above the answer time of an idle station, far below the 7.8 s the login may take.
        ASSERT_EQ(linked.ReadExactly(1, 1500), "\x47") << "ping " << i;
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RecordProperty("slowest_ping_answer_ms", std::to_string(slowestMs));
    EXPECT_TRUE(lone.WaitForEnd(7776 + 3000));
    EXPECT_TRUE(WaitForLog("SrvReadBuf: Not complete Reading Unknown")) << ServerLog();
    EXPECT_TRUE(WaitForLog("SrvRead: Illegal password received, closing ")) << ServerLog();
    EXPECT_FALSE(linked.WaitForEnd(100));
}

// The monotonic clock of every process on the machine, in nanoseconds.
long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The times of the status port's readings that the fake port library noted ("<ns> Inp32 ...").
std::vector<long long> StatusReadings(const std::string& timedLog) {
    std::vector<long long> times;
    std::istringstream in(timedLog);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long ns = 0;
        std::string call;
        if (fields >> ns >> call && call == "Inp32") times.push_back(ns);
    }
    return times;
}

// The longest span from `from` to `to` with no reading in it, in seconds.
double LongestGapSeconds(const std::vector<long long>& times, long long from, long long to) {
    long long longest = 0;
    long long last = from;
    for (const long long t : times) {
        if (t < from || t > to) continue;
        longest = std::max(longest, t - last);
        last = t;
    }
    return double(std::max(longest, to - last)) / 1e9;
}

// A logged-in peer that holds back the rest of an R_FILE leaves the window free: another client's
// login is answered while the file is held, and the status tick (which polls the status port on
// every run) keeps running. At the time limit the file gets its lines and only the holding
// connection is dropped. The bounds are fractions of the 7.776 s limit, which a wait would fill.
TEST_F(ServerStation, HeldFileOfALoggedInPeerDoesNotHoldTheWindow) {
    constexpr double LimitSeconds = 7.776;
    settings.rxMode = 2;  // the status port decides the reception: read on every status tick
    station = std::make_unique<LinkStation>(settings);
    station->PutFile("icentr.dll", FileContents(FAKE_ICENTR_PATH));
    StartServer();
    RawPeer holding = Connect();
    LogIn(holding, "007", "PASSWRD1");
    // [231][N = 107][6]["adv.ad"][100 data bytes], cut after 60 of the data bytes.
    const std::string file = std::string("\xE7\x6B\x00\x00\x00\x06", 6) + "adv.ad" + std::string(100, 'D');
    const long long heldNs = NowNs();
    holding.Send(file.substr(0, 65));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    RawPeer other = Connect();
    const auto asked = std::chrono::steady_clock::now();
    other.Send(Nicpass("008", "PASSWRD2"));
    // Answered 76, then refused alone: the holding peer has the audio link.
    EXPECT_EQ(other.ReadExactly(1, int(LimitSeconds * 1000 / 2)), "\x4C");
    const double answerMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    RecordProperty("second_login_answer_ms", std::to_string(answerMs));
    EXPECT_EQ(ServerLog().find("SrvReadBuf: Not complete Reading"), std::string::npos)
        << "the answer came only after the held file was given up";
    EXPECT_TRUE(other.WaitForEnd(3000));

    ASSERT_TRUE(holding.WaitForEnd(int(LimitSeconds * 1000) + 5000)) << ServerLog();
    const long long endNs = NowNs();
    EXPECT_GE(double(endNs - heldNs) / 1e9, LimitSeconds - 0.1) << "dropped before its time limit";
    const double gap = LongestGapSeconds(StatusReadings(station->FileBytes("icentr_timed.log")), heldNs, endNs);
    RecordProperty("longest_status_tick_gap_s", std::to_string(gap));
    EXPECT_LT(gap, LimitSeconds / 2) << "the status tick stopped while the file was held";

    // The lines of a file cut short, in their order: the short read, its close, the file's error.
    ASSERT_TRUE(WaitForLog("Srv: ERROR File downloaded: adv.ad : 60 / 107")) << ServerLog();
    const std::string log = ServerLog();
    const size_t notComplete = log.find("SrvReadBuf: Not complete Reading 007");
    const size_t disconnect = log.find("CLI_Disconn: 007");
    ASSERT_NE(notComplete, std::string::npos) << log;
    EXPECT_LT(notComplete, disconnect) << log;
    EXPECT_LT(disconnect, log.find("Srv: ERROR File downloaded: adv.ad : 60 / 107")) << log;
    EXPECT_EQ(LinkStation::Count(log, "TCPServerReset"), 0) << log;
    const std::string clientLog = station->Log("ITCLOG");
    const size_t count = clientLog.find("SRV: ReceiveBuf: 107");
    const size_t received = clientLog.find("SRV: Received: 60");
    EXPECT_NE(count, std::string::npos) << clientLog;
    EXPECT_LT(count, received) << clientLog;
    EXPECT_LT(received, clientLog.find("Srv: File downloading: adv.ad: 6 ^ 100")) << clientLog;
    EXPECT_EQ(station->FileBytes("adv.adv"), "") << "a file cut short was stored";
    // The server takes the next login: the holding peer's link is gone with it.
    RawPeer next = Connect();
    LogIn(next, "009", "PASSWRD1");
}

TEST_F(ServerStation, CommandBeforeLoginClosesThatConnectionOnly) {
    StartServer();
    RawPeer other = Connect();
    RawPeer peer = Connect();
    peer.Send("\x46");  // R_PING
    EXPECT_TRUE(peer.WaitForEnd(3000));
    EXPECT_TRUE(WaitForLog("ServerSocket1ClientRead: command before login from 127.0.0.1 code 70")) << ServerLog();
    // Not answered, and the other connection is still there to log in.
    LogIn(other, "007", "PASSWRD1");
}

TEST_F(ServerStation, OneMessagePerReadEventAndUnknownCodesTakeOnlyTheirByte) {
    StartServer();
    RawPeer peer = Connect();
    // The login and a ping in one segment: two read events.
    peer.Send(Nicpass("007", "PASSWRD1") + "\x46");
    EXPECT_EQ(peer.ReadExactly(1, 3000), "\x4C");
    EXPECT_EQ(peer.ReadExactly(RIpLoopback.size(), 3000), RIpLoopback);
    EXPECT_EQ(peer.ReadExactly(1, 3000), "\x47");
    struct Row {
        const char* name;
        std::string sent;
        std::string answer;
    };
    const Row rows[] = {
        {"two pings in one segment", "\x46\x46", "\x47\x47"},
        {"a code outside the table, then a ping", "\xC8\x46", "\x47"},
        {"a reserved code, then a ping", "\x03\x46", "\x47"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer.Send(row.sent);
        EXPECT_EQ(peer.ReadExactly(row.answer.size(), 3000), row.answer);
        EXPECT_EQ(peer.ReadSome(300), "") << "more answers than pings";
    }
}

TEST_F(ServerStation, HoldsAtMost199Connections) {
    StartServer();
    ASSERT_TRUE(WaitForLog("CLI_Disconn: Unknown"));  // the probe of StartServer
    std::vector<RawPeer> held;
    for (int i = 0; i < 199; ++i) {
        held.push_back(Connect(5000, 0, SpreadAddress(i, HeldWithoutLoginPerAddress)));
        ASSERT_TRUE(held.back().Valid()) << i;
    }
    ASSERT_TRUE(WaitForLog("Connected=199 maxAb=199", 1, 10000)) << ServerLog().substr(0, 2000);
    RawPeer over = Connect();
    EXPECT_TRUE(over.WaitForEnd(5000));
    EXPECT_TRUE(WaitForLog("SS1ClientConnect: Too many clients, disconnecting: 127.0.0.1 P: ")) << ServerLog();
    // The count is back at 199: the next one is the 200th again.
    RawPeer again = Connect();
    EXPECT_TRUE(again.WaitForEnd(5000));
    EXPECT_TRUE(WaitForLog("SS1ClientConnect: Too many clients", 2));
    EXPECT_EQ(LinkStation::Count(ServerLog(), "Connected=200 maxAb=200"), 2) << "the count did not drop back";
    EXPECT_FALSE(held.front().WaitForEnd(100));
    LogIn(held.front(), "007", "PASSWRD1");
}

// One address that opens as many connections as the table takes and never logs in keeps no other
// address out: past its few held connections each is closed at once, with one line for them all,
// and a valid client from another address is answered within a second.
TEST_F(ServerStation, OneAddressHoldingConnectionsWithoutLoginKeepsNoOtherAddressOut) {
    StartServer();
    ASSERT_TRUE(WaitForLog("CLI_Disconn: Unknown"));  // the probe of StartServer
    std::vector<RawPeer> flood;
    for (int i = 0; i < HeldConnections; ++i) {
        flood.push_back(Connect());
        ASSERT_TRUE(flood.back().Valid()) << i;
    }
    // Every one of them (and the probe) has met the connect event.
    ASSERT_TRUE(WaitForLog("SS1ClientConnect: 127.0.0.1 P: ", HeldConnections + 1, 10000)) << ServerLog();
    RawPeer valid = Connect(5000, 0, "127.0.0.2");
    ASSERT_TRUE(valid.Valid());
    const auto asked = std::chrono::steady_clock::now();
    valid.Send(Nicpass("007", "PASSWRD1"));
    EXPECT_EQ(valid.ReadExactly(1, 1000), "\x4C") << ServerLog().substr(0, 4000);
    EXPECT_EQ(valid.ReadExactly(RIpLoopback.size(), 1000), RIpLoopback);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 1.0);
    EXPECT_TRUE(WaitForLog("SrvRead: R_IP Sending  "));

    // The first few are held, every later one was closed.
    for (size_t i = 0; i < flood.size(); ++i) {
        const bool held = i < size_t(HeldWithoutLoginPerAddress);
        EXPECT_EQ(flood[i].WaitForEnd(held ? 50 : 3000), !held) << i;
    }
    const std::string log = ServerLog();
    const std::string refused = "SS1ClientConnect: Too many connections not logged in from 127.0.0.1, disconnecting";
    EXPECT_GE(LinkStation::Count(log, refused), 1) << log.substr(0, 4000);
    EXPECT_LE(LinkStation::Count(log, refused), 2) << "a line for each refusal, not one and a count";
    EXPECT_EQ(LinkStation::Count(log, "Too many clients"), 0);
    EXPECT_EQ(LinkStation::Count(log, "TCPServerReset"), 0);
}

TEST_F(ServerStation, ConnectionWithoutLoginIsDroppedAloneAfterTheLoginTimeOut) {
    StartServer();
    RawPeer linked = Connect();
    LogIn(linked, "007", "PASSWRD1");
    RawPeer peer = Connect();
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.WaitForEnd(19008 + 5000 + 2000)) << ServerLog();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
    EXPECT_GE(seconds, 19.0);
    EXPECT_TRUE(WaitForLog("SrvTimeOFF1: Try to Disconnect Unknown :127.0.0.1 H:")) << ServerLog();
    EXPECT_FALSE(linked.WaitForEnd(100)) << "the logged-in peer was dropped with the stranger";
}

// A login, well above the answer time of an idle station and far below the 7.776 s a stalled
// send used to hold the window for.
constexpr double ProbeBoundMs = 7776.0 / 3;
// The drop of a peer whose queue stands still: IoTimeLimit, then at most one server tick (5 s),
// with room for a loaded machine.
constexpr int StallDropBoundMs = 7776 + 5000 + 4000;

// Waits for the server's reset after a stalled send; the seconds it took from `from`, -1 if none.
double SecondsToReset(std::chrono::steady_clock::time_point from, const std::function<bool()>& reset) {
    if (!WaitUntil(reset, StallDropBoundMs)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A logged-in peer that stops reading (4 KB receive buffer) while its SH_MSG come back to it, less
// than its queue holds: the window goes on (logins answered, status tick running), every message
// comes once it reads again, whole and in order, and once it never reads again it is dropped with
// the server's reset when its queue has stood still for the limit.
TEST_F(ServerStation, PeerThatStopsReadingStallsNothingAndIsDroppedWhenItsQueueStandsStill) {
    settings.rxMode = 2;  // the status tick reads the status port on every run
    station = std::make_unique<LinkStation>(settings);
    station->PutFile("icentr.dll", FileContents(FAKE_ICENTR_PATH));
    StartServer();
    RawPeer slow = RawPeer::Connect(settings.port1, 4096);
    LogIn(slow, "007", "PASSWRD1");
    const long long fromNs = NowNs();
    LoginProbe probe(settings.port1);

    // 160 KB of relays the peer does not read, held for 2 s.
    constexpr int Held = 800;
    for (int id = 0; id < Held; ++id) slow.Send(ShMsg(id));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(ServerLog().find("TCPServerReset"), std::string::npos) << "dropped before its time limit";

    // It reads again: every message, whole and in order.
    std::string got;
    for (std::string part = slow.ReadSome(1500); !part.empty(); part = slow.ReadSome(1500)) got += part;
    int last = -1;
    int whole = 0;
    for (size_t at = 0; at < got.size(); at += 202) {
        ASSERT_LE(at + 202, got.size()) << "a message cut at the end of the stream";
        const int id = std::atoi(got.substr(at + 3, 5).c_str());
        ASSERT_EQ(got.substr(at, 202), ShMsg(id)) << "a message cut or mixed at " << at;
        ASSERT_EQ(id, last + 1) << "out of order or missing at " << at;
        last = id;
        ++whole;
    }
    EXPECT_EQ(whole, Held);

    // It never reads again.
    const auto stopped = std::chrono::steady_clock::now();
    for (int id = 2000; id < 2000 + Held; ++id) slow.Send(ShMsg(id));
    const double seconds = SecondsToReset(stopped, [&] { return WaitForLog("TCPServerReset: Disconn:", 1, 1); });
    const long long endNs = NowNs();
    probe.Stop();
    ASSERT_GE(seconds, 0) << ServerLog();
    RecordProperty("stall_drop_s", std::to_string(seconds));
    EXPECT_GE(seconds, 7.776 - 0.1) << "dropped before its queue stood still for the limit";
    const std::string log = ServerLog();
    EXPECT_NE(log.find("SrvSendBuf: Send error (Sent<0) command 232 to 007"), std::string::npos) << log;
    RecordProperty("slowest_login_answer_ms", std::to_string(probe.SlowestMs()));
    EXPECT_GT(probe.Answered(), 10);
    EXPECT_LT(probe.SlowestMs(), ProbeBoundMs);
    const double gap = LongestGapSeconds(StatusReadings(station->FileBytes("icentr_timed.log")), fromNs, endNs);
    RecordProperty("longest_status_tick_gap_s", std::to_string(gap));
    EXPECT_LT(gap, 7.776 / 2) << "the status tick stopped while the peer did not read";
    EXPECT_TRUE(slow.WaitForEnd(5000));
}

// The announcement file, 114 KB, sent from the UDP receive thread to a logged-in peer that reads
// 6 KB every 0.25 s while it pings: the window goes on, the file arrives whole with every ping's
// answer before or after it; asked again and never read, it is dropped with the server's reset.
TEST_F(ServerStation, AnnouncementFileToASlowReaderStallsNothing) {
    settings.rxMode = 2;
    station = std::make_unique<LinkStation>(settings);
    station->PutFile("icentr.dll", FileContents(FAKE_ICENTR_PATH));
    std::string options = OptionsFileBytes(settings);
    options[OptionsImage::OwnAdvOnAt] = 1;
    options[OptionsImage::OwnAdvIntervalAt] = 1;
    station->PutFile("KQ1.o", options);
    std::string file(114000, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = char((i * 29 + i / 509) & 0xFF);
    station->PutFile("adv.ad", file);
    // [231][N = 1 + 6 + size, 4 bytes little-endian][6]["adv.ad"][the file]
    const uint32_t n = uint32_t(1 + 6 + file.size());
    const std::string expected = std::string("\xE7") + char(n & 0xFF) + char(n >> 8 & 0xFF) + char(n >> 16 & 0xFF) +
                                 char(n >> 24) + "\x06" + "adv.ad" + file;
    StartServer();
    RawPeer slow = RawPeer::Connect(settings.port1, 4096);
    LogIn(slow, "007", "PASSWRD1");

    // The UDP link: the hello from the peer's own socket, echoed by the server.
    int udp = 0;
    ASSERT_EQ(platform::udp::Create(udp), 0);
    platform::udp::Bind(udp, {0x7F000001u, 0});
    const platform::udp::Endpoint server{0x7F000001u, uint16_t(settings.port2)};
    const std::string hello = Nicpass("007", "PASSWRD1");
    ASSERT_EQ(platform::udp::SendTo(udp, hello.data(), int(hello.size()), server), int(hello.size()));
    platform::udp::WakeEvent wake;
    // A loaded sanitizer build took five seconds to answer; the bound is the start bound of the other
    // tests of a running station.
    ASSERT_EQ(platform::udp::WaitReadable(udp, wake, 20000), platform::udp::WaitResult::Readable) << ServerLog();
    ASSERT_TRUE(WaitForLog(" connected OK")) << ServerLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const long long fromNs = NowNs();
    LoginProbe probe(settings.port1);
    const char advOff = char(131);
    ASSERT_EQ(platform::udp::SendTo(udp, &advOff, 1, server), 1);
    std::string got;
    int pings = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < expected.size() + size_t(pings) && std::chrono::steady_clock::now() < end) {
        if (pings < 20) {
            slow.Send("\x46");
            ++pings;
        }
        got += slow.ReadExactly(6144, 250);
    }
    got += slow.ReadSome(500);
    const size_t at = got.find(expected.substr(0, 12));
    ASSERT_NE(at, std::string::npos) << "no file came; " << got.size() << " bytes";
    ASSERT_EQ(got.compare(at, expected.size(), expected), 0) << "the file came cut or mixed";
    const std::string others = got.substr(0, at) + got.substr(at + expected.size());
    EXPECT_EQ(others, std::string(size_t(pings), '\x47')) << "every ping answered once, outside the file";

    // Asked again and never read.
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(platform::udp::SendTo(udp, &advOff, 1, server), 1);
    const double seconds = SecondsToReset(stopped, [&] { return WaitForLog("TCPServerReset: Disconn:", 1, 1); });
    const long long endNs = NowNs();
    probe.Stop();
    platform::udp::Close(udp);
    ASSERT_GE(seconds, 0) << ServerLog();
    RecordProperty("stall_drop_s", std::to_string(seconds));
    EXPECT_GE(seconds, 7.776 - 0.1);
    const std::string log = ServerLog();
    const size_t stall = log.find("SrvSendBuf: Send error (Sent<0) command 231 to 007");
    ASSERT_NE(stall, std::string::npos) << log;
    EXPECT_LT(stall, log.find("TCPServerReset: Disconn:")) << log;
    RecordProperty("slowest_login_answer_ms", std::to_string(probe.SlowestMs()));
    EXPECT_GT(probe.Answered(), 10);
    EXPECT_LT(probe.SlowestMs(), ProbeBoundMs);
    const double gap = LongestGapSeconds(StatusReadings(station->FileBytes("icentr_timed.log")), fromNs, endNs);
    RecordProperty("longest_status_tick_gap_s", std::to_string(gap));
    EXPECT_LT(gap, 7.776 / 2);
}

}  // namespace
