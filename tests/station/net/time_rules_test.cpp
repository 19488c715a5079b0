// The time rules of the link on an injected monotonic clock: the server's login and peer
// time-outs, the announcement schedule, the client's time-out and the reconnection back-off.
#include <QTimer>

#include "tests/station/net/link_fixture.h"

namespace {

using TimeRulesTest = LinkFixture;

// Each row opens two peers and stamps slot 1 by its ages and slot 2 as fresh, then runs one server
// tick with the clock 100 s on. The row pairs 19.0/19.1 s and 85.5/85.6 s bracket the thresholds
// for peers that are not logged in and for logged-in peers.
TEST_F(TimeRulesTest, ServerTickDropsAtTheFirstTimedOutSlot) {
    struct Row {
        const char* name;
        bool loggedIn;
        bool udpLink;
        double readAgeSeconds;      // since the slot's LastRead stamp
        double activityAgeSeconds;  // since its LastActive stamp
        bool dropped;
    };
    const Row rows[] = {
        {"not logged in, 19.0 s", false, false, 19.0, 19.0, false},
        {"not logged in, 19.1 s", false, false, 19.1, 19.1, true},
        {"logged in, 85.5 s", true, false, 85.5, 85.5, false},
        {"logged in, 85.6 s", true, false, 85.6, 85.6, true},
        {"linked, reads fresh, activity 85.6 s", true, true, 1.0, 85.6, true},
        {"linked, both fresh", true, true, 80.0, 80.0, false},
        {"not linked, activity 200 s", true, false, 1.0, 200.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShiftedClock clock;
        const int port = OpenServer();
        nettest::RawPeer peer = ConnectPeer(port);
        nettest::RawPeer other = ConnectPeer(port);
        const double stamped = platform::MonotonicNow();
        {
            platform::WriteGuard guard(AbonLock);
            stABONx[1].Flags = row.loggedIn ? 3 : 1;
            // The stamps are in days, placed ahead of the start so that the age is right when the
            // clock reads 100 s. For a read age of 19.1 s, LastRead is start plus 80.9 s, which at
            // 100 s is 19.1 s old.
            stABONx[1].LastRead = stamped + (100.0 - row.readAgeSeconds) / SecondsPerDay;
            stABONx[1].LastActive = stamped + (100.0 - row.activityAgeSeconds) / SecondsPerDay;
            // Slot 2 is logged in and stamped at the tick's own time, so it cannot time out
            // itself. Its connection ending can therefore only come from a whole-server reset.
            stABONx[2].Flags = 3;
            stABONx[2].LastRead = stABONx[2].LastActive = stamped + 100.0 / SecondsPerDay;
        }
        // The activity age only counts on linked rows: unlinked with activity at 200 s stays,
        // linked with activity at 85.6 s is dropped even with fresh reads.
        UdpLink1 = row.udpLink ? 1 : 0;
        clock.SetSeconds(100.0);
        folder.Write("server.log", "");
        form->Link->Timer1Timer();
        EXPECT_EQ(Has(ServerLog(), "SrvTimeOFF1: Try to Disconnect Unknown :127.0.0.1 H:"), row.dropped)
            << ServerLog();
        // A logged-in peer's time-out resets the whole server; a stranger's drops it alone.
        const bool reset = row.dropped && row.loggedIn;
        // The wait is 2 s when an end is expected and 100 ms otherwise, so rows where the peer
        // should stay do not slow the test much.
        EXPECT_EQ(other.WaitForEnd(reset ? 2000 : 100), reset);
        EXPECT_EQ(peer.WaitForEnd(row.dropped ? 2000 : 100), row.dropped);
        EXPECT_TRUE(form->Link->ServerSocket1->Active());
        // Closing the listener and clearing the table lets the next row get slots 1 and 2 again.
        form->Link->ServerSocket1->Close();
        ClearPeerTable();
        UdpLink1 = 0;
    }
}

// Counts a timer's ticks while the test pumps; at least this many of a period's worth must come.
class TickCounter {
public:
    // The lambda captures this, so the destructor must disconnect it before the counter goes away;
    // otherwise a later timeout would write through a dangling pointer.
    explicit TickCounter(QTimer* timer)
        : connection_(QObject::connect(timer, &QTimer::timeout, [this] { ++ticks_; })) {}
    ~TickCounter() { QObject::disconnect(connection_); }
    int Ticks() const { return ticks_; }

private:
    int ticks_ = 0;
    QMetaObject::Connection connection_;
};

// Traffic every 300 ms against a 500 ms tick for 3 s: some 6 ticks are due. Half of them is the
// floor, so a slow machine passes; a tick pushed back by every read event gives none.
constexpr int TrafficRounds = 10;
// With these values the loop runs for at least 3 s.
constexpr int TrafficGapMs = 300;
constexpr int TicksAtLeast = 3;

TEST_F(TimeRulesTest, ServerTickKeepsItsPeriodUnderTrafficFasterThanIt) {
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    {
        platform::WriteGuard guard(AbonLock);
        stABONx[1].Flags = 3;  // logged in: its pings are answered
    }
    form->Link->Timer1->setInterval(500);
    SrvTimerAllowed = 1;
    form->Link->Timer1->start();
    TickCounter counter(form->Link->Timer1);
    for (int i = 0; i < TrafficRounds; ++i) {
        peer.Send("\x46");
        // A ping (0x46) from the logged-in peer must be answered with 0x47 within one gap, so each
        // round carries real read events.
        EXPECT_EQ(PumpAndRead(peer, 1, TrafficGapMs), "\x47");
        nettest::PumpFor(TrafficGapMs - 20);
    }
    EXPECT_GE(counter.Ticks(), TicksAtLeast);
    form->Link->Timer1->stop();
}

TEST_F(TimeRulesTest, NoPeerIsExaminedWhileACommandIsHandledOrTheListenerIsClosed) {
    ShiftedClock clock;
    const int port = OpenServer();
    nettest::RawPeer peer = ConnectPeer(port);
    clock.SetSeconds(1000);
    // SrvReadIdle at 0 stands for a command being handled. At 1000 s every slot would be past its
    // time-out, yet neither a drop line nor a closed peer may appear.
    SrvReadIdle = 0;
    form->Link->Timer1Timer();
    SrvReadIdle = 1;
    EXPECT_FALSE(Has(ServerLog(), "SrvTimeOFF1")) << ServerLog();
    EXPECT_FALSE(peer.WaitForEnd(100));
}

// An interval minute is 51.84 s, so interval 1 falls due between 51.8 and 51.9 s and interval 3
// (155.52 s) between 155.4 and 155.6 s. A PTT change or a finished transmission holds it back
// until somewhere between 7.7 and 7.8 s, and recording holds it back altogether.
TEST_F(TimeRulesTest, AnnouncementFallsDueAfterTheIntervalAndTheQuietTimes) {
    struct Row {
        const char* name;
        double sinceAdv, sincePtt, sinceFinish;  // seconds
        bool recording;
        uint8_t interval;  // minutes of 51.84 s
        bool due;
    };
    const Row rows[] = {
        {"interval 1, 51.8 s", 51.8, 100, 100, false, 1, false},
        {"interval 1, 51.9 s", 51.9, 100, 100, false, 1, true},
        {"interval 3, 155.4 s", 155.4, 200, 200, false, 3, false},
        {"interval 3, 155.6 s", 155.6, 200, 200, false, 3, true},
        {"PTT changed 7.7 s ago", 60, 7.7, 100, false, 1, false},
        {"PTT changed 7.8 s ago", 60, 7.8, 100, false, 1, true},
        {"transmission ended 7.7 s ago", 60, 100, 7.7, false, 1, false},
        {"recording", 60, 100, 100, true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShiftedClock clock;
        clock.SetSeconds(1000);
        const double now = platform::MonotonicNow();
        // The times are set back from the shifted now in day units, so each age is exact when the
        // tick reads the clock.
        LastAdvTime = now - row.sinceAdv / SecondsPerDay;
        LastPttTime = now - row.sincePtt / SecondsPerDay;
        LastFinishTime = now - row.sinceFinish / SecondsPerDay;
        Recording = row.recording ? 1 : 0;
        PeerAdvInterval = row.interval;
        const double before = LastAdvTime;
        form->Link->Timer1Timer();
        // The schedule advances whether or not an announcement is on (PeerAdvOn is clear here).
        EXPECT_EQ(LastAdvTime != before, row.due);
        EXPECT_TRUE(form->Link->Timer1->isActive()) << "the tick did not switch Timer1 on again";
    }
    Recording = 0;
}

// A client connected to a raw listener and logged in by its first answer.
class ClientTimeRulesTest : public RawServerClientFixture {
protected:
    void ConnectAndLogIn() {
        Connect();
        // A failed ASSERT inside Connect only returns from Connect, so this check keeps the login
        // step from running on a client that never connected.
        if (HasFatalFailure()) return;
        // The raw server's first answer, 0x4C, is what sets CliLoggedIn.
        server.Send("\x4C");
        ASSERT_TRUE(nettest::PumpUntil([] { return CliLoggedIn != 0; }));
    }
};

TEST_F(ClientTimeRulesTest, ServerSilentLongerThanTheClientTimeOutIsGivenUpAtThePingTick) {
    ShiftedClock clock;
    ConnectAndLogIn();
    struct Row {
        double silentSeconds;
        bool lost;
    };
    // The rows run in this order because the 77.8 s row disconnects the client. At 77.7 s the
    // client must still be connected, so that row has to come first.
    for (const Row row : {Row{77.7, false}, Row{77.8, true}}) {
        SCOPED_TRACE(row.silentSeconds);
        clock.SetSeconds(row.silentSeconds);
        LastCliReceive = platform::MonotonicNow() - row.silentSeconds / SecondsPerDay;
        Timer2TickCount = PingTicks - 2;  // this tick is the 50th
        form->Link->Timer2Timer();
        // The ping goes out on both rows, so it is sent before the time-out check drops the
        // connection.
        EXPECT_EQ(server.ReadExactly(1, 1000), "\x46") << "no ping on the 50th tick";
        EXPECT_EQ(Has(ClientLog(), "Cli TIME-OUT: trying to disconnect"), row.lost) << ClientLog();
        EXPECT_EQ(server.WaitForEnd(row.lost ? 2000 : 100), row.lost);
    }
    // After the loss, reconnection is armed at the first back-off stage: Timer3 runs at 10 s and
    // auto-reconnect is on.
    EXPECT_TRUE(Has(ClientLog(), "TCPClientReconnect")) << ClientLog();
    EXPECT_TRUE(form->Link->Timer3->isActive());
    EXPECT_EQ(form->Link->Timer3->interval(), 10000);
    EXPECT_EQ(CliAutoReconnect.load(), 1);
}

TEST_F(ClientTimeRulesTest, ClientTickKeepsItsPeriodUnderTrafficFasterThanIt) {
    ConnectAndLogIn();
    ASSERT_TRUE(form->Link->Timer2->isActive());
    Timer2TickCount = 0;
    TickCounter counter(form->Link->Timer2);
    for (int i = 0; i < TrafficRounds; ++i) {
        server.Send("\x47");  // R_PING_OK: one command per read event
        nettest::PumpFor(TrafficGapMs);
    }
    EXPECT_GE(counter.Ticks(), TicksAtLeast);
    EXPECT_EQ(form->Link->ClientSocket1->Socket()->ReceiveLength(), 0);
}

// From a count of 0, PingTicks - 2 ticks stay silent and the next one pings, which is the same
// arithmetic the silent-server test relies on.
TEST_F(ClientTimeRulesTest, PingGoesOutOnlyOnEveryFiftiethTick) {
    ConnectAndLogIn();
    Timer2TickCount = 0;
    for (int i = 0; i < PingTicks - 2; ++i) form->Link->Timer2Timer();
    EXPECT_EQ(server.ReadSome(100), "");
    form->Link->Timer2Timer();
    EXPECT_EQ(server.ReadExactly(1, 1000), "\x46");
}

// The rows bracket the stage edges: attempts 0 to 32 wait 10 s, 33 to 65 wait 1 min, and 66 to 99
// wait 25 min (1,500,000 ms). At 100 the timer stops for good.
TEST_F(ClientTimeRulesTest, ReconnectionBacksOffFromTenSecondsToOneMinuteToTwentyFiveMinutes) {
    ServerMode = 0;
    StayServerOn = 0;
    // A free port has no listener, so each attempt is refused quickly and the loop below can wait
    // for the socket to go inactive.
    ServerPort1 = FreeTcpPort();
    CliAutoReconnect = 1;
    struct Row {
        int attemptsBefore;
        int interval;  // ms after the tick
    };
    const Row rows[] = {{0, 10000}, {32, 10000}, {33, 60000}, {65, 60000}, {66, 1500000}, {99, 1500000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attemptsBefore);
        ReconnectAttempts = row.attemptsBefore;
        form->Link->Timer3->start();
        form->Link->Timer3Timer();
        EXPECT_EQ(form->Link->Timer3->interval(), row.interval);
        EXPECT_EQ(ReconnectAttempts, row.attemptsBefore + 1);
        EXPECT_TRUE(Has(ClientLog(), "CLI Recconnect Timer Attempt = " + std::to_string(row.attemptsBefore)));
        // The refused attempt ends without setting the count back.
        ASSERT_TRUE(nettest::PumpUntil([&] { return !form->Link->ClientSocket1->Active(); }));
        EXPECT_EQ(ReconnectAttempts, row.attemptsBefore + 1);
    }
    ReconnectAttempts = 100;
    form->Link->Timer3Timer();
    EXPECT_TRUE(Has(ClientLog(), "CLI Recconnect Timer OFF. Reconnects =100")) << ClientLog();
    EXPECT_FALSE(form->Link->Timer3->isActive());
}

}  // namespace
