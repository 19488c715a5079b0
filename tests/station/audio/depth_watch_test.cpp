// The depth watch on its own: scripted depths on simulated time, and the changes each window
// calls for.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "station/audio/depth_watch.h"
#include "tests/common/row_name.h"

namespace {

constexpr int Target = 5;
constexpr int Restart = -1;  // a step that restarts the watch instead of a depth

struct WatchStep {
    uint64_t ms;
    int depth;
};

struct WatchCase {
    const char* name;
    std::vector<WatchStep> steps;
    std::vector<std::pair<uint64_t, int>> changesAtMs;  // when, and the blocks out (> 0) or in (< 0)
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

constexpr uint64_t W = DepthWindowMicros / 1000;  // the window in ms

// Around the start depth by one block with the phase, above it and then below it.
std::vector<WatchStep> Phase() {
    std::vector<WatchStep> steps;
    for (uint64_t ms = 0; ms < 10 * W; ms += 40) {
        const int off = ms / 40 % 3 == 0 ? 1 : 0;
        steps.push_back({ms, ms < 5 * W ? Target + off : Target - off});
    }
    return steps;
}

const WatchCase WatchCases[] = {
    {"at the start depth nothing changes", Steady(0, 10 * W, Target), {}},
    {"a depth that moves by one around the start depth with the phase changes nothing", Phase(), {}},
    {"above the margin for a window one block goes", Steady(0, W + 40, Target + DepthMargin + 1), {{W, 1}}},
    {"held high, the excess each window", Steady(0, 3 * W + 120, Target + DepthMargin + 2),
     {{W, 2}, {2 * W + 40, 2}, {3 * W + 80, 2}}},
    {"a dip to the start depth inside the window keeps every block",
     Join({Steady(0, W / 2, Target + 4), Steady(W / 2, W / 2 + 40, Target), Steady(W / 2 + 40, W + 40, Target + 4)}),
     {}},
    {"a burst after a network stall is not held",
     Join({Steady(0, W * 9 / 10, Target), Steady(W * 9 / 10, W * 11 / 10, Target + 6),
           Steady(W * 11 / 10, 4 * W, Target)}),
     {}},
    {"a restart forgets the high part of the window",
     Join({Steady(0, W - 40, Target + 4), {{W - 40, Restart}}, Steady(W, 2 * W - 40, Target + 4)}), {}},
    {"an empty window of one step judges nothing", {{0, Target + 9}}, {}},
    {"a second of audio held after a stall goes whole", Steady(0, W + 40, Target + DepthMargin + 25), {{W, 25}}},
    {"below the margin for a window one block is put in", Steady(0, W + 40, Target - DepthMarginBelow - 1), {{W, -1}}},
    {"a late block inside the window puts nothing in",
     Join({Steady(0, W / 2, Target), Steady(W / 2, W / 2 + 200, 1), Steady(W / 2 + 200, W + 40, Target)}), {}},
    {"a peak to the start depth inside a low window puts nothing in",
     Join({Steady(0, W / 2, Target - 3), Steady(W / 2, W / 2 + 40, Target), Steady(W / 2 + 40, W + 40, Target - 3)}),
     {}},
    {"held low, the deficit each window", Steady(0, 2 * W + 80, Target - DepthMarginBelow - 2), {{W, -2}, {2 * W + 40, -2}}},
};

class DepthWatchTable : public ::testing::TestWithParam<WatchCase> {};

// Each change is taken as done at once, as the depths that follow would not show it.
TEST_P(DepthWatchTable, ChangesOnlyWhatWasHeldForAWholeWindow) {
    const WatchCase& row = GetParam();
    DepthWatch watch;
    std::vector<std::pair<uint64_t, int>> changes;
    for (const WatchStep& step : row.steps) {
        if (step.depth == Restart) {
            watch.Restart();
            continue;
        }
        watch.See(step.depth, step.ms * 1000);
        if (const int change = watch.Judge(Target, step.ms * 1000)) {
            changes.emplace_back(step.ms, change);
            watch.Shift(-change);
        }
    }
    EXPECT_EQ(changes, row.changesAtMs);
}

INSTANTIATE_TEST_SUITE_P(Table, DepthWatchTable, ::testing::ValuesIn(WatchCases), RowName());

}  // namespace
