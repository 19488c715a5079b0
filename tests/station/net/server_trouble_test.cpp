// The trouble of one server connection while a peer is logged in and holds the audio socket: a
// connection that has not logged in is dropped alone, whatever its trouble, and the peer keeps its
// link; the logged-in peer's own trouble still resets the whole server. The login and every later
// command are gathered across read events, so a slow one never holds the window.
#include <chrono>
#include <string>
#include <vector>

#include "platform/net/udp.h"
#include "station/audio/reception_events.h"
#include "station/radio/ptt.h"
#include "station/radio/reception_keying.h"
#include "tests/station/net/link_fixture.h"

namespace {

class ServerTroubleTest : public ServerPeerFixture {};

TEST_F(ServerTroubleTest, StrangersTroubleDropsOnlyItsOwnConnection) {
    ShiftedClock clock;
    struct Row {
        const char* name;
        std::function<void(nettest::RawPeer&)> act;  // what the stranger does
        std::string answer;                          // what it receives before its end
        const char* logLine;
    };
    const Row rows[] = {
        {"connects and closes", [](nettest::RawPeer& p) { p.Close(); }, "", "CLI_Disconn: Unknown"},
        {"wrong password", [](nettest::RawPeer& p) { p.Send(Nicpass("009", "WRONGPW9")); }, "\x4D",
         "SrvRead: Illegal password received, closing 009"},
        {"good password while the link is held",
         [](nettest::RawPeer& p) { p.Send(Nicpass("008", "PASSWRD1")); }, "\x4C",
         "SrvRead: UDPOpenSocket1 Error = 100"},
        {"login cut short by its close",
         [](nettest::RawPeer& p) {
             p.Send("\x4B" "008PASS");
             p.Close();
         },
         "", "SrvRead: Illegal password received, closing "},
        {"command before its login", [](nettest::RawPeer& p) { p.Send("\x46"); }, "",
         "command before login from 127.0.0.1 code 70"},
        {"reset", [](nettest::RawPeer& p) { p.Reset(); }, "", "CLI_Disconn: Unknown"},
        {"never logs in",
         [&](nettest::RawPeer&) {
             nettest::PumpFor(50);
             clock.SetSeconds(20);
             form->Link->Timer1Timer();
         },
         "", "SrvTimeOFF1: Try to Disconnect Unknown :127.0.0.1 H:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock.SetSeconds(0);
        nettest::RawPeer linked = LogIn("007", "PASSWRD2");
        ASSERT_EQ(UdpSocket1Open.load(), 1);
        folder.Write("server.log", "");
        nettest::RawPeer stranger = ConnectPeer(Port());
        row.act(stranger);
        if (!row.answer.empty()) {
            EXPECT_EQ(PumpAndRead(stranger, row.answer.size(), 3000), row.answer);
        }
        if (stranger.Valid()) {
            EXPECT_TRUE(Ends(stranger, 3000));
        }
        EXPECT_TRUE(nettest::PumpUntil([&] { return Has(ServerLog(), row.logLine); }, 3000)) << ServerLog();
        nettest::PumpFor(50);
        EXPECT_FALSE(Has(ServerLog(), "TCPServerReset")) << ServerLog();
        EXPECT_EQ(UdpSocket1Open.load(), 1) << "the linked peer lost its audio socket";
        EXPECT_FALSE(linked.WaitForEnd(1)) << "the linked peer was dropped";
        EXPECT_TRUE(Pings(linked));
        EXPECT_EQ(MaxAb(), 1);
        TCPServerReset();
    }
}

TEST_F(ServerTroubleTest, LoggedInPeersOwnTroubleStillResetsTheServer) {
    nettest::RawPeer linked = LogIn("007", "PASSWRD2");
    nettest::RawPeer bystander = ConnectPeer(Port());
    folder.Write("server.log", "");
    // A second login of the linked peer's own connection finds the audio socket held and is refused.
    linked.Send(Nicpass("007", "WRONGPW9"));
    EXPECT_EQ(PumpAndRead(linked, 1, 3000), "\x4D");
    EXPECT_TRUE(Ends(linked, 3000));
    EXPECT_TRUE(Ends(bystander, 3000)) << "the whole server was not reset";
    EXPECT_TRUE(Has(ServerLog(), "TCPServerReset: Disconn: 2")) << ServerLog();
    EXPECT_EQ(UdpSocket1Open.load(), 0);
}

TEST_F(ServerTroubleTest, TheLinkedPeerGoingReleasesTheRadioItKeyedOnly) {
    struct Case {
        const char* name;
        bool linkedPeerGoes;
        uint8_t heldHere;
        uint8_t keyedAfter;
    };
    // The reception owner keys through the PTT routines, as BeginWork installs them.
    InstallReceptionKeying();
    for (const Case& c : {Case{"a stranger goes: still keyed", false, 0, 1},
                          Case{"the linked peer goes: released", true, 0, 0},
                          Case{"the linked peer goes, the THIS panel holds it: still keyed", true, 1, 1}}) {
        SCOPED_TRACE(c.name);
        nettest::RawPeer linked = LogIn("007", "PASSWRD2");
        nettest::RawPeer stranger = ConnectPeer(Port());
        KeyForPeer();
        if (c.heldHere) HoldPTT(true);
        ASSERT_EQ(TXOn, 1);
        nettest::RawPeer& going = c.linkedPeerGoes ? linked : stranger;
        const int before = form->Link->ServerSocket1->ActiveConnections();
        going.Close();
        EXPECT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() < before; }));
        EXPECT_EQ(TXOn, c.keyedAfter);
        linked.Close();
        stranger.Close();
        EXPECT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() == 0; }));
        UDPCloseSocket1();
        ReleasePttForStop();
    }
    SetRadioKeyAction(nullptr);
}

TEST_F(ServerTroubleTest, DoublerDropsEveryPeer) {
    nettest::RawPeer first = LogIn("007", "PASSWRD1");
    // Only with its audio socket gone can the same nick log in again beside it.
    UDPCloseSocket1();
    nettest::RawPeer second = LogIn("007", "PASSWRD2");
    EXPECT_TRUE(nettest::PumpUntil([&] { return Has(ServerLog(), "SrvRead: Doubler: Try to Disconnect 007 :127.0.0.1 H:"); }))
        << ServerLog();
    EXPECT_TRUE(Ends(first, 3000));
    EXPECT_TRUE(Ends(second, 3000));
}

TEST_F(ServerTroubleTest, LoginIsGatheredAcrossReadEventsWithoutHoldingTheWindow) {
    nettest::RawPeer linked = LogIn("007", "PASSWRD2");
    nettest::RawPeer slow = ConnectPeer(Port());
    // A lone login code: the linked peer's ping is still answered at once.
    slow.Send("\x4B");
    nettest::PumpFor(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Pings(linked));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
        << "the window waited for the rest of a login";
    // The rest in two pieces, read events apart: the login completes (refused: the link is held).
    slow.Send("008PASS");
    nettest::PumpFor(50);
    slow.Send(std::string("WRD1    008"));
    EXPECT_EQ(PumpAndRead(slow, 1, 3000), "\x4C");
    EXPECT_TRUE(nettest::PumpUntil([&] { return Has(ServerLog(), "NICPASS from 008 : 127.0.0.1 P:"); })) << ServerLog();
    EXPECT_TRUE(Ends(slow, 3000));
    EXPECT_TRUE(Pings(linked));
}

TEST_F(ServerTroubleTest, LoginNotCompleteWithinTheTimeLimitIsRefused) {
    ShiftedClock clock;
    nettest::RawPeer linked = LogIn("007", "PASSWRD2");
    struct Row {
        double seconds;  // since the login code
        bool refused;
    };
    for (const Row row : {Row{7.7, false}, Row{7.8, true}}) {
        SCOPED_TRACE(row.seconds);
        clock.SetSeconds(0);
        folder.Write("server.log", "");
        nettest::RawPeer late = ConnectPeer(Port());
        late.Send("\x4B" "008PA");
        nettest::PumpFor(50);
        clock.SetSeconds(row.seconds);
        form->Link->Timer4Timer();
        EXPECT_EQ(Ends(late, row.refused ? 3000 : 200), row.refused);
        const std::string log = ServerLog();
        EXPECT_EQ(Has(log, "SrvReadBuf: Not complete Reading Unknown"), row.refused) << log;
        EXPECT_EQ(Has(log, "SrvRead: Illegal password received, closing "), row.refused) << log;
        EXPECT_FALSE(Has(log, "TCPServerReset")) << log;
        if (!row.refused) late.Close();
        nettest::PumpFor(50);
    }
    EXPECT_TRUE(Pings(linked));
    EXPECT_EQ(UdpSocket1Open.load(), 1);
}

// A logged-in peer's command is gathered as the login is: held back, it waits without holding the
// window; its rest within the time limit completes it, and past the limit it is handled with what
// came, so the short read's line, the close and the handler's own line follow in that order.
TEST_F(ServerTroubleTest, CommandNotCompleteWithinTheTimeLimitIsCutShort) {
    ShiftedClock clock;
    // [231][N = 107][6]["adv.ad"][100 data bytes]
    const std::string file = std::string("\xE7\x6B\x00\x00\x00\x06", 6) + "adv.ad" + std::string(100, 'D');
    struct Row {
        const char* name;
        std::string held;                // what the peer sends before it holds
        double seconds;                  // since the code byte, when Timer4 runs
        std::vector<std::string> lines;  // the server log's lines in their order; none: not cut short
    };
    const std::string shortRead = "SrvReadBuf: Not complete Reading 007";
    const std::string closed = "CLI_Disconn: 007 : 127.0.0.1";
    const Row rows[] = {
        {"file within its limit", file.substr(0, 65), 7.7, {}},
        {"file past its limit", file.substr(0, 65), 7.8,
         {shortRead, closed, "Srv: ERROR File downloaded: adv.ad : 60 / 107"}},
        {"file length past its limit", file.substr(0, 3), 7.8, {shortRead, closed}},
        {"sound block past its limit", "\x01" + std::string(10, '\0'), 7.8,
         {shortRead, closed, "SrvRead: R_SOUND Block read error "}},
        {"text length past its limit", "\xE8", 7.8, {shortRead, closed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock.SetSeconds(0);
        nettest::RawPeer peer = LogIn("007", "PASSWRD1");
        folder.Write("server.log", "");
        folder.Write("client.log", "");
        peer.Send(row.held);
        nettest::PumpFor(50);
        clock.SetSeconds(row.seconds);
        form->Link->Timer4Timer();
        if (row.lines.empty()) {
            EXPECT_FALSE(Ends(peer, 200));
            peer.Send(file.substr(row.held.size()));
            EXPECT_TRUE(Pings(peer)) << ServerLog();
            EXPECT_TRUE(Has(ClientLog(), "Srv: File downloading: adv.ad: 6 ^ 100")) << ClientLog();
            EXPECT_FALSE(Has(ServerLog(), "Not complete Reading")) << ServerLog();
            peer.Close();
        } else {
            EXPECT_TRUE(Ends(peer, 3000));
            const std::string log = ServerLog();
            size_t at = 0;
            for (const std::string& line : row.lines) {
                at = log.find(line, at);
                ASSERT_NE(at, std::string::npos) << line << " in its order in\n" << log;
            }
            EXPECT_FALSE(Has(log, "TCPServerReset")) << log;
        }
        EXPECT_TRUE(nettest::PumpUntil([&] { return form->Link->ServerSocket1->ActiveConnections() == 0; }));
    }
}

}  // namespace
