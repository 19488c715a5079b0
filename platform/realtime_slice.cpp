#include "platform/realtime_slice.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <mutex>

namespace platform {
namespace {

// The threads the signal handler drops: lock-free, so that the handler may read them.
constexpr int kWatchedThreads = 8;
std::atomic<int> Watched[kWatchedThreads];

std::mutex Mutex;  // guards the saved state
bool Saved = false;
rlimit SavedLimit{};
struct sigaction SavedAction {};

void DropWatchedThreads(int) {
    // A drop that fails sets errno: the interrupted thread gets its own back.
    const int interrupted = errno;
    const sched_param normal{};
    for (auto& tid : Watched) {
        const int t = tid.load(std::memory_order_relaxed);
        if (t != 0) ::sched_setscheduler(t, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal);
    }
    errno = interrupted;
}

}  // namespace

rlimit RealtimeSliceLimits(const rlimit& current, rlim_t sliceMicros) {
    rlimit limit{};
    limit.rlim_max = current.rlim_max == RLIM_INFINITY ? sliceMicros : std::min(current.rlim_max, sliceMicros);
    const rlim_t below = limit.rlim_max > 1 ? limit.rlim_max / 2 : limit.rlim_max;
    limit.rlim_cur = current.rlim_cur == RLIM_INFINITY ? below : std::min(current.rlim_cur, below);
    return limit;
}

bool LimitRealtimeSlice(rlim_t sliceMicros) {
    std::lock_guard guard(Mutex);
    rlimit current{};
    if (::getrlimit(RLIMIT_RTTIME, &current) != 0) return false;
    const rlimit wanted = RealtimeSliceLimits(current, sliceMicros);
    if (!Saved) {
        struct sigaction action {};
        action.sa_handler = DropWatchedThreads;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGXCPU, &action, &SavedAction) != 0) return false;
        SavedLimit = current;
        Saved = true;
    }
    return ::setrlimit(RLIMIT_RTTIME, &wanted) == 0;
}

void RestoreRealtimeSlice() {
    std::lock_guard guard(Mutex);
    if (!Saved) return;
    // A hard limit that was lowered comes back only with the right to raise it: the soft one then
    // goes back as far as the hard one allows.
    if (::setrlimit(RLIMIT_RTTIME, &SavedLimit) != 0) {
        rlimit current{};
        if (::getrlimit(RLIMIT_RTTIME, &current) == 0) {
            current.rlim_cur = SavedLimit.rlim_cur == RLIM_INFINITY ? current.rlim_max
                                                                    : std::min(SavedLimit.rlim_cur, current.rlim_max);
            ::setrlimit(RLIMIT_RTTIME, &current);
        }
    }
    ::sigaction(SIGXCPU, &SavedAction, nullptr);
    Saved = false;
}

void WatchRealtimeThread(int tid) {
    for (auto& slot : Watched) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, tid)) return;
    }
}

void ForgetRealtimeThread(int tid) {
    for (auto& slot : Watched) {
        int expected = tid;
        slot.compare_exchange_strong(expected, 0);
    }
}

}  // namespace platform
