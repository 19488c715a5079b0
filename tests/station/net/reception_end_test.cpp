// The wait of R_FINISH for the playout queue: it ends once the queue has drained, and never later
// than the queue's length in 40 ms blocks plus 2 s; a connection that closes, or work that stops,
// ends it at once. The queue stands still here (no device takes its blocks). Then R_FINISH on a
// device that plays: only a reception keys the radio, and its last blocks are played, not left.
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "station/audio/playout.h"
#include "station/audio/playout_queue.h"
#include "station/net/commands.h"
#include "station/net/received_audio.h"
#include "station/radio/status_tick.h"
#include "tests/station/net/link_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ReceptionEndTest : public ServerPeerFixture {
protected:
    ReceptionEndTest() {
        WorkRunning = 1;
        StartRecordedReception();
    }
    ~ReceptionEndTest() override {
        WorkRunning = 0;
        OutQueuedSlots = 0;
    }

    // Seconds from sending R_FINISH until the reception has ended, with the queue held at `queued`
    // and `meanwhile` run from a timer once the wait has begun.
    double SecondsToEnd(nettest::RawPeer& peer, uint32_t queued, const std::function<void()>& meanwhile) {
        OutQueuedSlots = queued;
        if (meanwhile) QTimer::singleShot(100, form.get(), meanwhile);
        const auto start = Clock::now();
        peer.Send("\xFF");
        EXPECT_TRUE(nettest::PumpUntil(RecordedReceptionEnded, 20000));
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

TEST_F(ReceptionEndTest, StandingQueueIsWaitedForAtMostItsLengthPlusTwoSeconds) {
    nettest::RawPeer peer = LogIn("007", "PASSWRD2");
    const double seconds = SecondsToEnd(peer, 1, nullptr);
    EXPECT_GE(seconds, 2.0) << "the wait ended before its bound with the queue still full";
    EXPECT_TRUE(Pings(peer)) << "the connection did not go on";
}

TEST_F(ReceptionEndTest, ClosedConnectionOrStoppedWorkEndsTheWaitAtOnce) {
    struct Row {
        const char* name;
        std::function<void(TForm1&)> meanwhile;
    };
    const Row rows[] = {
        {"the connection closes", [](TForm1& f) { f.Link->ServerSocket1->Connections(0)->Close(); }},
        {"the server is reset", [](TForm1&) { TCPServerReset(); }},
        {"the work stops", [](TForm1&) { WorkRunning = 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkRunning = 1;
        StartRecordedReception();
        nettest::RawPeer peer = LogIn("007", "PASSWRD2");
        // The full queue would hold the wait for about 10 s.
        const double seconds = SecondsToEnd(peer, OutSlotCount, [&] { row.meanwhile(*form); });
        EXPECT_LT(seconds, 5.0);
        TCPServerReset();
    }
}

class ClientReceptionEndTest : public RawServerClientFixture {};

TEST_F(ClientReceptionEndTest, ReconnectionEndsTheWaitAtOnce) {
    WorkRunning = 1;
    StartRecordedReception();
    Connect();
    server.Send("\x4C");
    ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    OutQueuedSlots = OutSlotCount;
    QTimer::singleShot(100, form.get(), [] { TCPClientReconnect(); });
    const auto start = Clock::now();
    server.Send("\xFF");
    EXPECT_TRUE(nettest::PumpUntil(RecordedReceptionEnded, 20000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    OutQueuedSlots = 0;
    WorkRunning = 0;
    form->Link->Timer3->stop();
}

// R_FINISH on a station whose output side plays into a file-backed device, with the radio
// following the reception as the status tick keys it (the tick's watchdog does not run, so
// nothing but the end of the reception starts a block left waiting).
template <class Side>
class FinishOnPlayingOutput : public Side {
protected:
    FinishOnPlayingOutput() {
        WorkRunning = 1;
        JitterBuffers = 4;
        this->folder.Write("capture.raw", "");
        platform::SetPcmOpenerForTests(
            platform::FilePcmOpener({this->folder.File("capture.raw"), this->folder.File("playback.raw")}));
        OutInit();
        QObject::connect(&tick, &QTimer::timeout, [this] {
            FollowReception();
            if (TXOn) keyed = true;
        });
    }
    ~FinishOnPlayingOutput() override {
        tick.stop();
        OutFinish();
        platform::SetPcmOpenerForTests({});
        TXOn = 0;
        Playing = 0;
        WorkRunning = 0;
    }

    struct Row {
        const char* name;
        std::function<void()> reception;  // the state that R_FINISH finds
        int recorded;                     // silences RecBuffer holds of it
        bool plays;                       // R_FINISH plays it to its end, with the radio keyed
    };

    static std::vector<Row> Rows() {
        return {
            {"no reception: nothing plays, the last one stays recorded",
             [] {
                 StartRecordedReception();
                 const uint8_t finish = R_FINISH;
                 RecBufferInst->Write(&finish, 1);
                 ReceptionOver();
             },
             1, false},
            {"a reception whose queue has run dry plays its last silence",
             [] {
                 StartRecordedReception();
                 Playing = 1;
             },
             1, true},
            // As many blocks as the jitter queue holds before it starts the device.
            {"a reception still filling the queue is played",
             [] {
                 for (int i = 0; i < JitterBuffers; ++i) ReceiveSilence();
             },
             4, true},
        };
    }

    // Each row: the state, then R_FINISH and a command whose answer sendAndAwait() waits for.
    // finishSilences: the slots of silence that the side's R_FINISH adds to a reception.
    void ExpectEveryRow(int finishSilences, const std::function<bool()>& sendAndAwait) {
        for (const Row& row : Rows()) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(nettest::PumpUntil([] { return OutAllocatedBuffers == 0 && OutQueuedSlots == 0; }, 5000));
            TXOn = 0;
            LastPttTime = 0;
            keyed = false;
            row.reception();
            tick.start(20);
            ASSERT_TRUE(sendAndAwait());
            EXPECT_EQ(OutQueuedSlots, 0u) << "a block was left waiting";
            EXPECT_EQ(Playing, 0);
            EXPECT_EQ(keyed, row.plays);
            EXPECT_TRUE(nettest::PumpUntil([] { return TXOn == 0; }, 3000)) << "the radio stayed keyed";
            tick.stop();
            // The silences of the reception and of its end, then the end mark.
            std::vector<uint8_t> recorded(size_t(row.recorded + (row.plays ? finishSilences : 0)), R_SILENCE);
            recorded.push_back(R_FINISH);
            EXPECT_EQ(RecBufferInst->Writing, 0);
            RecBufferInst->Rewind();
            std::vector<uint8_t> stream(recorded.size());
            EXPECT_EQ(RecBufferInst->Read(stream.data(), int(stream.size())), int(stream.size()));
            EXPECT_EQ(stream, recorded);
            RecBufferInst->Rewind();
        }
    }

    QTimer tick;
    bool keyed = false;
};

using ServerFinishTest = FinishOnPlayingOutput<ServerPeerFixture>;

TEST_F(ServerFinishTest, OnlyAReceptionIsPlayedToItsEndAndItsLastBlockIsNotLeftWaiting) {
    nettest::RawPeer peer = LogIn("007", "PASSWRD2");
    ExpectEveryRow(1, [&] {
        peer.Send("\xFF\x46");
        return PumpAndRead(peer, 1, 5000) == "\x47";
    });
}

using ClientFinishTest = FinishOnPlayingOutput<RawServerClientFixture>;

TEST_F(ClientFinishTest, OnlyAReceptionIsPlayedToItsEndAndItsLastBlocksAreNotLeftWaiting) {
    Connect();
    server.Send("\x4C");
    ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    ExpectEveryRow(2, [&] {
        form->F3Label->hide();
        // R_COMMAND_F3_OK after it shows once R_FINISH has been handled.
        server.Send("\xFF\x1C");
        return nettest::PumpUntil([&] { return !form->F3Label->isHidden(); }, 5000);
    });
    form->Link->Timer3->stop();
}

}  // namespace
