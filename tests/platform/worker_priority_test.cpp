// The priority of the sound device workers: which grant the chain settles on, that each worker
// started before or during a raise is raised and restored and the line is written once, and on the
// real kernel the scheduling a thread really has under the limits an unprivileged user is given.
#include "platform/worker_priority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tests/common/row_name.h"
#include "tests/station/options/unprivileged_run.h"

namespace {

// A thread that is a sound worker until told to end; its kernel id is known once it runs.
class WorkerThread {
public:
    // The constructor waits until the thread has written its tid under the mutex, so Tid() is
    // valid as soon as construction returns.
    WorkerThread() {
        thread_ = std::thread([this] {
            // Created before the tid is published, so whatever the scope does on entry is done
            // before the constructor returns; the chain test's `during` worker depends on this.
            const platform::SoundWorkerScope scope;
            std::unique_lock lock(mutex_);
            tid_ = ::gettid();
            changed_.notify_all();
            // The wait keeps the thread, and so its worker scope, alive until the destructor sets
            // `end_`.
            changed_.wait(lock, [this] { return end_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return tid_ != 0; });
    }
    // `end_` is set under the lock before notifying, so the waiting thread cannot miss the change;
    // the worker scope ends as the thread exits, inside join().
    ~WorkerThread() {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    int Tid() const { return tid_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int tid_ = 0;
    bool end_ = false;
    std::thread thread_;
};

// Collects log lines under a mutex, so lines can arrive from any thread; Get returns a copy.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink captures `this`, so the Lines object must outlive every call of it.
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) {
            std::lock_guard guard(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> Get() {
        std::lock_guard guard(mutex);
        return lines;
    }
};

// ---- the chain, over calls that answer as the row says ----

struct ChainCase {
    const char* name;
    bool realtime;          // the direct real-time call is granted
    int realtimeLimit;      // RLIMIT_RTPRIO
    bool realtimeByDaemon;
    // Also the threshold of the fake nice call: any nice value at or above it is granted.
    int lowestNice;         // from RLIMIT_NICE
    bool niceByDaemon;
    const char* line;
    int askedPriority;      // what the direct real-time call was asked for
};
// The row's name stands for it in the test's name, never its bytes (an address differs from build to build).
void PrintTo(const ChainCase& row, std::ostream* os) { *os << row.name; }

// Rows show the chain's choices. A limit of 3 lowers the request to 3, while -1 and 0 leave it at
// 5. A lowest nice of -5 stops nice at -5, but a lowest of -20 still gives -11. Grants from the
// daemon add "by RealtimeKit".
const ChainCase ChainCases[] = {
    {"real time where the process may", true, -1, true, -20, true, "Sound workers: real-time priority 5 granted", 5},
    {"real time under a low limit", true, 3, false, 20, false, "Sound workers: real-time priority 3 granted", 3},
    {"real time from the daemon", false, 0, true, 20, true, "Sound workers: real-time priority 5 granted by RealtimeKit", 5},
    {"nice as far as the limit goes", false, 0, false, -5, true, "Sound workers: nice -5 granted", 5},
    {"nice no lower than asked", false, 0, false, -20, false, "Sound workers: nice -11 granted", 5},
    {"nice from the daemon", false, 0, false, 20, true, "Sound workers: nice -11 granted by RealtimeKit", 5},
    {"nothing at all", false, 0, false, 20, false, "Sound workers: no higher priority granted, they run at normal priority", 5},
};

class PriorityChain : public ::testing::TestWithParam<ChainCase> {
protected:
    // Restoring and clearing the fakes here means a failed check cannot leave a raise or fake
    // calls in force for the next row.
    ~PriorityChain() override {
        platform::RestoreSoundWorkers();
        platform::SetPriorityCallsForTests({});
    }
};

TEST_P(PriorityChain, SettlesOnTheFirstGrantAndLogsItOnceForEveryWorker) {
    const ChainCase& row = GetParam();
    std::mutex mutex;
    std::multiset<int> realtimeAsked, restoredNothing;
    std::vector<int> priorities;
    platform::PriorityCalls calls;
    // Guarded by the mutex because the calls may run on worker threads as they start.
    calls.realtime = [&](int tid, int priority) {
        std::lock_guard guard(mutex);
        realtimeAsked.insert(tid);
        priorities.push_back(priority);
        return row.realtime;
    };
    calls.realtimeLimit = [&] { return row.realtimeLimit; };
    calls.realtimeByDaemon = [&](int, int) { return row.realtimeByDaemon; };
    calls.nice = [&](int, int nice) { return nice >= row.lowestNice; };
    calls.lowestNice = [&] { return row.lowestNice; };
    calls.niceByDaemon = [&](int, int) { return row.niceByDaemon; };
    platform::SetPriorityCallsForTests(calls);

    Lines lines;
    // Started before the raise, so RaiseSoundWorkers itself must find and raise it.
    std::optional<WorkerThread> before(std::in_place);
    platform::RaiseSoundWorkers(lines.Sink());
    // A worker that starts while the raise is in force is raised as it starts.
    std::optional<WorkerThread> during(std::in_place);
    // One line only, although two workers were raised.
    EXPECT_EQ(lines.Get(), std::vector<std::string>{row.line});
    {
        std::lock_guard guard(mutex);
        // Each worker is offered real time exactly once, even in rows that end at a nice value.
        EXPECT_EQ(realtimeAsked.count(before->Tid()), 1u);
        EXPECT_EQ(realtimeAsked.count(during->Tid()), 1u);
        for (int priority : priorities) EXPECT_EQ(priority, row.askedPriority);
    }
    platform::RestoreSoundWorkers();
    // After the restore a new worker is left as it starts.
    WorkerThread after;
    std::lock_guard guard(mutex);
    EXPECT_EQ(realtimeAsked.count(after.Tid()), 0u);
    // Only the two workers from before and during the raise were ever asked.
    EXPECT_EQ(realtimeAsked.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, PriorityChain, ::testing::ValuesIn(ChainCases), RowName());

TEST(PriorityRaise, WithoutAWorkerYetTheFirstOneToStartIsLogged) {
    // Only the first two calls are filled and the rest left empty; the expected line matches the
    // first chain row's.
    platform::SetPriorityCallsForTests({[](int, int) { return true; }, [] { return -1; }, {}, {}, {}, {}});
    Lines lines;
    platform::RaiseSoundWorkers(lines.Sink());
    // With no worker yet, nothing is logged; the line waits for the first worker.
    EXPECT_TRUE(lines.Get().empty());
    {
        WorkerThread first;
        WorkerThread second;
        // Two workers, still one line.
        EXPECT_EQ(lines.Get(), std::vector<std::string>{"Sound workers: real-time priority 5 granted"});
    }
    platform::RestoreSoundWorkers();
    // A second raise logs again, once.
    WorkerThread third;
    platform::RaiseSoundWorkers(lines.Sink());
    EXPECT_EQ(lines.Get().size(), 2u);
    platform::RestoreSoundWorkers();
    // There is no fixture here, so the fakes are cleared by hand for later tests.
    platform::SetPriorityCallsForTests({});
}

// ---- the real kernel ----

struct Scheduling {
    int policy;
    int priority;
    int nice;
};

Scheduling SchedulingOf(int tid) {
    sched_param param{};
    ::sched_getparam(tid, &param);
    // Cleared first because getpriority can return -1 as a real nice value.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    // The reset-on-fork flag is masked off, so a raised thread compares equal to plain SCHED_RR.
    return {::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, param.sched_priority, nice};
}

struct KernelCase {
    const char* name;
    rlim_t realtimeLimit;  // RLIMIT_RTPRIO of the unprivileged user
    rlim_t niceLimit;      // RLIMIT_NICE: nice may go down to 20 - this
    Scheduling raised;
    const char* line;
};
void PrintTo(const KernelCase& row, std::ostream* os) { *os << row.name; }

// Nice limits follow 20 minus the limit: 25 gives -5, while 40 would allow -20 but the chain stops
// at -11.
const KernelCase KernelCases[] = {
    {"no rights keep normal priority", 0, 0, {SCHED_OTHER, 0, 0},
     "Sound workers: no higher priority granted, they run at normal priority"},
    {"a real-time limit of 3 gives round robin 3", 3, 0, {SCHED_RR, 3, 0}, "Sound workers: real-time priority 3 granted"},
    {"a real-time limit of 50 gives round robin 5", 50, 0, {SCHED_RR, 5, 0}, "Sound workers: real-time priority 5 granted"},
    {"a nice limit of 25 gives nice -5", 0, 25, {SCHED_OTHER, 0, -5}, "Sound workers: nice -5 granted"},
    {"a nice limit of 40 gives nice -11", 0, 40, {SCHED_OTHER, 0, -11}, "Sound workers: nice -11 granted"},
};

class KernelPriority : public ::testing::TestWithParam<KernelCase> {};

// Exit codes of the child: 0 when everything held, else the first check that failed.
TEST_P(KernelPriority, TheThreadRunsAsLoggedAndIsRestored) {
    const KernelCase& row = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "the limits of another user can only be set by root";
    rlimit savedRealtime{}, savedNice{};
    ASSERT_EQ(::getrlimit(RLIMIT_RTPRIO, &savedRealtime), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &savedNice), 0);
    // Soft and hard limits are both set to the row's value, so the unprivileged child cannot raise
    // them.
    const rlimit realtime{row.realtimeLimit, row.realtimeLimit}, nice{row.niceLimit, row.niceLimit};
    // If RTPRIO fails, NICE was never set; if NICE fails, it is unchanged; so only the real-time
    // limit needs putting back.
    if (::setrlimit(RLIMIT_RTPRIO, &realtime) != 0 || ::setrlimit(RLIMIT_NICE, &nice) != 0) {
        ::setrlimit(RLIMIT_RTPRIO, &savedRealtime);
        GTEST_SKIP() << "these limits cannot be raised here (the right to raise resource limits is missing)";
    }
    const std::optional<int> result = RunUnprivileged([&row] {
        Lines lines;
        WorkerThread worker;
        const Scheduling normal = SchedulingOf(worker.Tid());
        // The worker must start at normal scheduling, so any change seen afterwards comes from the
        // raise.
        if (normal.policy != SCHED_OTHER || normal.nice != 0) return 10;
        platform::RaiseSoundWorkers(lines.Sink());
        const Scheduling raised = SchedulingOf(worker.Tid());
        if (raised.policy != row.raised.policy) return 11;
        if (raised.priority != row.raised.priority) return 12;
        if (raised.nice != row.raised.nice) return 13;
        if (lines.Get() != std::vector<std::string>{row.line}) return 14;
        platform::RestoreSoundWorkers();
        const Scheduling restored = SchedulingOf(worker.Tid());
        // Whatever the row granted, the restore must bring back SCHED_OTHER, priority 0 and nice
        // 0.
        if (restored.policy != SCHED_OTHER || restored.priority != 0 || restored.nice != 0) return 15;
        return 0;
    });
    ::setrlimit(RLIMIT_RTPRIO, &savedRealtime);
    ::setrlimit(RLIMIT_NICE, &savedNice);
    // The limits were put back before this assertion, so a failed child still leaves the test
    // process's limits as they were.
    ASSERT_TRUE(result.has_value()) << "the child could not drop to nobody";
    EXPECT_EQ(*result, 0) << "10 normal at first, 11 policy, 12 priority, 13 nice, 14 log line, 15 restore";
}

INSTANTIATE_TEST_SUITE_P(Table, KernelPriority, ::testing::ValuesIn(KernelCases), RowName());

TEST(KernelPriorityAsRoot, TheRightToRaiseGivesRealTimeWhateverTheLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the right to raise priorities";
    Lines lines;
    WorkerThread worker;
    platform::RaiseSoundWorkers(lines.Sink());
    const Scheduling raised = SchedulingOf(worker.Tid());
    EXPECT_EQ(raised.policy, SCHED_RR);
    // As root the limit rows do not apply, and the thread gets the full worker priority.
    EXPECT_EQ(raised.priority, platform::kWorkerRealtimePriority);
    EXPECT_EQ(::sched_getscheduler(worker.Tid()) & SCHED_RESET_ON_FORK, SCHED_RESET_ON_FORK)
        << "a program started from here must not inherit real time";
    EXPECT_EQ(lines.Get(), std::vector<std::string>{"Sound workers: real-time priority 5 granted"});
    platform::RestoreSoundWorkers();
    const Scheduling restored = SchedulingOf(worker.Tid());
    EXPECT_EQ(restored.policy, SCHED_OTHER);
    // Nice is not checked here, because this path only changes the policy and priority.
    EXPECT_EQ(restored.priority, 0);
}

}  // namespace
