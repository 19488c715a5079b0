// DelayMs: waits at least its time, keeps the GUI thread's events running, and does not spin.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/gui.h"
#include "station/ui/info_panel.h"
#include "tests/common/thread_usage.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each length is waited for many times: a counting that takes a partly passed tick for a whole
// one ends some of the waits early, and one short wait is enough to fail. A loaded machine only
// lengthens waits: the shortest one shows an overrun of the wait's own making, while the longest
// is only held to having ended.
constexpr double OverrunMs = 500.0;
constexpr double EndedWithinMs = 10000.0;

TEST(DelayMs, WaitsAtLeastItsTimeOnTheGuiThreadAndOnAWorker) {
    ASSERT_TRUE(platform::IsGuiThread());
    struct Case {
        uint32_t ms;
        int repeats;
    };
    for (const Case& c : {Case{0, 5}, Case{1, 20}, Case{5, 40}, Case{30, 10}, Case{200, 2}}) {
        SCOPED_TRACE(c.ms);
        double shortest = 1e9;
        double longest = 0;
        const auto measure = [&] {
            for (int i = 0; i < c.repeats; ++i) {
                const auto start = Clock::now();
                DelayMs(c.ms);
                const double took = MsSince(start);
                shortest = std::min(shortest, took);
                longest = std::max(longest, took);
            }
        };
        measure();
        EXPECT_GE(shortest, c.ms) << "on the GUI thread";
        EXPECT_LT(shortest, c.ms + OverrunMs) << "on the GUI thread";
        EXPECT_LT(longest, c.ms + EndedWithinMs) << "on the GUI thread";
        shortest = 1e9;
        longest = 0;
        std::thread worker(measure);
        worker.join();
        EXPECT_GE(shortest, c.ms) << "on a worker";
        EXPECT_LT(shortest, c.ms + OverrunMs) << "on a worker";
        EXPECT_LT(longest, c.ms + EndedWithinMs) << "on a worker";
    }
}

// Measured on the waiting thread alone, which a loaded machine does not make spend more: a busy
// spin costs about the whole wait in CPU and never sleeps; this wait sleeps between its passes,
// and each pass costs a small part of the millisecond it sleeps.
TEST(DelayMs, GuiThreadWaitIsNotABusySpin) {
    DelayMs(1);  // the first wait of a process sets up its event dispatcher, a one-off cost
    const ThreadUsage before = ThreadUsageNow();
    const auto start = Clock::now();
    DelayMs(500);
    const double wallMs = MsSince(start);
    const ThreadUsage used = ThreadUsageNow() - before;
    EXPECT_GE(wallMs, 500.0);
    EXPECT_GT(used.sleeps, 0) << "the wait never slept";
    // The thread's own processor time, which a loaded machine does not add to: a wait that sleeps
    // until its deadline spends a few milliseconds on the events, a spin its share of the whole wait.
    EXPECT_LT(used.cpuMs, 50.0) << "CPU " << used.cpuMs << " ms over " << wallMs << " ms, " << used.sleeps
                                << " sleeps";
}

// A wait sleeps until its deadline or the next event, not in steps: 300 ms in 1 ms steps woke the
// thread some 300 times. A loaded machine only wakes it less often.
TEST(DelayMs, AWaitWakesItsThreadForEventsAndTheDeadlineOnly) {
    const auto wakeupsOfAWait = [] {
        const ThreadUsage before = ThreadUsageNow();
        DelayMs(300);
        return (ThreadUsageNow() - before).sleeps;
    };
    EXPECT_LT(wakeupsOfAWait(), 30) << "on the GUI thread";
    long worker = 0;
    std::thread([&] { worker = wakeupsOfAWait(); }).join();
    EXPECT_LT(worker, 30) << "on a worker";
}

// Events that keep coming neither end the wait early nor are held back until its end.
TEST(DelayMs, GuiThreadWaitLastsItsTimeWhileATimerKeepsTicking) {
    QTimer ticking;
    int ticks = 0;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(5);
    const auto start = Clock::now();
    DelayMs(200);
    EXPECT_GE(MsSince(start), 200.0);
    EXPECT_GE(ticks, 2);
}

TEST(DelayMs, GuiThreadWaitRunsTimersAndQueuedCallsButAWorkersWaitDoesNot) {
    bool timerRan = false;
    bool queuedRan = false;
    QTimer::singleShot(20, [&] { timerRan = true; });
    platform::RunOnGui([&] { queuedRan = true; });
    DelayMs(200);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(queuedRan);

    bool ranDuringWorkerWait = false;
    platform::RunOnGui([&] { ranDuringWorkerWait = true; });
    std::thread worker([] { DelayMs(100); });
    worker.join();
    EXPECT_FALSE(ranDuringWorkerWait) << "a worker's wait ran the GUI thread's events";
    DelayMs(0);
    EXPECT_TRUE(ranDuringWorkerWait);
}

}  // namespace
