// The scheduling of the sound device workers while capture runs. A worker that wakes late lets its
// card run dry or overflow, so while the station captures, each device worker asks for real-time
// scheduling as desktop sound programs do: directly where the process may (RLIMIT_RTPRIO or the
// right to raise priorities), else through the desktop's RealtimeKit on the system bus; failing
// that a lower nice value where RLIMIT_NICE allows it (or RealtimeKit grants it); else nothing.
// None of it can fail a start: a worker keeps its normal priority then. What the first worker was
// granted is logged once per raise; the restore puts every worker back as it was.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The real-time priority asked for (round robin): low, so that a sound server's own threads,
// which usually run a little higher, are never held up by ours.
inline constexpr int kWorkerRealtimePriority = 5;
// The nice value asked for when real time is not granted.
inline constexpr int kWorkerNice = -11;

// The calling thread is a sound device worker while this lives: it is raised at once while a raise
// is in force, and forgotten at the end (a thread that ends needs no restore).
class SoundWorkerScope {
public:
    SoundWorkerScope();
    ~SoundWorkerScope();
    SoundWorkerScope(const SoundWorkerScope&) = delete;
    SoundWorkerScope& operator=(const SoundWorkerScope&) = delete;

private:
    int tid_;  // the kernel's thread id
};

// From now until RestoreSoundWorkers every sound device worker, those started later too, runs at
// the highest scheduling granted. `log` gets one line on what the first worker was granted; it may
// be called on a worker.
void RaiseSoundWorkers(std::function<void(const std::string& line)> log);
// Every raised worker goes back to the scheduling it had; later workers are left as they start.
void RestoreSoundWorkers();

// The calls to the system, in place for tests. Each returns true when it was granted.
struct PriorityCalls {
    std::function<bool(int tid, int priority)> realtime;         // round robin, reset on fork
    std::function<int()> realtimeLimit;                            // RLIMIT_RTPRIO, -1: unlimited
    std::function<bool(int tid, int priority)> realtimeByDaemon;  // RealtimeKit: real time
    std::function<bool(int tid, int nice)> nice;
    std::function<int()> lowestNice;                               // from RLIMIT_NICE
    std::function<bool(int tid, int nice)> niceByDaemon;          // RealtimeKit: nice
};
PriorityCalls SystemPriorityCalls();
// Empty members of `calls` keep the system's own.
void SetPriorityCallsForTests(PriorityCalls calls);

}  // namespace platform
