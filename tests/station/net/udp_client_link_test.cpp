// The client side of the UDP link: the hello of R_IP and UdpReadThread2 on socket 2, against a
// scripted server socket.
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "tests/station/net/udp_link_fixture.h"

namespace {

class UdpClientLink : public UdpLinkTest {
protected:
    explicit UdpClientLink(bool window = false) : UdpLinkTest(window) { ServerMode = 0; }

    // A scripted server on ServerPort2: ClientStartUdpLink's hello arrives there.
    void StartHello(const TestPeer& server) {
        ASSERT_TRUE(ClientStartUdpLink("127.0.0.1"));
        platform::udp::Endpoint from;
        const auto hello = server.Receive(3000, &from);
        ASSERT_TRUE(hello.has_value());
        EXPECT_EQ(*hello, Hello(Nick, Password));
        EXPECT_EQ(from.Port, ClientPort2);
    }
    void LinkClient(const TestPeer& server) {
        StartHello(server);
        server.Send(Hello(Nick, Password), ClientEnd());
        ASSERT_TRUE(WaitFor([] { return UdpLink2 == 1; }, 3000));
    }
    // The next datagram that is not a repeat of the hello sent before the link came up.
    static std::optional<Bytes> NextAfterHellos(const TestPeer& server, int ms) {
        std::optional<Bytes> got;
        do got = server.Receive(ms);
        while (got == Hello(Nick, Password));
        return got;
    }
    // Every datagram sent before a flag change has been handled once that change is seen.
    static void SyncByFlag(const TestPeer& server, uint8_t interval) {
        server.Send({130, interval}, ClientEnd());
        ASSERT_TRUE(WaitFor([&] { return PeerAdvOn == 1 && PeerAdvInterval == interval; }, 5000));
    }
};

class UdpClientWindow : public UdpClientLink {
protected:
    UdpClientWindow() : UdpClientLink(true) {}
};

// The server socket binds ServerPort2 on 127.0.0.1: the fixture's ServerPort2 is taken from it.
class ScriptedServer : public TestPeer {
public:
    ScriptedServer() : TestPeer("127.0.0.1") { ServerPort2 = Local().Port; }
};

TEST_F(UdpClientLink, HelloOfRIpGoesToTheServersUdpPort) {
    LastAdvTime = LastFinishTime = LastPttTime = 0;
    ScriptedServer server;
    StartThreads();
    StartHello(server);
    EXPECT_GT(LastAdvTime, 0.0);
    EXPECT_EQ(LastFinishTime, LastAdvTime);
    EXPECT_EQ(LastPttTime, LastAdvTime);
    EXPECT_EQ(UdpSocket2Open, 1);
    EXPECT_EQ(UdpLink2, 0) << "the link waits for the echo";

    // A second R_IP finds the socket open, says so, and sends the hello again.
    ASSERT_TRUE(ClientStartUdpLink("127.0.0.1"));
    EXPECT_EQ(server.Receive(3000), Hello(Nick, Password));
    EXPECT_EQ(Count(ClientLog(), "UDPOpenSocket2 Error = 101"), 1u);
}

TEST_F(UdpClientLink, HelloToAnAddressThatIsNoneIsNotSent) {
    LastAdvTime = 0;
    EXPECT_FALSE(ClientStartUdpLink("not an address"));
    EXPECT_EQ(Count(ClientLog(), "CliRD1: Sending NICPASS ERROR! = "), 1u);
    EXPECT_EQ(LastAdvTime, 0.0);
}

TEST_F(UdpClientLink, ALostHelloGoesOutAgainAfterASecondUntilTheEchoComes) {
    ScriptedServer server;
    StartThreads();
    StartHello(server);  // this one is lost
    const double firstAt = platform::MonotonicNow();
    EXPECT_EQ(server.Receive(3000), Hello(Nick, Password));
    const double repeatMs = (platform::MonotonicNow() - firstAt) * 86400000.0;
    EXPECT_GE(repeatMs, 500.0) << "repeated about a second after the first, not at once";
    server.Send(Hello(Nick, Password), ClientEnd());
    ASSERT_TRUE(WaitFor([] { return UdpLink2 == 1; }, 3000));
    // Linked: the client's flag, and no hello after it.
    EXPECT_EQ(NextAfterHellos(server, 3000), Bytes{131});
    EXPECT_FALSE(server.Receive(1500).has_value());
    EXPECT_EQ(Count(ClientLog(), "UdpReadThread2: connected to"), 1u);
}

TEST_F(UdpClientLink, WithoutAnEchoTheHelloIsRepeatedTenTimesThenTheGiveUpIsLogged) {
    const std::string givenUp = "UdpReadThread2: no echo of the hello after 10 repeats";
    ScriptedServer server;
    StartThreads();
    StartHello(server);
    int repeats = 0;
    while (server.Receive(3000).has_value()) ++repeats;
    EXPECT_EQ(repeats, 10);
    EXPECT_TRUE(WaitFor([&] { return Count(ClientLog(), givenUp) == 1; }, 3000)) << ClientLog();
    EXPECT_EQ(UdpLink2, 0);
}

TEST_F(UdpClientLink, TheCloseOfSocketTwoEndsTheRepeats) {
    ScriptedServer server;
    StartThreads();
    StartHello(server);
    UDPCloseSocket2();
    EXPECT_FALSE(server.Receive(1500).has_value());
    EXPECT_EQ(Count(ClientLog(), "no echo of the hello"), 0u);
}

TEST_F(UdpClientLink, OnlyTheServersEchoBringsTheLinkUp) {
    Bytes longer = Hello(Nick, Password);
    longer.push_back(' ');
    Bytes shorter = Hello(Nick, Password);
    shorter.pop_back();
    const struct {
        const char* name;
        const char* from;  // nullptr: another port of the server's address
        Bytes datagram;
    } ignored[] = {
        {"echo from another loopback address", "127.0.0.2", Hello(Nick, Password)},
        {"echo from another port of the server's address", nullptr, Hello(Nick, Password)},
        {"echo with another password", "server", Hello(Nick, "pass9999")},
        {"18 bytes", "server", shorter},
        {"20 bytes", "server", longer},
        {"empty datagram", "server", {}},
    };
    ScriptedServer server;
    StartThreads();
    for (const auto& row : ignored) {
        SCOPED_TRACE(row.name);
        InRecBuffer->Live = 0;
        StartHello(server);
        const std::string from = row.from == nullptr ? "127.0.0.1" : row.from;
        if (from == "server") {
            server.Send(row.datagram, ClientEnd());
        } else {
            TestPeer stranger(from);
            stranger.Send(row.datagram, ClientEnd());
            // The loop goes on: the server's own echo behind it still brings the link up.
        }
        server.Send(Hello(Nick, Password), ClientEnd());
        ASSERT_TRUE(WaitFor([] { return UdpLink2 == 1; }, 3000));
        EXPECT_EQ(NextAfterHellos(server, 3000), Bytes{131}) << "the client's flag follows its link-up";
        EXPECT_TRUE(WaitFor([] { return InRecBuffer->Live == 1; }, 2000)) << "live sending allowed";
        const std::string expected =
            "UdpReadThread2: connected to 127.0.0.1: " + std::to_string(server.Local().Port) + " OK";
        EXPECT_EQ(Count(ClientLog(), expected), size_t(&row - ignored + 1)) << ClientLog();
        EXPECT_EQ(Count(ClientLog(), "UdpReadThread2: connected to"), size_t(&row - ignored + 1));
        UDPCloseSocket2();
    }
}

TEST_F(UdpClientWindow, LinkUpSendsTheClientsFlag) {
    const struct {
        const char* name;
        uint8_t serverMode;
        uint8_t ownAdvOn;
        std::vector<Bytes> sent;  // after the echo, in order
        bool controls;
    } rows[] = {
        {"client without an announcement", 0, 0, {{131}}, true},
        {"client with an announcement: its file over TCP, then its flag", 0, 1, {{130, 6}}, true},
        {"server station's client side with an announcement: the flag only", 1, 1, {{130, 6}}, false},
        {"server station's client side without one: nothing", 1, 0, {}, false},
    };
    OwnAdvInterval = 6;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StopThreads();
        UDPCloseSocket2();
        for (QWidget* control : RemoteControls()) control->setEnabled(false);
        ServerMode = row.serverMode;
        OwnAdvOn = row.ownAdvOn;
        ScriptedServer server;
        StartThreads();
        LinkClient(server);
        for (const Bytes& expected : row.sent) EXPECT_EQ(NextAfterHellos(server, 3000), expected);
        EXPECT_FALSE(server.Receive(300).has_value());
        EXPECT_EQ(WaitFor([&] { return form->MicBtn->isEnabled(); }, row.controls ? 2000 : 200), row.controls);
        EXPECT_FALSE(form->Image2->isHidden());
        EXPECT_GT(LastUdpReceive.load(), 0.0);
    }
}

TEST_F(UdpClientLink, LinkedClientIgnoresPingsAndLogsWrongLengthsUnderItsName) {
    const struct {
        const char* name;
        Bytes datagram;
        const char* logged;
    } rows[] = {
        {"R_PING is not answered", {70}, nullptr},
        {"R_PING_OK", {71}, nullptr},
        {"65-byte R_SOUND", Block(1, 64), "UdpReadThread2: R_SOUND Block read error "},
        {"67-byte R_SOUND", Block(1, 66), "UdpReadThread2: R_SOUND Block read error "},
        {"67-byte R_SOUND_LAST", Block(4, 66), "UdpReadThread2: R_SOUND_LAST Block read error "},
        {"1-byte R_ADV_ON", {130}, "UdpReadThread2: R_ADV_ON Block read error "},
        {"3-byte R_ADV_OFF", {131, 1, 1}, "UdpReadThread2: R_ADV_OFF Block read error "},
        {"empty datagram", {}, nullptr},
    };
    ScriptedServer server;
    StartThreads();
    LinkClient(server);
    ASSERT_EQ(NextAfterHellos(server, 3000), Bytes{131});
    uint8_t interval = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LastCliReceive = 0.0;
        const size_t before = row.logged != nullptr ? Count(ClientLog(), row.logged) : 0;
        server.Send(row.datagram, ClientEnd());
        SyncByFlag(server, ++interval);
        if (row.logged != nullptr) {
            EXPECT_EQ(Count(ClientLog(), row.logged), before + 1) << ClientLog();
        }
        EXPECT_GT(LastCliReceive.load(), 0.0);
    }
    EXPECT_EQ(Count(ClientLog(), "Block read error"), 5u);
    EXPECT_FALSE(server.Receive(100).has_value()) << "the client answers nothing";
}

// A stranger on the server's address sends to the client's port around the echo. The thread reads
// a datagram at once and then waits out a turn of 20 ms, so the echo and what follows it are all
// waiting when that turn ends: the link-up connects the socket with the stranger's datagrams still
// queued behind the echo. Each would be logged as a wrong-length block, or change the peer's flag.
TEST_F(UdpClientLink, WhatAStrangerQueuedBehindTheEchoIsNotTakenAsTheServers) {
    ScriptedServer server;
    TestPeer stranger("127.0.0.1");
    StartThreads();
    StartHello(server);
    stranger.Send(Block(1, 64), ClientEnd());
    server.Send(Hello(Nick, Password), ClientEnd());
    for (int i = 0; i < 5; ++i) stranger.Send(Block(1, 64), ClientEnd());
    stranger.Send({130, 42}, ClientEnd());
    ASSERT_TRUE(WaitFor([] { return UdpLink2 == 1; }, 3000));
    ASSERT_EQ(NextAfterHellos(server, 3000), Bytes{131});
    server.Send(Block(1, 64), ClientEnd());
    // The server's own datagrams, sent after the stranger's, are taken.
    ASSERT_TRUE(WaitFor([&] { return Count(ClientLog(), "UdpReadThread2: R_SOUND Block read error ") > 0; }, 5000))
        << ClientLog();
    EXPECT_EQ(Count(ClientLog(), "UdpReadThread2: R_SOUND Block read error "), 1u) << ClientLog();
    EXPECT_EQ(PeerAdvOn, 0) << "the stranger's flag was taken";
    EXPECT_TRUE(Count(ClientLog(), "dropped, not the linked peer") > 0) << ClientLog();
}

TEST_F(UdpClientLink, PeerFlagsOnTheClientChangeTheOptionsFile) {
    ScriptedServer server;
    StartThreads();
    LinkClient(server);
    ASSERT_EQ(NextAfterHellos(server, 3000), Bytes{131});
    SyncByFlag(server, 15);
    // The file is written right after the flag changes.
    const auto fileHas = [&](uint8_t on, uint8_t interval) {
        const std::string file = folder.Read("KQ1.o");
        return file.size() == 900 && uint8_t(file[730]) == on && uint8_t(file[731]) == interval;
    };
    EXPECT_TRUE(WaitFor([&] { return fileHas(1, 15); }, 3000));
    server.Send({131}, ClientEnd());
    ASSERT_TRUE(WaitFor([] { return PeerAdvOn == 0; }, 3000));
    EXPECT_TRUE(WaitFor([&] { return fileHas(0, 15); }, 3000));
}

}  // namespace
