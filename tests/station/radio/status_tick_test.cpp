// The status tick's steps: the level meters, the playout watchdog and the local radio that
// follows the reception.
#include "station/audio/buffers.h"
#include "station/audio/capture.h"
#include "station/audio/playout.h"
#include "station/audio/playout_queue.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"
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

// The tick carries the reception owner's time-outs out on the port (the owner's own rules are the
// table of reception_owner_test.cpp). The peer keys this radio some 200 ms before its voice has
// filled the jitter queue: the tick must not release it meanwhile, and not hold it for ever.
TEST_F(RadioTest, APeerKeyWaitsForItsVoiceForAtMostTheReceptionGap) {
    struct Case {
        const char* name;
        bool endedByPeer;     // the peer's R_FINISH came before any voice played
        double checkedAfter;  // seconds after the key the tick looks
        uint8_t keyedAfter;
        std::vector<uint16_t> writes;
    };
    const Case cases[] = {
        {"voice still on its way: stays keyed", false, 0.3, 1, {1}},
        {"no voice within the gap: released", false, RxGapTime * 86400 + 0.1, 0, {1, 0}},
        {"the peer ended its transmission without voice: released", true, 0.3, 0, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        KeyForPeer();
        ASSERT_EQ(TXOn, 1);
        EXPECT_EQ(link.Commands(), std::vector<uint8_t>{AnswerPttOn});
        if (c.endedByPeer) OwnerFinish();
        Advance(c.checkedAfter);
        FollowReception();
        EXPECT_EQ(TXOn, c.keyedAfter);
        EXPECT_EQ(Values(), c.writes);
    }
}

// Keyed longer than PttOffTime in one go: released; a panel's hold is not keyed again by the tick
// (a stuck PTT stays released until it is pressed again).
TEST_F(RadioTest, KeyingLongerThanThePttOffTimeIsReleased) {
    HoldPTT(true);
    Advance(PttOffTime * 86400 - 1);
    FollowReception();
    EXPECT_EQ(TXOn, 1);
    Advance(1.1);
    FollowReception();
    EXPECT_EQ(TXOn, 0);
    Advance(1);
    FollowReception();
    EXPECT_EQ(TXOn, 0);
    EXPECT_EQ(Values(), (std::vector<uint16_t>{1, 0}));
    HoldPTT(false);
    HoldPTT(true);
    EXPECT_EQ(TXOn, 1) << "a new press keys again";
    HoldPTT(false);
}

}  // namespace
}  // namespace radio_test
