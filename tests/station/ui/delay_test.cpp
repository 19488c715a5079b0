// DelayMs: waits at least its time, keeps the GUI thread's events running, and does not spin.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "platform/gui.h"
#include "station/ui/info_panel.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How often the calling thread has gone to sleep and been woken so far (its voluntary switches).
uint64_t OwnWakeups() {
    std::ifstream in("/proc/thread-self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(24));
    return 0;
}

// Each length is waited for many times: a counting that takes a partly passed tick for a whole
// one ends some of the waits early, and one short wait is enough to fail.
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
        EXPECT_LT(longest, c.ms + 500.0) << "on the GUI thread";
        shortest = 1e9;
        longest = 0;
        std::thread worker(measure);
        worker.join();
        EXPECT_GE(shortest, c.ms) << "on a worker";
        EXPECT_LT(longest, c.ms + 500.0) << "on a worker";
    }
}

TEST(DelayMs, GuiThreadWaitIsNotABusySpin) {
    const std::clock_t cpu0 = std::clock();
    const auto start = Clock::now();
    DelayMs(500);
    const double wallMs = MsSince(start);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_GE(wallMs, 500.0);
    EXPECT_LT(cpuMs, 0.2 * wallMs) << "CPU " << cpuMs << " ms over " << wallMs << " ms";
}

// A wait sleeps until its deadline or the next event, not in steps: 300 ms in 1 ms steps woke the
// thread some 300 times. A loaded machine only wakes it less often.
TEST(DelayMs, AWaitWakesItsThreadForEventsAndTheDeadlineOnly) {
    const auto wakeupsOfAWait = [] {
        const uint64_t before = OwnWakeups();
        DelayMs(300);
        return OwnWakeups() - before;
    };
    EXPECT_LT(wakeupsOfAWait(), 30u) << "on the GUI thread";
    uint64_t worker = 0;
    std::thread([&] { worker = wakeupsOfAWait(); }).join();
    EXPECT_LT(worker, 30u) << "on a worker";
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
