// The judgement of a port taken for a card, on simulated time: a capture reader takes block after
// block from a card (or a sound server in front of one) that records at its own rate into a buffer
// and runs over when the buffer is full, or from a chain that gives audio faster than its time. A
// stall of the reader, however long, leaves a card a card; a chain that keeps gaining is found.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/pace_watch.h"
#include "tests/common/row_name.h"

namespace {

using platform::PaceWatch;
using std::chrono::microseconds;

constexpr int64_t kBlockUs = 40'000;

struct PaceCase {
    const char* name;
    double rate;          // audio the source makes per second of the host's, in seconds
    int64_t bufferMs;     // what it holds before it runs over; 0: a chain that holds whatever it is asked
    int64_t stallAtMs;    // the reader stops this long after the start ...
    int64_t stallMs;      // ... for this long, and again every stallEveryMs (0: once)
    int64_t stallEveryMs;
    bool judged;          // the watch takes the source for a chain that moves audio faster than its time
    int64_t judgedByMs;   // ... by this much of the host's time
};

// Ten minutes of capture: when the reader judged the source a chain, in host microseconds.
std::optional<int64_t> JudgedAtUs(const PaceCase& c) {
    PaceWatch watch;
    int64_t now = 0, origin = 0;  // origin: when the source's stream (re)started
    int64_t read = 0;             // audio read since the origin, in microseconds of audio
    int64_t nextStall = c.stallMs > 0 ? c.stallAtMs * 1000 : INT64_MAX;
    while (now < int64_t{600} * 1'000'000) {
        if (now >= nextStall) {
            now += c.stallMs * 1000;
            nextStall = c.stallEveryMs > 0 ? nextStall + c.stallEveryMs * 1000 : INT64_MAX;
        }
        const auto made = [&](int64_t at) { return int64_t(std::floor(double(at - origin) * c.rate)); };
        if (c.bufferMs > 0) {
            if (made(now) - read > c.bufferMs * 1000) {
                // Ran over: what it held is lost, the stream starts again from now.
                origin = now;
                read = 0;
            }
            // The read waits until a whole block has been made.
            if (made(now) - read < kBlockUs) now = origin + int64_t(std::ceil(double(read + kBlockUs) / c.rate));
        } else {
            // A chain gives a block in a block's time divided by its rate.
            now += int64_t(double(kBlockUs) / c.rate);
        }
        read += kBlockUs;
        if (watch.Moved(microseconds(kBlockUs), microseconds(now))) return now;
        now += 100;  // the reader's own work on the block
    }
    return std::nullopt;
}

const PaceCase PaceCases[] = {
    {"a card 1 % fast", 1.01, 320, 0, 0, 0, false, 0},
    {"a card 1 % slow", 0.99, 320, 0, 0, 0, false, 0},
    {"a card 1 % fast whose reader stalls 600 ms", 1.01, 320, 5000, 600, 0, false, 0},
    {"a server over a card 1 % fast, holding 2 s, its reader stalled 450 ms", 1.01, 2000, 5000, 450, 0, false, 0},
    {"a server holding 2 s, its reader stalled 600 ms", 1.01, 2000, 5000, 600, 0, false, 0},
    {"a server holding 2 s, its reader stalled 1.9 s", 1.01, 2000, 5000, 1900, 0, false, 0},
    {"a server holding 30 s, its reader stalled 20 s", 1.01, 30000, 5000, 20000, 0, false, 0},
    {"a server holding 2 s, its reader stalled 20 s: it runs over", 1.01, 2000, 5000, 20000, 0, false, 0},
    {"a server holding 2 s, its reader stalled 600 ms every 2 s", 1.01, 2000, 5000, 600, 2000, false, 0},
    {"a server holding 2 s, its reader stalled 300 ms every 400 ms", 1.01, 2000, 5000, 300, 400, false, 0},
    {"a chain that never waits", 1000.0, 0, 0, 0, 0, true, 10},
    {"a chain at three times its time", 3.0, 0, 0, 0, 0, true, 1000},
    {"a chain at three times its time, stalled 2 s at once", 3.0, 0, 200, 2000, 0, true, 6000},
};

class PaceWatchTable : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceWatchTable, TellsAStallsCatchUpFromAChainThatKeepsGaining) {
    const PaceCase& c = GetParam();
    const std::optional<int64_t> at = JudgedAtUs(c);
    if (!c.judged) {
        EXPECT_FALSE(at.has_value()) << "judged a chain after " << *at / 1000 << " ms";
        return;
    }
    ASSERT_TRUE(at.has_value()) << "never judged a chain";
    EXPECT_LE(*at, c.judgedByMs * 1000);
}

INSTANTIATE_TEST_SUITE_P(Table, PaceWatchTable, ::testing::ValuesIn(PaceCases), RowName());

}  // namespace
