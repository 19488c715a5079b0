// The server side of the UDP link (UdpReadThread on socket 1) against scripted peers.
#include <atomic>
#include <cstring>
#include <thread>

#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "tests/station/net/udp_link_fixture.h"

namespace {

using namespace std::chrono_literals;

class UdpServerLink : public UdpLinkTest {};
// The same with the main window, for what the link changes there.
class UdpServerWindow : public UdpLinkTest {
protected:
    UdpServerWindow() : UdpLinkTest(true) {}
};

TEST_F(UdpServerLink, OnlyAHelloOfALoggedInPeerBringsTheLinkUp) {
    // The slot placeholders are 15 characters; their first 8 are what a hello could carry.
    const std::string placeholderField = std::string("581736204915004").substr(0, 8);
    Bytes cutAtOffset2 = Hello(Nick, Password);
    cutAtOffset2[2] = 0;
    Bytes longer = Hello(Nick, Password);
    longer.push_back(' ');
    Bytes shorter = Hello(Nick, Password);
    shorter.pop_back();

    const struct {
        const char* name;
        const char* from;
        Bytes datagram;
    } ignored[] = {
        {"hello from another loopback address", "127.0.0.2", Hello(Nick, Password)},
        {"hello with a nick no logged-in peer has", "127.0.0.1", Hello("008", Password)},
        {"hello with a password of no slot", "127.0.0.1", Hello(Nick, "pass9999")},
        {"hello with another slot's password than the peer logged in with", "127.0.0.1",
         Hello(Nick, OtherSlotPassword)},
        {"hello with the first 8 characters of a placeholder", "127.0.0.1", Hello(Nick, placeholderField)},
        {"hello cut by a zero byte at offset 2", "127.0.0.1", cutAtOffset2},
        {"18 bytes with a valid password", "127.0.0.1", shorter},
        {"20 bytes with a valid password", "127.0.0.1", longer},
        {"empty datagram", "127.0.0.1", {}},
    };
    StartThreads();
    for (const auto& row : ignored) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(UDPOpenSocket1(), 0);
        TestPeer stranger(row.from);
        TestPeer peer;
        stranger.Send(row.datagram, ServerEnd());
        peer.Send(Hello(Nick, Password), ServerEnd());

        // The thread goes on to the good hello behind it, and answers nobody else.
        EXPECT_EQ(peer.Receive(3000), Hello(Nick, Password));
        EXPECT_FALSE(stranger.Receive(100).has_value());
        const size_t linkUps = size_t(&row - ignored + 1);
        EXPECT_TRUE(WaitFor([&] { return Count(ServerLog(), " connected OK") == linkUps; }, 2000));
        UDPCloseSocket1();
    }
}

TEST_F(UdpServerLink, HelloOfAPeerNotYetLoggedInIsIgnored) {
    AddPeer(1, Nick, "127.0.0.1", PeerHandle, false);
    StartThreads();
    ASSERT_EQ(UDPOpenSocket1(), 0);
    TestPeer peer;
    peer.Send(Hello(Nick, Password), ServerEnd());
    EXPECT_FALSE(peer.Receive(400).has_value());
    EXPECT_EQ(UdpLink1, 0);
}

TEST_F(UdpServerWindow, LinkUpLogsTheSenderAndEnablesThePeerControls) {
    InRecBuffer->Live = 0;  // as the program starts: nothing goes out live before a link
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    // With nothing stored to hand over, transmissions go out live from now on.
    EXPECT_TRUE(WaitFor([] { return InRecBuffer->Live == 1; }, 2000));

    const std::string expected =
        "UdpReadThread: 127.0.0.1: " + std::to_string(peer.Local().Port) + " connected OK";
    EXPECT_EQ(Count(ServerLog(), expected), 1u) << ServerLog();
    EXPECT_EQ(NoUdpLink, 0);
    ASSERT_TRUE(WaitFor([&] { return form->MicBtn->isEnabled(); }, 2000));
    EXPECT_FALSE(form->Image2->isHidden());
    EXPECT_TRUE(form->Image6->isHidden());
    for (QWidget* control : RemoteControls()) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

TEST_F(UdpServerWindow, ControlsFollowTheReceiveModeAndTheFLines) {
    const struct {
        const char* name;
        int32_t rxMode;
        uint8_t fLines;
        bool ptt;
    } rows[] = {
        {"VOX mode, no F lines", 1, 0, true},
        {"parallel-port status mode, F lines", 2, 1, false},
        {"manual mode", 3, 0, true},
        {"mouse mode", 4, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StopThreads();
        UDPCloseSocket1();
        for (QWidget* control : RemoteControls()) control->setEnabled(false);
        RXMode = row.rxMode;
        FControlEnabled = row.fLines;
        StartThreads();
        TestPeer peer;
        LinkServer(peer);
        ASSERT_TRUE(WaitFor([&] { return form->MicBtn->isEnabled(); }, 2000));
        EXPECT_TRUE(form->MicLabel->isEnabled());
        for (QWidget* ptt : {static_cast<QWidget*>(form->PTTBtn), static_cast<QWidget*>(form->Button4),
                             static_cast<QWidget*>(form->Button5)})
            EXPECT_EQ(ptt->isEnabled(), row.ptt);
        for (QWidget* f : {form->F1Btn, form->F2Btn, form->F3Btn}) EXPECT_EQ(f->isEnabled(), row.fLines != 0);
    }
}

TEST_F(UdpServerWindow, ServerSideOfAClientStationSendsNoFlagAndEnablesNothing) {
    ServerMode = 0;  // a client station that stays server as well
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    Sync(peer);  // the ping answer is the first datagram after the echo: no flag went out
    platform::ProcessMessages();
    for (QWidget* control : RemoteControls()) EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return !form->Image2->isHidden(); }, 2000));
}

TEST_F(UdpServerLink, LinkedDatagramsOfWrongLengthsAreLoggedOrDroppedAndNeverStallTheLoop) {
    const struct {
        const char* name;
        Bytes datagram;
        const char* logged;  // on the client log, nullptr for none
    } rows[] = {
        {"65-byte R_SOUND", Block(1, 64), "UdpReadThread: R_SOUND Block read error "},
        {"67-byte R_SOUND", Block(1, 66), "UdpReadThread: R_SOUND Block read error "},
        {"65-byte R_SOUND_LAST", Block(4, 64), "UdpReadThread: R_SOUND_LAST Block read error "},
        {"3-byte R_ADV_ON", Bytes{130, 9, 9}, "UdpReadThread: R_ADV_ON Block read error "},
        {"2-byte R_ADV_OFF", Bytes{131, 0}, "UdpReadThread: R_ADV_OFF Block read error "},
        {"empty datagram", {}, nullptr},
        {"18 bytes", Block(75, 17), nullptr},
        {"20 bytes", Block(75, 19), nullptr},
        {"a hello with another slot's password", Hello(Nick, OtherSlotPassword), nullptr},
        {"reserved R_SILENCE_N", Bytes{3, 1, 0}, nullptr},
    };
    PeerAdvOn = 1;
    PeerAdvInterval = 7;
    OpenOutputSide();
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    std::memset(OutSrcBuffer, 0, size_t(OutBlockSize));

    size_t errors = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = row.logged != nullptr ? Count(ClientLog(), row.logged) : 0;
        peer.Send(row.datagram, ServerEnd());
        Sync(peer);
        if (row.logged != nullptr) ++errors;
        const std::string log = ClientLog();
        if (row.logged != nullptr) {
            EXPECT_EQ(Count(log, row.logged), before + 1) << log;
        }
        EXPECT_EQ(Count(log, "Block read error"), errors) << log;
    }
    // None of them reached the decoder or changed the peer's flag.
    EXPECT_EQ(Bytes(OutSrcBuffer, OutSrcBuffer + OutBlockSize), Bytes(size_t(OutBlockSize), 0));
    EXPECT_EQ(PeerAdvOn, 1);
    EXPECT_EQ(PeerAdvInterval, 7);
}

TEST_F(UdpServerLink, ARepeatedHelloOfTheLinkedPeerIsEchoedAgainWithoutASecondLinkUp) {
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    // The client repeats its hello when the first echo was lost.
    peer.Send(Hello(Nick, Password), ServerEnd());
    EXPECT_EQ(peer.Receive(3000), Hello(Nick, Password));
    Sync(peer);  // nothing else went out: no second flag
    EXPECT_EQ(Count(ServerLog(), " connected OK"), 1u) << ServerLog();
    EXPECT_EQ(UdpLink1, 1);
}

TEST_F(UdpServerLink, AFloodIsReadOneDatagramPerTurn) {
    constexpr int Pings = 8;
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    for (int i = 0; i < Pings; ++i) peer.Send({70}, ServerEnd());
    std::vector<double> answeredAt;
    for (int i = 0; i < Pings; ++i) {
        ASSERT_EQ(peer.Receive(5000), Bytes{71}) << i;
        answeredAt.push_back(platform::MonotonicNow());
    }
    // Turns that read a datagram are 20 ms apart at least; a slower machine only widens the gaps.
    const double spanMs = (answeredAt.back() - answeredAt.front()) * 86400000.0;
    EXPECT_GE(spanMs, (Pings - 1) * 20.0 - 5.0);
}

TEST_F(UdpServerLink, AWholeBlockGoesToTheDecoderInput) {
    OpenOutputSide();
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    for (uint8_t code : {uint8_t(1), uint8_t(4)}) {
        SCOPED_TRACE(int(code));
        const Bytes block = Block(code, 65, uint8_t(code * 40));
        peer.Send(block, ServerEnd());
        Sync(peer);
        platform::CriticalSectionGuard decode(DecodeLock);
        EXPECT_EQ(Bytes(OutSrcBuffer, OutSrcBuffer + OutBlockSize), Bytes(block.begin() + 1, block.end()));
    }
    EXPECT_EQ(Count(ClientLog(), "Block read error"), 0u);
}

// A stranger on the peer's address sends whole blocks around the peer's hello. The thread reads a
// datagram at once and then waits out a turn of 20 ms, so the hello and the blocks behind it are
// all waiting when that turn ends: the link-up connects the socket with them still queued.
TEST_F(UdpServerLink, WhatAStrangerQueuedBehindTheHelloNeverReachesTheDecoder) {
    OpenOutputSide();
    std::memset(OutSrcBuffer, 0, size_t(OutBlockSize));
    StartThreads();
    TestPeer peer;
    TestPeer stranger("127.0.0.1");
    ASSERT_EQ(UDPOpenSocket1(), 0);
    const Bytes block = Block(1, 65, 0x33);
    stranger.Send(block, ServerEnd());
    peer.Send(Hello(Nick, Password), ServerEnd());
    for (int i = 0; i < 8; ++i) stranger.Send(block, ServerEnd());
    ASSERT_EQ(peer.Receive(3000), Hello(Nick, Password));
    ASSERT_TRUE(WaitFor([] { return UdpLink1 == 1; }, 3000));
    ASSERT_EQ(peer.Receive(3000), Bytes{131});
    Sync(peer);
    {
        platform::CriticalSectionGuard decode(DecodeLock);
        EXPECT_EQ(Bytes(OutSrcBuffer, OutSrcBuffer + OutBlockSize), Bytes(size_t(OutBlockSize), 0))
            << "the stranger's block reached the decoder";
    }
    EXPECT_TRUE(Count(ClientLog(), "UdpReadThread: datagram from 127.0.0.1: " + std::to_string(stranger.Local().Port) +
                                       " dropped, not the linked peer") > 0)
        << ClientLog();
    // The peer's own block, sent after the stranger's, is taken.
    const Bytes own = Block(1, 65, 0x44);
    peer.Send(own, ServerEnd());
    Sync(peer);
    platform::CriticalSectionGuard decode(DecodeLock);
    EXPECT_EQ(Bytes(OutSrcBuffer, OutSrcBuffer + OutBlockSize), Bytes(own.begin() + 1, own.end()));
}

TEST_F(UdpServerLink, PingIsAnsweredWithTheSingleBytePingOk) {
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    for (int i = 0; i < 3; ++i) {
        peer.Send({70}, ServerEnd());
        EXPECT_EQ(peer.Receive(3000), Bytes{71});
    }
    peer.Send({71}, ServerEnd());  // a ping answer is not answered
    EXPECT_FALSE(peer.Receive(200).has_value());
}

TEST_F(UdpServerWindow, PeerFlagsChangeTheSettingsAndTheOptionsFile) {
    const struct {
        const char* name;
        Bytes datagram;
        uint8_t peerAdvOn;
        uint8_t interval;  // expected PeerAdvInterval
    } rows[] = {
        {"R_ADV_ON every 15 minutes", {130, 15}, 1, 15},
        {"R_ADV_OFF", {131}, 0, 15},
        {"R_ADV_ON with 0 is held to 1", {130, 0}, 1, 1},
        {"R_ADV_ON with 200 is held to 60", {130, 200}, 1, 60},
    };
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(folder.Path() / "KQ1.o");
        peer.Send(row.datagram, ServerEnd());
        Sync(peer);
        EXPECT_EQ(PeerAdvOn, row.peerAdvOn);
        EXPECT_EQ(PeerAdvInterval, row.interval);
        const std::string file = folder.Read("KQ1.o");
        ASSERT_EQ(file.size(), 900u);
        EXPECT_EQ(uint8_t(file[730]), row.peerAdvOn);
        EXPECT_EQ(uint8_t(file[731]), row.interval);
        EXPECT_TRUE(WaitFor([&] { return !form->ThisAdvLabel->isHidden() == (row.peerAdvOn == 1); }, 2000));
    }
    EXPECT_EQ(Count(ClientLog(), "KQ1write error"), 0u);
}

TEST_F(UdpServerLink, AFailedOptionsWriteIsLoggedAndTheFlagStaysChanged) {
    ProgramDir = folder.Dir() + "missing/";
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    peer.Send({130, 12}, ServerEnd());
    Sync(peer);
    EXPECT_EQ(PeerAdvOn, 1);
    EXPECT_EQ(PeerAdvInterval, 12);
    peer.Send({131}, ServerEnd());
    Sync(peer);
    EXPECT_EQ(PeerAdvOn, 0);
    const std::string log = ClientLog();
    EXPECT_EQ(Count(log, "UdpReadThread: R_ADV_ON KQ1write error "), 1u) << log;
    EXPECT_EQ(Count(log, "UdpReadThread: R_ADV_OFF KQ1write error "), 1u) << log;
}

TEST_F(UdpServerLink, AServerWithItsOwnAnnouncementAnswersEachFlagOfThePeer) {
    OwnAdvOn = 1;
    OwnAdvInterval = 9;
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    const struct {
        const char* name;
        Bytes flag;
    } rows[] = {
        {"R_ADV_ON", {130, 3}},
        {"R_ADV_ON of a wrong length is still answered", {130, 3, 3}},
        {"R_ADV_OFF", {131}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peer.Send(row.flag, ServerEnd());
        EXPECT_EQ(peer.Receive(3000), (Bytes{130, 9}));
    }
    // No flag of its own went out at the link-up.
    Sync(peer);
}

TEST_F(UdpServerLink, TimeStampsGoToTheLinkedPeersSlotOnly) {
    // Slot 1: a connection that never logged in; slot 2: the linked peer.
    AddPeer(1, "Unknown", "127.0.0.1", 11, false);
    AddPeer(2, Nick, "127.0.0.1", PeerHandle, true);
    const double old = platform::MonotonicNow() - 0.5;
    {
        platform::WriteGuard write(AbonLock);
        for (int slot : {1, 2}) stABONx[slot].LastRead = stABONx[slot].LastActive = old;
    }
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    Sync(peer);
    double stamped = 0;
    {
        platform::ReadGuard read(AbonLock);
        EXPECT_EQ(stABONx[1].LastRead, old);
        EXPECT_EQ(stABONx[1].LastActive, old);
        EXPECT_GT(stABONx[2].LastRead, old);
        EXPECT_GT(stABONx[2].LastActive, old);
        stamped = stABONx[2].LastRead;
    }

    // The linked peer's slot moves down when the slot below it goes; the stamps follow it.
    {
        platform::WriteGuard write(AbonLock);
        stABONx[1] = stABONx[2];
        stABONx[2] = stABONx_t{};
        maxAb = 1;
    }
    std::this_thread::sleep_for(20ms);
    Sync(peer);
    platform::ReadGuard read(AbonLock);
    EXPECT_GT(stABONx[1].LastRead, stamped);
    EXPECT_EQ(stABONx[2].LastRead, 0.0);
}

// R_FINISH: the queue of a playing device drains before the reception is closed in RecBuffer.
class UdpServerFinish : public UdpLinkTest {
protected:
    void SetUp() override {
        RecBufferInst->Writing = 0;
        const uint8_t sound = 1;
        const Bytes block = Block(1, 65);
        RecBufferInst->Write(&sound, 1);
        RecBufferInst->Write(block.data() + 1, 65);
    }
    // The stream from its start: the block, then the end mark.
    static void ExpectReceptionClosed() {
        EXPECT_EQ(RecBufferInst->Writing, 0);
        Bytes stream(67);
        ASSERT_EQ(RecBufferInst->Read(stream.data(), 67), 67) << "the stream is rewound";
        EXPECT_EQ(stream[0], 1);
        EXPECT_EQ(stream[66], 255);
    }
};

// R_FINISH is an event for the reception owner: the receive thread never waits for the playout.
// A queue that stands still (no device takes its blocks) holds nothing: the next datagram is
// handled at once, and the reception being recorded is closed by its end mark.
TEST_F(UdpServerFinish, AStandingQueueHoldsNothing) {
    OutQueuedSlots = 150;  // the old drain would have waited 8 s for it
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    const double start = platform::MonotonicNow();
    peer.Send({255}, ServerEnd());
    Sync(peer);
    EXPECT_LT((platform::MonotonicNow() - start) * 86400000.0, 1000.0);
    EXPECT_EQ(Playing, 1) << "the queued blocks are still to be played";
    RecBufferInst->Rewind();
    Bytes stream(67);
    ASSERT_EQ(RecBufferInst->Read(stream.data(), 67), 67);
    EXPECT_EQ(stream[66], 255) << "no end mark";
    OutQueuedSlots = 0;
    Playing = 0;
}

TEST_F(UdpServerFinish, WithNothingLeftToPlayTheReceptionEndsAtOnce) {
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    peer.Send({255}, ServerEnd());
    Sync(peer);
    EXPECT_EQ(Playing, 0);
    EXPECT_EQ(LevelSum, 0);
    ExpectReceptionClosed();
}

}  // namespace
