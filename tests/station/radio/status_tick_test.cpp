// The status tick's steps: the level meters, the playout watchdog and the local radio that
// follows the reception.
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/playout.h"
#include "station/audio/playout_queue.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/radio/status_tick.h"
#include "tests/station/radio/radio_fixture.h"

namespace radio_test {
namespace {

constexpr double T = 1.728;  // RxGapTime in seconds

TEST_F(RadioTest, MetersShowTheMeanOfThreeTicks) {
    struct Case {
        const char* name;
        int16_t level;
        bool linkUp;
        int track, vol, bar;
    };
    const Case cases[] = {
        {"silence shows 0", 0, true, 0, 0, 0},
        {"9999 is doubled: 52", 9999, true, 2000, 52, 52},
        {"10000 is not: 26", 10000, true, 2000, 26, 26},
        {"without the link the REMOTE bar stays 0", 9999, false, 2000, 0, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterTicks = 0;
        MeterSum = 1.0;
        InputLevel = c.level;
        MeterReading m;
        EXPECT_FALSE(MeterStep(c.linkUp, m));
        EXPECT_FALSE(MeterStep(c.linkUp, m));
        ASSERT_TRUE(MeterStep(c.linkUp, m));
        EXPECT_EQ(m.trackLevel, c.track);
        EXPECT_EQ(m.volBar, c.vol);
        EXPECT_EQ(m.levelBar, c.bar);
        EXPECT_EQ(m.memoryBar, 0);
        EXPECT_EQ(MeterTicks, 0);
    }
    InputLevel = 0;
}

TEST_F(RadioTest, WatchdogPushesAStalledQueueAndEndsAReceptionThatIsOver) {
    struct Case {
        const char* name;
        uint32_t queued;
        double gapSeconds;
        uint8_t playingAfter;
        bool ended;  // levels cleared, replay buffer rewound
    };
    const Case cases[] = {
        {"receiving: nothing happens", 3, T - 0.1, 0, false},
        {"stalled: pushed to the device as playing", 3, T + 0.1, 1, false},
        {"long stalled: pushed again", 3, 3 * T + 0.1, 1, false},
        {"empty, but not long enough", 0, 2 * T - 0.1, 0, false},
        {"empty for more than 2 T: over", 0, 2 * T + 0.1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing = 0;
        LevelSum = 5;
        RecBufferInst->Writing = 1;
        OutQueuedSlots = c.queued;
        LastRxTime = now - c.gapSeconds / 86400;
        if (c.ended) Playing = 1;
        PlayoutWatchdog();
        EXPECT_EQ(Playing, c.playingAfter);
        EXPECT_EQ(LevelSum, c.ended ? 0 : 5);
        EXPECT_EQ(RecBufferInst->Writing, c.ended ? 0 : 1);
    }
    OutQueuedSlots = 0;
    Playing = 0;
}

TEST_F(RadioTest, LocalRadioIsKeyedWhileReceivedAudioPlays) {
    struct Case {
        const char* name;
        uint8_t keyed, playing, replaying, heldHere;
        double sinceChange;  // seconds since the last PTT change
        uint8_t keyedAfter;
        std::vector<uint16_t> writes;
    };
    const Case cases[] = {
        {"reception plays: keyed", 0, 1, 0, 0, 0.2, 1, {1}},
        {"too soon after the last change: nothing", 0, 1, 0, 0, 0.1, 0, {}},
        {"a replay runs: not keyed", 0, 1, 1, 0, 0.2, 0, {}},
        {"reception over: released", 1, 0, 0, 0, 0.2, 0, {0}},
        {"the THIS panel holds it: stays keyed", 1, 0, 0, 1, 0.2, 1, {}},
        {"keyed longer than the PTT-off time: released", 1, 1, 0, 0, PttOffTime * 86400 + 1, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        TXOn = c.keyed;
        Playing = c.playing;
        RecBufferInst->Locked = c.replaying;
        ThisPttHeld = c.heldHere;
        LastPttTime = now - c.sinceChange / 86400;
        FollowReception();
        EXPECT_EQ(TXOn, c.keyedAfter);
        EXPECT_EQ(Values(), c.writes);
    }
    RecBufferInst->Locked = 0;
    Playing = 0;
}

// The peer keys this radio some 200 ms before its voice has filled the jitter queue: the tick must
// not release and re-key the radio meanwhile (the start of the transmission would be cut off).
TEST_F(RadioTest, APeerKeyWaitsForItsVoiceForAtMostTheReceptionGap) {
    struct Case {
        const char* name;
        double voiceStartsAfter;  // seconds after the key; 0: never
        bool endedByPeer;         // the peer's R_FINISH came before any voice played
        double checkedAfter;      // seconds after the key the tick looks
        uint8_t keyedAfter;
    };
    const Case cases[] = {
        {"voice still on its way: stays keyed", 0, false, 0.3, 1},
        {"no voice within the gap: released", 0, false, RxGapTime * 86400 + 0.1, 0},
        {"voice played, then the reception is over: released", 0.25, false, 0.5, 0},
        {"the peer ended its transmission without voice: released", 0, true, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Playing = 0;
        KeyForPeer();
        ASSERT_EQ(TXOn, 1);
        if (c.voiceStartsAfter > 0) {
            Advance(c.voiceStartsAfter);
            Playing = 1;
            FollowReception();
            Playing = 0;
        }
        if (c.endedByPeer) PeerKeyAwaitsVoice = 0;  // as the end of the reception does
        Advance(c.checkedAfter - c.voiceStartsAfter);
        FollowReception();
        EXPECT_EQ(TXOn, c.keyedAfter);
    }
}

TEST_F(RadioTest, ALongReceptionGetsAShortReleaseEveryPttOffTime) {
    Playing = 1;
    LastPttTime = now - 1.0 / 86400;
    FollowReception();
    Advance(PttOffTime * 86400 + 0.1);
    FollowReception();
    EXPECT_EQ(TXOn, 0);
    Advance(0.1);
    FollowReception();
    EXPECT_EQ(TXOn, 0) << "within 0.1728 s of the release";
    Advance(0.1);
    FollowReception();
    EXPECT_EQ(TXOn, 1);
    EXPECT_EQ(Values(), (std::vector<uint16_t>{1, 0, 1}));
    Playing = 0;
}

}  // namespace
}  // namespace radio_test
