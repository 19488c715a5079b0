// The delay hold's rules for its moment, on their own: which block may go for a due drop, and when
// comfort noise is put in.
#include <gtest/gtest.h>

#include "station/audio/delay_rules.h"
#include "station/audio/depth_watch.h"
#include "tests/common/row_name.h"

namespace {

// WindowUs is the depth watch's own window, so each row can put its due time just under the window
// or right on it.
constexpr uint64_t WindowUs = DepthWindowMicros;
// Loud is one step above QuietLevel, so each pair of rows tests the edge between a block that
// counts as quiet and one that does not.
constexpr int Loud = QuietLevel + 1;

// Each row is checked against both rules: MayDropQueued reads only level and dueFor, and only
// MayDropArrival also takes the count of queued blocks.
struct DropCase {
    const char* name;
    int level;
    int queued;  // blocks in the queue beside the arrival (for the arrival's own drop)
    uint64_t dueFor;
    bool queuedMayGo;
    bool arrivalMayGo;
};

// The rows pair off at WindowUs - 1 against WindowUs, and at 5 queued against 0. They show that a
// loud block waits exactly one window, and that a loud arrival then goes only when nothing else is
// queued.
const DropCase DropCases[] = {
    {"a quiet block goes at once", QuietLevel, 5, 0, true, true},
    {"a loud block waits for a quiet one", Loud, 5, WindowUs - 1, false, false},
    {"after a window the softest queued goes, not a loud arrival while blocks are queued", Loud, 5, WindowUs, true, false},
    {"a loud arrival goes after a window when nothing else is queued", Loud, 0, WindowUs, true, true},
    {"a loud arrival into an empty queue still waits its window", Loud, 0, WindowUs - 1, false, false},
};

class DropRuleTable : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropRuleTable, QuietFirstTheSoftestAfterAWindow) {
    const DropCase& row = GetParam();
    EXPECT_EQ(MayDropQueued(row.level, row.dueFor), row.queuedMayGo);
    EXPECT_EQ(MayDropArrival(row.level, row.queued, row.dueFor), row.arrivalMayGo);
}

INSTANTIATE_TEST_SUITE_P(Table, DropRuleTable, ::testing::ValuesIn(DropCases), RowName());

// depth and target are in blocks; now is whether InsertNow calls for comfort noise at once.
struct InsertCase {
    const char* name;
    int arrivalLevel;
    uint64_t dueFor;
    int depth;
    int target;
    bool now;
};

// The rows split the wait at half a window, WindowUs / 2 - 1 against WindowUs / 2. The last three
// show that "close to dry" depends on the target: depth 2 inserts for a target of 5 but not for 3,
// and depth 1 inserts for a target of 3.
const InsertCase InsertCases[] = {
    {"after a quiet arrival", QuietLevel, 0, 4, 5, true},
    {"not after a loud one within half a window", Loud, WindowUs / 2 - 1, 4, 5, false},
    {"after any arrival once half a window has passed", Loud, WindowUs / 2, 4, 5, true},
    {"at once when the card is close to running dry", Loud, 0, 2, 5, true},
    {"a small target is close to dry at one block only", Loud, 0, 2, 3, false},
    {"a target of three is close to dry at one block", Loud, 0, 1, 3, true},
};

class InsertRuleTable : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertRuleTable, ComfortNoiseFollowsAQuietArrivalOrAWait) {
    const InsertCase& row = GetParam();
    EXPECT_EQ(InsertNow(row.arrivalLevel, row.dueFor, row.depth, row.target), row.now);
}

INSTANTIATE_TEST_SUITE_P(Table, InsertRuleTable, ::testing::ValuesIn(InsertCases), RowName());

}  // namespace
