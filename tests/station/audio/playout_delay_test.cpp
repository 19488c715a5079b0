// Holding a live reception's delay: the depth watch on its own, the removal of the quietest block
// from the queue, and a ten-minute stream from a card that runs fast played on simulated time
// through the queue and the watch as the receive path drives them.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "station/audio/levels.h"
#include "station/audio/playout_delay.h"
#include "tests/station/audio/playout_fixture.h"

namespace {

using namespace playout_test;

// ---- the depth watch ----

constexpr int Target = 5;
constexpr int Restart = -1;  // a step that restarts the watch instead of a depth

struct WatchStep {
    uint64_t ms;
    int depth;
};

struct WatchCase {
    const char* name;
    std::vector<WatchStep> steps;
    std::vector<uint64_t> dropsAtMs;
};

// Steps of one depth each 40 ms from `from` up to (not including) `to`.
std::vector<WatchStep> Steady(uint64_t from, uint64_t to, int depth) {
    std::vector<WatchStep> steps;
    for (uint64_t ms = from; ms < to; ms += 40) steps.push_back({ms, depth});
    return steps;
}

std::vector<WatchStep> Join(std::initializer_list<std::vector<WatchStep>> parts) {
    std::vector<WatchStep> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const WatchCase WatchCases[] = {
    {"at the start depth nothing goes", Steady(0, 10000, Target), {}},
    {"within the margin nothing goes", Steady(0, 10000, Target + DepthMargin), {}},
    {"above the margin for a window one block goes", Steady(0, 2040, Target + DepthMargin + 1), {2000}},
    {"held high, one block per window", Steady(0, 6120, Target + 3), {2000, 4040, 6080}},
    {"a dip to the start depth inside the window keeps every block",
     Join({Steady(0, 1000, Target + 4), Steady(1000, 1040, Target), Steady(1040, 2040, Target + 4)}),
     {}},
    {"a burst after a stall is not held",
     Join({Steady(0, 1800, Target), Steady(1800, 2200, Target + 6), Steady(2200, 8000, Target)}),
     {}},
    {"a restart forgets the high part of the window",
     Join({Steady(0, 1900, Target + 4), {{1900, Restart}}, Steady(1940, 3900, Target + 4)}),
     {}},
    {"an empty window of one step judges nothing", {{0, Target + 9}}, {}},
    {"a queue filled by a hand-over is not drift", Steady(0, 10000, Target + DepthMargin + DriftExcessLimit + 1),
     {}},
    {"drift just under the hand-over's depth still goes",
     Steady(0, 2040, Target + DepthMargin + DriftExcessLimit), {2000}},
};

class DepthWatchTable : public ::testing::TestWithParam<WatchCase> {};

TEST_P(DepthWatchTable, DropsOnlyWhatWasHeldForAWholeWindow) {
    const WatchCase& row = GetParam();
    DepthWatch watch;
    std::vector<uint64_t> drops;
    for (const WatchStep& step : row.steps) {
        if (step.depth == Restart) {
            watch.Restart();
            continue;
        }
        if (watch.Observe(step.depth, Target, step.ms * 1000)) drops.push_back(step.ms);
    }
    EXPECT_EQ(drops, row.dropsAtMs);
}

INSTANTIATE_TEST_SUITE_P(Table, DepthWatchTable, ::testing::ValuesIn(WatchCases), RowName());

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

    // A block arrives as the receive path queues it: into the queue, then the watch.
    void Arrive(uint32_t block, int16_t swing) {
        Enqueue(NumberedBlock(block, swing));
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

TEST_F(DelayHold, AQueueHeldHighLosesItsQuietBlocksOneAWindowAndTheDropsAreLogged) {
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
    // From here on each arrival follows a block the device took, so the depth stays high: the
    // watch takes one block at the end of each window until the depth is within the margin.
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
    EXPECT_EQ(PlayoutDelayDrops(), windows);
    EXPECT_EQ(OutQueuedSlots, uint32_t(7 - windows));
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
    EXPECT_EQ(PlayoutDelayDrops(), windows);
    EndPlayoutDelayHold();
    EXPECT_EQ(PlayoutDelayDrops(), 0);
    const std::string log = folder.Read("server.log");
    EXPECT_NE(log.find("Playout: the queue held more than its start depth, a block was dropped"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Playout: 3 block(s) dropped to hold the delay"), std::string::npos) << log;
    EXPECT_EQ(log.find("a block was dropped"), log.rfind("a block was dropped")) << "the first drop only";
}

// A due drop waits for a quiet block; it is called off when the queue came back to its depth
// meanwhile, and after a further window without a quiet block the softest one goes.
TEST_F(DelayHold, ADueDropWaitsForAQuietBlockAtMostAWindow) {
    ASSERT_EQ(OutOpen(), 1);
    StartFourAbove();
    while (nowMicros <= DepthWindowMicros) Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 0) << "due, but no quiet block is queued yet";
    EXPECT_EQ(OutQueuedSlots, 7u);
    const uint32_t quiet = number;
    const uint64_t windowOpened = nowMicros;  // the window that closed opens again with this step
    Step(15);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "the quiet block goes as soon as it is queued";
    std::vector<uint32_t> queued = QueuedNumbers();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), quiet), 0);
    EXPECT_EQ(queued.size(), 6u);

    // Due again at the end of that window, with loud blocks only: a window later the softest goes.
    const uint64_t due = windowOpened + DepthWindowMicros;
    const uint64_t givenUp = due + DepthWindowMicros;
    while (nowMicros < givenUp - 40'000) Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "still waiting for a quiet block";
    const uint32_t softer = number;
    Step(2000);
    EXPECT_EQ(PlayoutDelayDrops(), 1) << "a block at 2000 is not quiet";
    Step(3000);
    EXPECT_EQ(PlayoutDelayDrops(), 2) << "the wait for a quiet block is bounded";
    queued = QueuedNumbers();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), softer), 0) << "the softest block went";
    EXPECT_EQ(queued.size(), 5u);
}

TEST_F(DelayHold, ADueDropIsCalledOffWhenTheQueueCameBackToItsDepth) {
    ASSERT_EQ(OutOpen(), 1);
    StartFourAbove();
    while (nowMicros <= DepthWindowMicros) Step(3000);
    ASSERT_EQ(PlayoutDelayDrops(), 0) << "due, waiting for a quiet block";
    // The far end pauses a little: the device plays three blocks meanwhile, the depth is back
    // within the margin (six), and the pause's quiet blocks arrive.
    {
        platform::CriticalSectionGuard guard(OutLock);
        for (int k = 0; k < 3; ++k) TakeOutHead();
    }
    for (int k = 0; k < 60; ++k) Step(15);
    EXPECT_EQ(PlayoutDelayDrops(), 0) << "a queue back at its depth loses nothing";
    EXPECT_EQ(OutQueuedSlots, 4u);
}

// ---- a ten-minute stream on simulated time ----

struct DriftCase {
    const char* name;
    double farFasterPpm;  // the far card's rate above the near one's
    int jitterMs;         // each block arrives up to this much late (in order)
    int quietEvery;       // one block of so many is a pause in the speech; 0: none
    int boundMs;          // how far the delay may move from its start
    bool drops;           // whether blocks must go at all
};

const DriftCase DriftCases[] = {
    {"50 ppm stays within 80 ms", 50, 0, 6, 80, false},
    {"50 ppm with 60 ms of jitter stays within 80 ms", 50, 60, 6, 80, false},
    {"equal clocks with jitter keep every block", 0, 100, 6, 80, false},
    {"0.1 percent stays within 120 ms", 1000, 30, 6, 120, true},
    {"1 percent stays within 120 ms", 10000, 30, 6, 120, true},
    {"1 percent of loud speech stays within 160 ms", 10000, 30, 0, 160, true},
};

class DriftStream : public DelayHold, public ::testing::WithParamInterface<DriftCase> {};

// The far card sends a block every 40 ms of its own clock; the near card plays one every 40 ms of
// the near clock, two blocks at the device as the playout keeps them, refilled from the queue's
// head when one has been heard. The start is the start rule's: playout begins when more than
// JitterBuffers blocks wait.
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

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> jitter(0, row.jitterMs * 1000);
    std::vector<uint64_t> sentAt(blocks), arriveAt(blocks);
    uint64_t lastArrival = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        sentAt[b] = static_cast<uint64_t>(b * sendStep);
        lastArrival = std::max(lastArrival, sentAt[b] + uint64_t(jitter(random)));
        arriveAt[b] = lastArrival;
    }
    auto isQuiet = [&](uint32_t b) { return row.quietEvery > 0 && b % uint32_t(row.quietEvery) == 0; };

    std::deque<uint32_t> atDevice;
    std::vector<std::pair<uint32_t, uint64_t>> heard;  // block, when it had been played
    std::optional<uint64_t> nextPlayed;
    auto refill = [&] {
        platform::CriticalSectionGuard guard(OutLock);
        while (atDevice.size() < 2 && OutQueuedSlots > 0) {
            atDevice.push_back(NumberOf(cBuf));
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
            nextPlayed = atDevice.empty() ? std::nullopt : std::optional<uint64_t>(nowMicros + Block);
            ASSERT_TRUE(nextPlayed || next >= blocks) << "the queue ran dry after block " << heard.back().first;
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
    for (const auto& h : heard) farthest = std::max(farthest, std::abs(delayOf(h) - start));
    EXPECT_LE(farthest, row.boundMs * 1000) << "start delay " << start / 1000 << " ms";

    // What was heard is in order and each block once; what is missing went as a drop, and a quiet
    // block went wherever the queue held one.
    std::set<uint32_t> heardBlocks;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (i > 0) {
            ASSERT_LT(heard[i - 1].first, heard[i].first);
        }
        heardBlocks.insert(heard[i].first);
    }
    const size_t missing = blocks - heardBlocks.size();
    EXPECT_EQ(missing, size_t(PlayoutDelayDrops()));
    if (!row.drops) {
        EXPECT_EQ(missing, 0u);
    } else {
        // What the drift brought: the stream ran longer than the near card could play by this many.
        const double surplus = blocks - streamMicros / double(Block);
        EXPECT_GE(double(missing), surplus - 4) << "blocks the far card sent beyond the near card's time";
        EXPECT_LE(double(missing), surplus + 4);
        for (uint32_t b = 0; row.quietEvery > 0 && b < blocks; ++b) {
            if (heardBlocks.count(b) == 0) {
                EXPECT_TRUE(isQuiet(b)) << "block " << b << " was loud";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DriftStream, ::testing::ValuesIn(DriftCases), RowName());

}  // namespace
