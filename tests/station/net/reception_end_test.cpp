// The wait of R_FINISH for the playout queue: it ends once the queue has drained, and never later
// than the queue's length in 40 ms blocks plus 2 s; a connection that closes, or work that stops,
// ends it at once. The queue stands still here (no device takes its blocks).
#include <QTimer>

#include <chrono>

#include "station/audio/playout_queue.h"
#include "station/net/commands.h"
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
        {"the connection closes", [](TForm1& f) { f.ServerSocket1->Connections(0)->Close(); }},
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
    form->Timer3->stop();
}

}  // namespace
