// RLIMIT_RTTIME while the desktop's RealtimeKit grants real time. The daemon grants it only to a
// process whose hard limit is at most its slice (the longest a real-time thread may run without
// blocking). A thread past the hard limit is killed with the whole process, so the soft limit sits
// below it: a thread past that gets SIGXCPU, and the station answers it by dropping every thread
// it raised to normal scheduling, which stops the count before the hard limit. The restore puts
// back the limits and the signal's action the process had.
#pragma once

#include <sys/resource.h>

namespace platform {

// The limits to set for a daemon whose slice is `sliceMicros`, from the process's `current` ones:
// hard at most the slice, soft below the hard one (half of it, or lower when it was lower).
rlimit RealtimeSliceLimits(const rlimit& current, rlim_t sliceMicros);

// Sets them and takes SIGXCPU, saving what the process had the first time; false when the limit
// could not be set. Threads named with WatchRealtimeThread are dropped at the soft limit.
bool LimitRealtimeSlice(rlim_t sliceMicros);
// Puts the saved limits and SIGXCPU's action back; nothing when nothing was set.
void RestoreRealtimeSlice();

// The kernel thread tid runs at real time by the daemon's grant: dropped to normal scheduling at
// the soft limit. Forgotten with ForgetRealtimeThread.
void WatchRealtimeThread(int tid);
void ForgetRealtimeThread(int tid);

}  // namespace platform
