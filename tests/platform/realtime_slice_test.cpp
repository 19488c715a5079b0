// The real-time limit set for the desktop's RealtimeKit: the soft limit below the hard one, the
// process's own limits and SIGXCPU's action back after the restore, and a raised thread dropped to
// normal scheduling when the soft limit is reached.
#include "platform/realtime_slice.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/common/row_name.h"

namespace {

struct SliceCase {
    const char* name;
    rlimit current;
    rlim_t slice;
    rlimit wanted;
};

const SliceCase SliceCases[] = {
    {"no limits take the slice, soft at half", {RLIM_INFINITY, RLIM_INFINITY}, 200000, {100000, 200000}},
    {"a lower hard limit stays, soft at half of it", {RLIM_INFINITY, 80000}, 200000, {40000, 80000}},
    {"a higher hard limit comes down to the slice", {RLIM_INFINITY, 500000}, 200000, {100000, 200000}},
    {"a lower soft limit stays", {30000, RLIM_INFINITY}, 200000, {30000, 200000}},
    {"soft equal to hard goes below it", {200000, 200000}, 200000, {100000, 200000}},
};

class SliceLimits : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceLimits, HardAtMostTheSliceAndSoftBelowIt) {
    const SliceCase& row = GetParam();
    const rlimit got = platform::RealtimeSliceLimits(row.current, row.slice);
    EXPECT_EQ(got.rlim_cur, row.wanted.rlim_cur);
    EXPECT_EQ(got.rlim_max, row.wanted.rlim_max);
    EXPECT_LT(got.rlim_cur, got.rlim_max);
}

INSTANTIATE_TEST_SUITE_P(Table, SliceLimits, ::testing::ValuesIn(SliceCases), RowName());

void (*HandlerOf(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// Runs `check` in a child process, so that limits lowered for good stay there; its exit code.
int InChild(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(check());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Exit codes: 0 when everything held, else the first check that failed.
TEST(RealtimeSlice, TheProcessGetsItsOwnLimitsAndSignalActionBack) {
    const int result = InChild([] {
        rlimit before{};
        if (::getrlimit(RLIMIT_RTTIME, &before) != 0) return 10;
        const auto actionBefore = HandlerOf(SIGXCPU);
        if (!platform::LimitRealtimeSlice(200000)) return 11;
        rlimit during{};
        ::getrlimit(RLIMIT_RTTIME, &during);
        if (during.rlim_max > 200000 || during.rlim_cur >= during.rlim_max) return 12;
        if (HandlerOf(SIGXCPU) == actionBefore) return 13;  // SIGXCPU must not end the process
        // A second grant keeps what was saved the first time.
        if (!platform::LimitRealtimeSlice(200000)) return 14;
        platform::RestoreRealtimeSlice();
        rlimit after{};
        ::getrlimit(RLIMIT_RTTIME, &after);
        if (after.rlim_max == before.rlim_max) {
            if (after.rlim_cur != before.rlim_cur) return 15;
        } else if (after.rlim_cur != std::min(before.rlim_cur, after.rlim_max)) {
            // Without the right to raise a hard limit, the soft one goes back as far as it can.
            return 16;
        }
        if (HandlerOf(SIGXCPU) != actionBefore) return 17;
        return 0;
    });
    EXPECT_EQ(result, 0) << "10 read, 11 set, 12 soft below hard within the slice, 13 handler, 14 second set, "
                            "15 restored, 16 soft restored under a lowered hard, 17 handler restored";
}

// The handler's failed drop (a watched thread already gone) leaves the errno of the thread that
// the signal interrupted as it was.
TEST(RealtimeSlice, TheSignalLeavesTheInterruptedThreadsErrnoAlone) {
    const int result = InChild([] {
        if (!platform::LimitRealtimeSlice(200000)) return 10;
        constexpr int NoSuchThread = 0x7ffffff0;  // above any pid_max
        platform::WatchRealtimeThread(NoSuchThread);
        errno = EDOM;
        ::raise(SIGXCPU);
        const int after = errno;
        platform::ForgetRealtimeThread(NoSuchThread);
        platform::RestoreRealtimeSlice();
        return after == EDOM ? 0 : 11;
    });
    EXPECT_EQ(result, 0) << "10 limit, 11 errno changed by the handler";
}

TEST(RealtimeSlice, TheSoftLimitDropsAWatchedThreadToNormalScheduling) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the right to raise priorities";
    const int result = InChild([] {
        std::atomic<int> tid{0};
        std::atomic<bool> end{false};
        std::thread worker([&] {
            tid = ::gettid();
            while (!end) ::usleep(1000);
        });
        while (tid == 0) std::this_thread::yield();
        sched_param param{};
        param.sched_priority = 5;
        int code = 0;
        if (::sched_setscheduler(tid, SCHED_RR, &param) != 0) code = 10;
        if (code == 0 && !platform::LimitRealtimeSlice(200000)) code = 11;
        if (code == 0) {
            platform::WatchRealtimeThread(tid);
            ::raise(SIGXCPU);  // what the kernel sends at the soft limit
            if ((::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) code = 12;
            platform::ForgetRealtimeThread(tid);
            platform::RestoreRealtimeSlice();
        }
        end = true;
        worker.join();
        return code;
    });
    EXPECT_EQ(result, 0) << "10 real time refused, 11 limit, 12 still real time after SIGXCPU";
}

}  // namespace
