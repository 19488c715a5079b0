// Holding a live reception's delay: the removal of the quietest block
// from the queue, stored audio left whole, the hand-over told from a stall's catch-up, and ten-minute
// streams from far cards that run fast or slow, with and without a stall of the receiving station,
// played on simulated time through the queue and the watch as the receive path drives them.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "station/audio/hand_over_pace.h"
#include "station/audio/levels.h"
#include "station/audio/playout_delay.h"
#include "tests/station/audio/playout_fixture.h"

namespace {

using namespace playout_test;

// ---- blocks on the queue ----

// A block whose samples carry its number in four small digits (so that a quiet block stays
// quiet) and otherwise swing by `swing` around zero.
Bytes NumberedBlock(uint32_t number, int16_t swing) {
    Bytes block(Pcm);
    for (int i = 0; i < 320; ++i) {
        int16_t sample = static_cast<int16_t>(i % 2 == 0 ? swing : -swing);
        if (i < 4) sample = static_cast<int16_t>((number >> (6 * i)) & 63);
        block[2 * i] = static_cast<uint8_t>(sample & 0xff);
        block[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) & 0xff);
    }
    return block;
}

uint32_t NumberOf(const uint8_t* block) {
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number |= uint32_t(SampleAt(block, i) & 63) << (6 * i);
    return number;
}

void Enqueue(const Bytes& block) {
    platform::CriticalSectionGuard guard(OutLock);
    const int slot = FindFreeOutSlot();
    ASSERT_LT(slot, OutSlotCount);
    std::copy(block.begin(), block.end(), cBuf + slot * Pcm);
    MarkOutSlotQueued(slot);
}

std::vector<uint32_t> QueuedNumbers() {
    platform::CriticalSectionGuard guard(OutLock);
    std::vector<uint32_t> numbers;
    for (int slot = 0; slot < OutSlotCount && cBufBusy[slot] != 0; ++slot) numbers.push_back(NumberOf(cBuf + slot * Pcm));
    return numbers;
}

struct QuietCase {
    const char* name;
    std::vector<int16_t> swings;  // one block each, numbered from 0
    uint32_t dropped;
};

const QuietCase QuietCases[] = {
    {"the one quiet block among loud ones", {3000, 2500, 20, 4000, 3000}, 2},
    {"the quietest of several quiet ones", {30, 3000, 12, 40, 3000}, 2},
    {"the head when it is the quietest", {5, 3000, 3000}, 0},
    {"the last when it is the quietest", {3000, 3000, 2000, 7}, 3},
    {"the first of equal ones", {900, 100, 100, 900}, 1},
    {"the softest of loud ones when none is quiet", {3000, 2800, 6000, 2700, 5000}, 3},
};

class QuietestBlock : public PlayoutTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietestBlock, LeavesAndTheRestKeepsItsOrder) {
    const QuietCase& row = GetParam();
    ASSERT_EQ(OutOpen(), 1);
    std::vector<uint32_t> expected;
    for (size_t b = 0; b < row.swings.size(); ++b) {
        Enqueue(NumberedBlock(uint32_t(b), row.swings[b]));
        if (b != row.dropped) expected.push_back(uint32_t(b));
    }
    {
        platform::CriticalSectionGuard guard(OutLock);
        const int slot = QuietestOutSlot();
        ASSERT_EQ(slot, int(row.dropped));
        DropOutSlot(slot);
    }
    EXPECT_EQ(QueuedNumbers(), expected);
    EXPECT_EQ(OutQueuedSlots, uint32_t(expected.size()));
    EXPECT_EQ(OutFreeSlots, uint32_t(OutSlotCount - expected.size()));
    // The freed slot is the first free one again: the next block goes right after the rest.
    Enqueue(NumberedBlock(77, 3000));
    expected.push_back(77);
    EXPECT_EQ(QueuedNumbers(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, QuietestBlock, ::testing::ValuesIn(QuietCases), RowName());

TEST_F(PlayoutTest, EmptyQueueHasNoQuietestBlockAndDropsNothing) {
    ASSERT_EQ(OutOpen(), 1);
    platform::CriticalSectionGuard guard(OutLock);
    EXPECT_EQ(QuietestOutSlot(), NoFreeOutSlot);
    DropOutSlot(0);
    DropOutSlot(-1);
    DropOutSlot(NoFreeOutSlot);
    EXPECT_EQ(OutQueuedSlots, 0u);
    EXPECT_EQ(OutFreeSlots, uint32_t(OutSlotCount));
}

// ---- the receive path's watch over the queue ----

class DelayHold : public PlayoutTest {
protected:
    DelayHold() {
        SetPlayoutDelayClockForTests([this] { return nowMicros; });
        EndPlayoutDelayHold();
    }
    ~DelayHold() override {
        EndPlayoutDelayHold();
        SetPlayoutDelayClockForTests({});
        OutAllocatedBuffers = 0;
    }

    // A block arrives as the receive path queues it: into the queue under the hold's rules, then
    // the watch.
    void Arrive(uint32_t block, int16_t swing) {
        const Bytes pcm = NumberedBlock(block, swing);
        {
            platform::CriticalSectionGuard guard(OutLock);
            ASSERT_NE(QueueArrivedBlock(pcm.data(), int(pcm.size())), NoFreeOutSlot);
        }
        HoldPlayoutDelay();
    }

    // Seven loud blocks wait with two at the device, four above the start depth of five; then the
    // reception plays.
    void StartFourAbove() {
        JitterBuffers = 4;
        Playing = 1;
        OutAllocatedBuffers = 2;
        OutMode = WMU_PlayOFF;
        for (; number < 7; ++number) Arrive(number, 3000);
        OutMode = WMU_PlayON;
    }

    // The device takes the head and the next block arrives, so the depth stays; 40 ms pass.
    void Step(int16_t swing) {
        {
            platform::CriticalSectionGuard guard(OutLock);
            TakeOutHead();
        }
        Arrive(number++, swing);
        nowMicros += 40'000;
    }

    uint64_t nowMicros = 0;
    uint32_t number = 0;  // of the next block to arrive
};

TEST_F(DelayHold, NothingGoesWhileTheQueuePrebuffersOrAfterItRanDry) {
    ASSERT_EQ(OutOpen(), 1);
    // A start rule that waits for many blocks: the queue grows far above any target, as it should.
    JitterBuffers = 100;
    for (uint32_t b = 0; b < 150; ++b, nowMicros += 40'000) Arrive(b, 20);
    EXPECT_EQ(OutQueuedSlots, 150u);
    // The same with a reception marked playing whose device ran dry (playout off).
    Playing = 1;
    OutMode = WMU_PlayOFF;
    for (uint32_t b = 150; b < 190; ++b, nowMicros += 40'000) Arrive(b, 20);
    EXPECT_EQ(OutQueuedSlots, 190u);
    EXPECT_EQ(PlayoutDelayDrops(), 0);
}

TEST_F(DelayHold, AQueueHeldHighLosesItsExcessInQuietBlocksAndTheDropsAreLogged) {
    ASSERT_EQ(OutOpen(), 1);
    JitterBuffers = 4;
    Playing = 1;
    OutAllocatedBuffers = 2;
    // One block of every four is quiet, so the queue always holds one.
    std::set<uint32_t> taken;
    auto isQuiet = [](uint32_t b) { return b % 4 == 3; };
    auto arrive = [&] {
        Arrive(number, isQuiet(number) ? 15 : 3000);
        ++number;
    };
    // Seven blocks waiting with two at the device: four above the start depth of five.
    OutMode = WMU_PlayOFF;
    for (int b = 0; b < 7; ++b) arrive();
    OutMode = WMU_PlayON;
    const int excess = 4 - DepthMargin;
    // From here on each arrival follows a block the device took, so the depth stays high: at the
    // end of the first window the watch takes the excess, quiet blocks as they come, until the
    // depth is within the margin.
    const int windows = 3;
    const uint64_t end = nowMicros + windows * (DepthWindowMicros + 40'000);
    for (; nowMicros < end; nowMicros += 40'000) {
        {
            platform::CriticalSectionGuard guard(OutLock);
            taken.insert(NumberOf(cBuf));
            TakeOutHead();
        }
        arrive();
    }
    EXPECT_EQ(PlayoutDelayDrops(), excess);
    EXPECT_EQ(OutQueuedSlots, uint32_t(7 - excess));
    const std::vector<uint32_t> queued = QueuedNumbers();
    EXPECT_TRUE(std::is_sorted(queued.begin(), queued.end()));
    for (uint32_t b = 0; b < number; ++b) {
        if (taken.count(b) != 0 || std::count(queued.begin(), queued.end(), b) != 0) continue;
        EXPECT_TRUE(isQuiet(b)) << "block " << b << " went and was loud";
    }
    // A window within the margin drops nothing more.
    for (uint64_t more = nowMicros + 2 * DepthWindowMicros; nowMicros < more; nowMicros += 40'000) {
        {
            platform::CriticalSectionGuard guard(OutLock);
            TakeOutHead();
        }
        arrive();
    }
    EXPECT_EQ(PlayoutDelayDrops(), excess);
    EndPlayoutDelayHold();
    EXPECT_EQ(PlayoutDelayDrops(), 0);
    const std::string log = folder.Read("server.log");
    EXPECT_NE(log.find("Playout: the queue held more than its start depth, a block was dropped"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Playout: " + std::to_string(excess) + " block(s) dropped to hold the delay"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("a block was dropped"), log.rfind("a block was dropped")) << "the first drop only";
}

// A due drop waits for a quiet block; it is called off when the queue came back to its depth
// meanwhile, and after a further window without a quiet block the softest ones go, one an arrival.
TEST_F(DelayHold, ADueDropWaitsForAQuietBlockAtMostAWindow) {
    ASSERT_EQ(OutOpen(), 1);
    StartFourAbove();
    while (nowMicros <= DepthWindowMicros) Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 0) << "due, but no quiet block is queued yet";
    EXPECT_EQ(OutQueuedSlots, 7u);
    const uint32_t quiet = number;
    const uint64_t dueAt = nowMicros - 40'000;  // the window closed with the last step
    Step(15);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "the quiet block goes as soon as it is queued";
    std::vector<uint32_t> queued = QueuedNumbers();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), quiet), 0);
    EXPECT_EQ(queued.size(), 6u);

    // Two more are due, with loud blocks only: a window after the drop fell due the softest goes.
    const uint64_t givenUp = dueAt + DepthWindowMicros;
    while (nowMicros < givenUp - 40'000) Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "still waiting for a quiet block";
    EXPECT_EQ(OutQueuedSlots, 6u);
    const uint32_t softer = number;
    Step(2000);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "a block at 2000 is not quiet";
    Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 2) << "the wait for a quiet block is bounded";
    queued = QueuedNumbers();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), softer), 0) << "the softest block went";
    EXPECT_EQ(queued.size(), 5u);
    // The rest of the excess goes one an arrival, and then nothing more.
    Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 3);
    for (int k = 0; k < 20; ++k) Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 4 - DepthMargin);
    EXPECT_EQ(OutQueuedSlots, uint32_t(3 + DepthMargin));
}

TEST_F(DelayHold, ADueDropIsCalledOffWhenTheQueueCameBackToItsDepth) {
    ASSERT_EQ(OutOpen(), 1);
    StartFourAbove();
    while (nowMicros <= DepthWindowMicros) Step(3000);
    ASSERT_EQ(PlayoutDelayDrops(), 0) << "due, waiting for a quiet block";
    // The far end pauses a little: the device plays four blocks meanwhile, the depth is back
    // within the margin, and the pause's quiet blocks arrive.
    {
        platform::CriticalSectionGuard guard(OutLock);
        for (int k = 0; k < 4 - DepthMargin; ++k) TakeOutHead();
    }
    for (int k = 0; k < 60; ++k) Step(15);
    EXPECT_EQ(PlayoutDelayDrops(), 0) << "a queue back at its depth loses nothing";
    EXPECT_EQ(OutQueuedSlots, uint32_t(3 + DepthMargin));
}

// ---- stored audio ----

// A hand-over's queue far above its start depth plays whole, also the live audio behind it until
// the last stored block has left the queue; then the live excess goes, quiet blocks first, and the
// mark is cleared.
TEST_F(DelayHold, StoredAudioPlaysWholeThenTheHoldTakesOverAgain) {
    ASSERT_EQ(OutOpen(), 1);
    JitterBuffers = 4;
    Playing = 1;
    OutAllocatedBuffers = 2;
    auto swing = [](uint32_t b) -> int16_t { return b % 4 == 0 ? 15 : 3000; };
    auto stored = [this, &swing] {
        NoteStoredAudioArriving();
        Arrive(number, swing(number));
        ++number;
    };
    OutMode = WMU_PlayOFF;
    while (number < 120) stored();
    OutMode = WMU_PlayON;
    // The rest of the hand-over comes in as the device takes blocks, for longer than a window.
    std::set<uint32_t> taken;
    auto take = [&] {
        platform::CriticalSectionGuard guard(OutLock);
        taken.insert(NumberOf(cBuf));
        TakeOutHead();
    };
    for (int k = 0; k < 80; ++k, nowMicros += 40'000) {
        take();
        stored();
    }
    const uint32_t storedBlocks = number;
    EXPECT_EQ(OutQueuedSlots, 120u);
    // Live audio behind it at real time: the depth stays high, nothing goes while stored audio is
    // queued.
    while (taken.count(storedBlocks - 1) == 0) {
        EXPECT_TRUE(StoredAudioInQueue());
        EXPECT_EQ(PlayoutDelayDrops(), 0) << "a block went before the hand-over had played";
        take();
        Arrive(number, swing(number));
        ++number;
        nowMicros += 40'000;
    }
    EXPECT_FALSE(StoredAudioInQueue());
    for (uint32_t b = 0; b < storedBlocks; ++b) ASSERT_EQ(taken.count(b), 1u) << "stored block " << b << " lost";
    // The live excess goes within ten seconds, quiet blocks first.
    const uint64_t until = nowMicros + 10'000'000;
    while (nowMicros < until) {
        take();
        Arrive(number, swing(number));
        ++number;
        nowMicros += 40'000;
    }
    EXPECT_GT(PlayoutDelayDrops(), 100);
    EXPECT_LE(OutQueuedSlots + OutAllocatedBuffers, uint32_t(JitterBuffers + 1 + DepthMargin));
}

// ---- the hand-over told from live audio ----

struct HandOverCase {
    const char* name;
    int64_t linkUpMs;                  // when the link came up; < 0: not in this run
    std::vector<uint64_t> arrivalsMs;  // records, in order
    uint64_t finishAfter;              // an end of reception after this many records (0: none)
    size_t storedAtLeast;              // records taken for the hand-over: the first ones,
    size_t storedAtMost;               // this many at most
};

std::vector<uint64_t> Every(uint64_t from, uint64_t to, double stepMs) {
    std::vector<uint64_t> at;
    for (double ms = double(from); ms < double(to); ms += stepMs) at.push_back(uint64_t(ms));
    return at;
}

std::vector<uint64_t> Then(std::initializer_list<std::vector<uint64_t>> parts) {
    std::vector<uint64_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What waited on the socket through a stall of `stallMs` after `atMs`, read eight to a 20 ms turn,
// then live audio again.
std::vector<uint64_t> AfterStall(uint64_t atMs, uint64_t stallMs, uint64_t untilMs) {
    std::vector<uint64_t> burst;
    for (uint64_t k = 0; k < stallMs / 40; ++k) burst.push_back(atMs + stallMs + (k / 8) * 20);
    return Then({Every(0, atMs, 40), burst, Every(atMs + stallMs + 40, untilMs, 40)});
}

// A hold of `holdMs` after `atMs` released at `factor` times real time, then live audio again.
std::vector<uint64_t> Released(uint64_t atMs, uint64_t holdMs, double factor, uint64_t untilMs) {
    std::vector<uint64_t> at = Every(0, atMs, 40);
    const uint64_t backlog = holdMs / 40;
    double t = double(atMs + holdMs);
    uint64_t released = 0;
    // The held records and those that come meanwhile go out at the factor until it has caught up.
    while (released < backlog + uint64_t((t - double(atMs + holdMs)) / 40)) {
        at.push_back(uint64_t(t));
        ++released;
        t += 40.0 / factor;
    }
    const std::vector<uint64_t> live = Every(uint64_t(t), untilMs, 40);
    at.insert(at.end(), live.begin(), live.end());
    return at;
}

const HandOverCase HandOverCases[] = {
    {"live audio", -1, Every(0, 20000, 40), 0, 0, 0},
    {"live audio after a stall of one second", -1, AfterStall(5000, 1000, 12000), 0, 0, 0},
    {"live audio after a stall of twenty seconds", -1, AfterStall(5000, 20000, 30000), 0, 0, 0},
    {"live audio held 3 s, released at 2x", -1, Released(5000, 3000, 2.0, 20000), 0, 0, 0},
    {"live audio held 3 s, released at 1.6x", -1, Released(5000, 3000, 1.6, 20000), 0, 0, 0},
    {"a 6 s hand-over at the link-up", 0, Every(150, 1650, 10), 150, 150, 150},
    {"a 3 s hand-over at the link-up", 0, Every(150, 900, 10), 75, 75, 75},
    {"a 30 s hand-over at the link-up", 0, Every(150, 7650, 10), 750, 750, 750},
    {"a hand-over read in bursts after the receiver's own", 5900, AfterStall(0, 6000, 6000), 150, 150, 150},
    {"a reception long after the link-up is live", 0, Every(8000, 9500, 10), 150, 0, 0},
    {"a hand-over that goes on live: the live part after a while",
     0, Then({Every(150, 1650, 10), Every(1650, 10000, 40)}), 0, 150, 150 + 2 * 500 / 40 + 1},
    {"live audio of a card 2 % fast from the link-up: the first window at most", 0, Every(100, 20000, 40 / 1.02), 0,
     0, 500 / 40 + 1},
    {"a catch-up in a reception that began at the link-up", 0, Released(3000, 3000, 2.0, 15000),
     0, 0, 500 / 40 + 1},
    {"a stall's catch-up in the reception after a hand-over", 0,
     Then({Every(150, 1650, 10), Every(3000, 5000, 40), AfterStall(5000, 2000, 9000)}), 150, 150, 150},
};

class HandOverTable : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOverTable, TellsTheHandOverAtTheLinkUpFromLiveAudio) {
    const HandOverCase& row = GetParam();
    HandOverPace pace;
    if (row.linkUpMs >= 0) pace.LinkUp(uint64_t(row.linkUpMs) * 1000);
    size_t stored = 0, firstLive = row.arrivalsMs.size();
    for (size_t k = 0; k < row.arrivalsMs.size(); ++k) {
        if (row.finishAfter != 0 && k == row.finishAfter) pace.Finished();
        if (pace.Arrived(row.arrivalsMs[k] * 1000)) {
            ++stored;
            EXPECT_LT(k, firstLive) << "record " << k << " taken for stored audio after live audio";
        } else {
            firstLive = std::min(firstLive, k);
        }
    }
    // A hand-over that goes on live gives up to the wait's worth of live records as stored.
    EXPECT_GE(stored, row.storedAtLeast);
    EXPECT_LE(stored, row.storedAtMost);
}

INSTANTIATE_TEST_SUITE_P(Table, HandOverTable, ::testing::ValuesIn(HandOverCases), RowName());

// ---- a ten-minute stream on simulated time ----

struct DriftCase {
    const char* name;
    double farFasterPpm;  // the far card's rate above the near one's (below it when negative)
    int jitterMs;         // each block arrives up to this much late (in order)
    int quietEvery;       // one block of so many is a pause in the speech; 0: none
    int boundMs;          // how far the delay may move from its start (after a stall has been caught up)
    bool drops;           // whether blocks must go at all
    int stallAtS = 0;     // the receiving station stalls for a second then (0: never)
};

// How long after a stall's end the delay must be back within its bound.
constexpr uint64_t StallCatchUpMicros = 5'000'000;

const DriftCase DriftCases[] = {
    {"50 ppm stays within 80 ms", 50, 0, 6, 80, true},
    {"50 ppm with 60 ms of jitter stays within 80 ms", 50, 60, 6, 80, false},
    {"equal clocks with jitter keep every block", 0, 100, 6, 80, false},
    {"0.1 percent stays within 120 ms", 1000, 30, 6, 120, true},
    {"1 percent stays within 120 ms", 10000, 30, 6, 120, true},
    {"1 percent of loud speech stays within 160 ms", 10000, 30, 0, 160, true},
    {"2 percent stays within 80 ms", 20000, 0, 6, 80, true},
    {"2 percent of loud speech stays within 120 ms", 20000, 0, 0, 120, true},
    {"1 percent slow stays within 80 ms", -10000, 0, 6, 80, false},
    {"2 percent slow stays within 80 ms", -20000, 0, 6, 80, false},
    {"2 percent slow with jitter stays within 120 ms", -20000, 30, 6, 120, false},
    {"2 percent slow of loud speech stays within 80 ms", -20000, 0, 0, 80, false},
    {"a stall, then 1 percent fast, is caught up to 80 ms", 10000, 0, 6, 80, true, 60},
    {"a stall, then 2 percent fast, is caught up to 80 ms", 20000, 0, 6, 80, true, 60},
    {"a stall in loud speech, then 2 percent fast, is caught up to 120 ms", 20000, 0, 0, 120, true, 60},
    {"a stall, then 1 percent slow, is caught up to 80 ms", -10000, 0, 6, 80, true, 60},
};

class DriftStream : public DelayHold, public ::testing::WithParamInterface<DriftCase> {};

// A block whose samples are a numbered block's (not comfort noise the hold put in).
bool IsNumbered(const uint8_t* block) {
    const int swing = std::abs(SampleAt(block, 4));
    for (int i = 4; i < 320; ++i)
        if (SampleAt(block, i) != (i % 2 == 0 ? swing : -swing)) return false;
    return swing > 0;
}

constexpr uint32_t PutIn = UINT32_MAX;  // a heard block of comfort noise

// The far card sends a block every 40 ms of its own clock; the near card plays one every 40 ms of
// the near clock, two blocks at the device as the playout keeps them, refilled from the queue's
// head when one has been heard. The start is the start rule's: playout begins when more than
// JitterBuffers blocks wait. A stall of the receiving station holds both its arrivals and its
// card for a second: what arrived meanwhile is queued at once when it ends.
TEST_P(DriftStream, DelayStaysNearItsStartForTenMinutes) {
    const DriftCase& row = GetParam();
    ASSERT_EQ(OutOpen(), 1);
    JitterBuffers = 4;
    Playing = 1;
    OutMode = WMU_PlayOFF;
    constexpr uint64_t Block = 40'000;
    const uint64_t streamMicros = 10ull * 60 * 1'000'000;
    const double sendStep = Block / (1.0 + row.farFasterPpm * 1e-6);
    const auto blocks = static_cast<uint32_t>(streamMicros / sendStep);
    const uint64_t stallStart = uint64_t(row.stallAtS) * 1'000'000;
    const uint64_t stallEnd = row.stallAtS > 0 ? stallStart + 1'000'000 : 0;
    auto afterStall = [&](uint64_t at) { return at >= stallStart && at < stallEnd ? stallEnd : at; };

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> jitter(0, row.jitterMs * 1000);
    std::vector<uint64_t> sentAt(blocks), arriveAt(blocks);
    uint64_t lastArrival = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        sentAt[b] = static_cast<uint64_t>(b * sendStep);
        lastArrival = std::max(lastArrival, afterStall(sentAt[b] + uint64_t(jitter(random))));
        arriveAt[b] = lastArrival;
    }
    auto isQuiet = [&](uint32_t b) { return row.quietEvery > 0 && b % uint32_t(row.quietEvery) == 0; };

    std::deque<uint32_t> atDevice;
    std::vector<std::pair<uint32_t, uint64_t>> heard;  // block, when it had been played
    std::optional<uint64_t> nextPlayed;
    auto refill = [&] {
        platform::CriticalSectionGuard guard(OutLock);
        while (atDevice.size() < 2 && OutQueuedSlots > 0) {
            atDevice.push_back(IsNumbered(cBuf) ? NumberOf(cBuf) : PutIn);
            TakeOutHead();
        }
        OutAllocatedBuffers = uint32_t(atDevice.size());
    };
    uint32_t next = 0;
    while (next < blocks || !atDevice.empty()) {
        const uint64_t arrival = next < blocks ? arriveAt[next] : UINT64_MAX;
        if (nextPlayed && *nextPlayed <= arrival) {
            nowMicros = *nextPlayed;
            heard.emplace_back(atDevice.front(), nowMicros);
            atDevice.pop_front();
            refill();
            nextPlayed = atDevice.empty() ? std::nullopt : std::optional<uint64_t>(afterStall(nowMicros + Block));
            ASSERT_TRUE(nextPlayed || next >= blocks)
                << "the queue ran dry at " << nowMicros / 1000 << " ms after block " << heard.back().first;
            continue;
        }
        nowMicros = arrival;
        Arrive(next, isQuiet(next) ? 15 : 3000);
        ++next;
        if (!nextPlayed && OutQueuedSlots > uint32_t(JitterBuffers.load())) {
            OutMode = WMU_PlayON;
            refill();
            nextPlayed = nowMicros + Block;
        }
    }

    ASSERT_GT(heard.size(), 100u);
    auto delayOf = [&](const std::pair<uint32_t, uint64_t>& h) { return int64_t(h.second) - int64_t(sentAt[h.first]); };
    const int64_t start = delayOf(heard.front());
    int64_t farthest = 0;
    for (const auto& h : heard)
        if (h.first != PutIn && (stallEnd == 0 || h.second < stallStart || h.second > stallEnd + StallCatchUpMicros))
            farthest = std::max(farthest, std::abs(delayOf(h) - start));
    EXPECT_LE(farthest, row.boundMs * 1000) << "start delay " << start / 1000 << " ms";

    // What was heard is in order and each block once; what is missing went as a drop, and a quiet
    // block went wherever the queue held one.
    std::set<uint32_t> heardBlocks;
    uint32_t previous = 0;
    for (const auto& h : heard) {
        if (h.first == PutIn) continue;
        if (!heardBlocks.empty()) {
            ASSERT_LT(previous, h.first);
        }
        previous = h.first;
        heardBlocks.insert(h.first);
    }
    const size_t putIn = heard.size() - heardBlocks.size();
    EXPECT_EQ(putIn, size_t(PlayoutDelayInsertions()));
    const size_t missing = blocks - heardBlocks.size();
    EXPECT_EQ(missing, size_t(PlayoutDelayDrops()));
    // What the drift brought: the stream ran longer (shorter) than the near card could play by
    // this many; a stall adds its second.
    const double surplus = blocks - streamMicros / double(Block) + (stallEnd > 0 ? 25 : 0);
    if (!row.drops) {
        EXPECT_EQ(missing, 0u);
    } else {
        EXPECT_GE(double(missing) - double(putIn), surplus - 4) << "blocks the far card sent beyond the near card's time";
        EXPECT_LE(double(missing) - double(putIn), surplus + 4);
        for (uint32_t b = 0; row.quietEvery > 0 && stallEnd == 0 && b < blocks; ++b) {
            if (heardBlocks.count(b) == 0) {
                EXPECT_TRUE(isQuiet(b)) << "block " << b << " was loud";
            }
        }
    }
    if (row.farFasterPpm < 0 && stallEnd == 0) {
        EXPECT_GE(double(putIn), -surplus - 4) << "blocks of comfort noise for the near card's extra time";
        EXPECT_LE(double(putIn), -surplus + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DriftStream, ::testing::ValuesIn(DriftCases), RowName());

}  // namespace
