// R_FINISH holds no command: a queue that stands still (no device takes its blocks) is not waited
// for. Then R_FINISH on a device that plays: only a reception keys the radio, its last blocks are
// played, not left, and the radio is released after them.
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
#include "station/audio/reception_events.h"
#include "station/radio/ptt.h"
#include "station/radio/reception_keying.h"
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
        Playing = 0;
    }
};

// R_FINISH is an event for the reception owner; the command stream never waits for the playout.
// A full queue that stands still (no device takes its blocks) holds no command behind the end.
TEST_F(ReceptionEndTest, AStandingQueueHoldsNoCommand) {
    nettest::RawPeer peer = LogIn("007", "PASSWRD2");
    OutQueuedSlots = OutSlotCount;  // the old drain would have waited some 10 s for it
    const auto start = Clock::now();
    peer.Send("\xFF");
    EXPECT_TRUE(Pings(peer)) << "the connection did not go on";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
    RecBufferInst->Rewind();
    uint8_t head[2] = {};
    EXPECT_EQ(RecBufferInst->Read(head, 2), 2);
    EXPECT_EQ(head[1], R_FINISH) << "the recording holds no end mark";
}

class ClientReceptionEndTest : public RawServerClientFixture {};

TEST_F(ClientReceptionEndTest, AStandingQueueHoldsNoCommand) {
    WorkRunning = 1;
    StartRecordedReception();
    Connect();
    server.Send("\x4C");
    ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    OutQueuedSlots = OutSlotCount;
    form->F3Label->hide();
    const auto start = Clock::now();
    server.Send("\xFF\x1C");
    EXPECT_TRUE(nettest::PumpUntil([&] { return !form->F3Label->isHidden(); }, 5000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
    OutQueuedSlots = 0;
    Playing = 0;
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
        // The reception owner keys through the PTT routines, as BeginWork installs them.
        InstallReceptionKeying();
        QObject::connect(&tick, &QTimer::timeout, [this] {
            FollowReception();
            if (TXOn) keyed = true;
        });
    }
    ~FinishOnPlayingOutput() override {
        tick.stop();
        ReleasePttForStop();
        SetRadioKeyAction(nullptr);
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
            // The end is not waited for: the reception ends once the device has played it out.
            EXPECT_TRUE(nettest::PumpUntil([] { return OutBlocksUnheard() == 0 && Playing == 0; }, 5000))
                << "a block was left waiting";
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
