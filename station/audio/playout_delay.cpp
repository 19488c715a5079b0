#include "station/audio/playout_delay.h"

#include <atomic>
#include <string>

#include "platform/clock.h"
#include "station/audio/playout.h"
#include "station/log.h"
#include "station/settings.h"

namespace {

// Guarded by OutLock.
DepthWatch Watch;
bool DropPending = false;      // a drop is due and waits for a quiet block
uint64_t DropDueSince = 0;
std::atomic<int> Drops{0};
std::function<uint64_t()> TestClock;

uint64_t Now() { return TestClock ? TestClock() : platform::MonotonicMicros(); }

}  // namespace

bool DepthWatch::Observe(int depth, int target, uint64_t nowMicros) {
    if (!open_) {
        open_ = true;
        windowStart_ = nowMicros;
        lowest_ = depth;
        return false;
    }
    if (depth < lowest_) lowest_ = depth;
    if (nowMicros - windowStart_ < DepthWindowMicros) return false;
    open_ = false;
    return lowest_ > target + DepthMargin && lowest_ <= target + DepthMargin + DriftExcessLimit;
}

void HoldPlayoutDelay() {
    bool firstDrop = false;
    {
        platform::CriticalSectionGuard guard(OutLock);
        // Only a reception that plays is watched: while the start rule prebuffers, the depth grows
        // as it should, and a queue that ran dry starts afresh.
        if (Playing != 1 || OutMode != WMU_PlayON || !OutQueueOpen) {
            Watch.Restart();
            DropPending = false;
            return;
        }
        const uint64_t now = Now();
        const int depth = static_cast<int>(OutQueuedSlots + OutAllocatedBuffers);
        // The start rule starts the device once more than JitterBuffers blocks wait.
        if (Watch.Observe(depth, JitterBuffers + 1, now) && !DropPending) {
            DropPending = true;
            DropDueSince = now;
        }
        if (!DropPending) return;
        // The queue came back to its depth by itself meanwhile (the far end paused): nothing goes.
        if (depth <= JitterBuffers + 1 + DepthMargin) {
            DropPending = false;
            return;
        }
        int level = 0;
        const int slot = QuietestOutSlot(&level);
        if (slot == NoFreeOutSlot) return;
        if (level > QuietLevel && now - DropDueSince < DepthWindowMicros) return;
        DropOutSlot(slot);
        DropPending = false;
        firstDrop = Drops.fetch_add(1) == 0;
    }
    // Logged with OutLock left: the device's worker refills under it.
    if (firstDrop) SrvLog("Playout: the queue held more than its start depth, a block was dropped");
}

void EndPlayoutDelayHold() {
    {
        platform::CriticalSectionGuard guard(OutLock);
        Watch.Restart();
        DropPending = false;
    }
    const int dropped = Drops.exchange(0);
    if (dropped > 0) SrvLog("Playout: " + std::to_string(dropped) + " block(s) dropped to hold the delay");
}

int PlayoutDelayDrops() { return Drops; }

void SetPlayoutDelayClockForTests(std::function<uint64_t()> clock) {
    platform::CriticalSectionGuard guard(OutLock);
    TestClock = std::move(clock);
}
