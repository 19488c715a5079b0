#include "station/audio/playout_delay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "station/audio/comfort_noise.h"
#include "station/audio/levels.h"
#include "station/audio/playout.h"
#include "station/log.h"
#include "station/settings.h"

namespace {

// Guarded by OutLock.
DepthWatch Watch;
int DropsDue = 0;           // blocks to take out, each waiting for a quiet one
uint64_t DropDueSince = 0;  // since when the oldest of them waits
int InsertDue = 0;          // blocks of comfort noise to put in
uint64_t InsertDueSince = 0;
int ArrivalLevel = 0;       // of the block QueueArrivedBlock took last
std::atomic<int> Drops{0};
std::atomic<int> Insertions{0};
// Stored audio queued: the count of blocks taken from the queue (OutTakenBlocks) once its last
// block has been taken; 0 for none.
uint64_t StoredEnd = 0;
std::atomic<bool> NextArrivalStored{false};
std::atomic<bool> FirstDropUnlogged{false};  // taken out on arrival, under OutLock: logged later
std::function<uint64_t()> TestClock;

uint64_t Now() { return TestClock ? TestClock() : platform::MonotonicMicros(); }

// The start rule starts the device once more than JitterBuffers blocks wait.
int TargetDepth() { return JitterBuffers + 1; }

int Depth() { return static_cast<int>(OutQueuedSlots + OutAllocatedBuffers); }

// Under OutLock: only a reception that plays is held. While the start rule prebuffers, the depth
// grows as it should, and a queue that ran dry starts afresh.
bool HoldApplies() { return Playing == 1 && OutMode == WMU_PlayON && OutQueueOpen; }

// Under OutLock: a block of stored audio is still queued. A queue emptied (run dry, reset) holds
// none.
bool StoredQueued() {
    if (StoredEnd == 0) return false;
    if (OutQueuedSlots == 0 || OutTakenBlocks >= StoredEnd) StoredEnd = 0;
    return StoredEnd != 0;
}

void ForgetDue() {
    DropsDue = 0;
    InsertDue = 0;
}

// Under OutLock: one due drop done; true when it was the reception's first. Once the wait for a
// quiet block is over, the rest of the excess goes one an arrival: after a stall the delay is back
// within seconds of sound.
bool CountDrop() {
    --DropsDue;
    Watch.Shift(-1);
    return Drops.fetch_add(1) == 0;
}

}  // namespace

namespace {

// Under OutLock: one look at the depth after an arrival; true when it dropped the reception's
// first block.
bool HoldAfterArrival() {
    if (!HoldApplies()) {
        Watch.Restart();
        ForgetDue();
        return false;
    }
    const uint64_t now = Now();
    const int depth = Depth();
    const int target = TargetDepth();
    if (StoredQueued()) {
        // Stored audio plays whole; once its last block has left the queue, the hold takes over
        // again with a new window.
        Watch.Restart();
        ForgetDue();
        return false;
    }
    Watch.See(depth, now);
    // A change is judged once the last one is done.
    const int change = DropsDue == 0 && InsertDue == 0 ? Watch.Judge(target, now) : 0;
    if (change > 0) {
        DropDueSince = now;
        DropsDue = change;
    } else if (change < 0) {
        InsertDueSince = now;
        InsertDue = -change;
    }
    // The queue came back to its depth by itself meanwhile (the far end paused, or took up
    // again): nothing more goes, nothing is put in.
    if (depth <= target + DepthMargin) DropsDue = 0;
    if (depth >= target) InsertDue = 0;
    // Close to running dry the card gets a block at once, whatever the window says.
    if (depth <= NearlyDry(target) && InsertDue == 0) {
        InsertDue = 1;
        InsertDueSince = now;
    }
    // Comfort noise follows a quiet arrival, or any arrival after half a window of waiting or when
    // the card is close to running dry; the device takes it from the queue in turn.
    if (InsertDue > 0 && InsertNow(ArrivalLevel, now - InsertDueSince, depth, target)) {
        const int fill = FindFreeOutSlot();
        if (fill < OutSlotCount && cBuf != nullptr) {
            FillComfortNoise(cBuf + fill * OutSlotBytes, OutSlotBytes, ComfortNoiseLevel);
            MarkOutSlotQueued(fill);
            Watch.Shift(1);
            --InsertDue;
            InsertDueSince = now;
            ++Insertions;
        }
    }
    // Quiet blocks go as soon as they are queued; after a window of waiting, the softest.
    bool firstDrop = false;
    while (DropsDue > 0 && Depth() > target + DepthMargin) {
        int level = 0;
        const int slot = QuietestOutSlot(&level);
        if (slot == NoFreeOutSlot) break;
        if (!MayDropQueued(level, now - DropDueSince)) break;
        DropOutSlot(slot);
        firstDrop = CountDrop() || firstDrop;
        // A loud block goes one an arrival, so that speech loses no run of blocks.
        if (level > QuietLevel) break;
    }
    return firstDrop;
}

}  // namespace

void HoldPlayoutDelay() {
    bool firstDrop = false;
    {
        platform::CriticalSectionGuard guard(OutLock);
        firstDrop = HoldAfterArrival();
    }
    // Logged with OutLock left: the device's worker refills under it.
    if (FirstDropUnlogged.exchange(false) || firstDrop)
        SrvLog("Playout: the queue held more than its start depth, a block was dropped");
}

int QueueArrivedBlock(const uint8_t* pcm, int bytes) {
    const int size = std::clamp(bytes, 0, OutSlotBytes);
    const bool stored = NextArrivalStored.exchange(false);
    const bool holding = HoldApplies() && !stored && !StoredQueued();
    // Not known is taken for loud.
    ArrivalLevel = holding ? BufferLevel(pcm, size) : QuietLevel + 1;
    // A loud arrival goes only when nothing softer can be chosen: the queue is empty, all of it is
    // with the device.
    if (holding && DropsDue > 0 && Depth() > TargetDepth() + DepthMargin &&
        MayDropArrival(ArrivalLevel, int(OutQueuedSlots), Now() - DropDueSince)) {
        if (CountDrop()) FirstDropUnlogged = true;
        return ArrivalDropped;
    }
    const int slot = FindFreeOutSlot();
    if (slot >= OutSlotCount || cBuf == nullptr) return NoFreeOutSlot;
    std::memcpy(cBuf + slot * OutSlotBytes, pcm, size_t(size));
    MarkOutSlotQueued(slot);
    if (stored) StoredEnd = OutTakenBlocks + OutQueuedSlots;
    return slot;
}

void EndPlayoutDelayHold() {
    {
        platform::CriticalSectionGuard guard(OutLock);
        Watch.Restart();
        ForgetDue();
        StoredEnd = 0;
    }
    const int dropped = Drops.exchange(0);
    if (dropped > 0) SrvLog("Playout: " + std::to_string(dropped) + " block(s) dropped to hold the delay");
    const int inserted = Insertions.exchange(0);
    if (inserted > 0)
        SrvLog("Playout: " + std::to_string(inserted) + " block(s) of comfort noise put in to hold the delay");
}

int PlayoutDelayDrops() { return Drops; }
int PlayoutDelayInsertions() { return Insertions; }

void NoteStoredAudioArriving() { NextArrivalStored = true; }

bool StoredAudioInQueue() {
    platform::CriticalSectionGuard guard(OutLock);
    return StoredQueued();
}

void SetPlayoutDelayClockForTests(std::function<uint64_t()> clock) {
    platform::CriticalSectionGuard guard(OutLock);
    TestClock = std::move(clock);
}
