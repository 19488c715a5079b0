// Holds the delay of a live reception near the depth it started at. Two sound cards never run at
// exactly the same rate: when the far one is faster, the queue grows by a block every few seconds
// or minutes, and so does the delay from the mouth to the ear. After each received block the depth
// (blocks queued plus blocks with the device) is watched; when its lowest value over a whole
// window was above the start depth plus a margin, one block leaves the queue: a quiet one (a pause,
// comfort noise) as soon as the queue holds one, else after one more window the softest there is.
// The lowest value is what the queue held for good: a burst after a network stall raises the depth
// only for a moment and never causes a drop. A queue that runs dry stops the watch; the start rule
// then starts the device again as for any reception.
#pragma once

#include <cstdint>
#include <functional>

// How long the depth must stay high before a block goes: 50 blocks. One drop per window keeps up
// with a far card up to 2 % fast, while a minute's worth of normal arrivals is seen as steady.
inline constexpr uint64_t DepthWindowMicros = 2'000'000;
// Blocks above the start depth that the queue may hold for good: the depth after an arrival moves by
// one block with the phase of the two clocks, so a margin of one leaves the delay within two blocks
// (80 ms) of its start.
inline constexpr int DepthMargin = 1;

// A depth held more than this many blocks above the margin is not a clock's drift, which the watch
// keeps within a block or two of the margin: it is a stored transmission handed over faster than
// real time, every block of which is to be heard in order. Such a queue is left alone.
inline constexpr int DriftExcessLimit = 8;

// A block at most this level (levels.h: the mean distance from zero) is quiet: comfort noise and
// the pauses of speech sit far below it, voiced speech far above.
inline constexpr int QuietLevel = 300;

// The lowest depth over consecutive windows. Pure: the caller gives the time.
class DepthWatch {
public:
    // Forgets the current window: the next Observe opens a new one.
    void Restart() { open_ = false; }
    // One depth seen at now; true when a window just closed whose lowest depth exceeded
    // target + DepthMargin, by no more than DriftExcessLimit: one block is to go. The next window opens with the next call.
    bool Observe(int depth, int target, uint64_t nowMicros);

private:
    bool open_ = false;
    uint64_t windowStart_ = 0;
    int lowest_ = 0;
};

// The live receive path, after each block or silence it queued: watches the depth while the
// reception plays and drops a queued block when it held too much for a window. The first drop of a
// reception is logged at once; takes OutLock itself.
void HoldPlayoutDelay();
// The reception is over: the watch restarts, and the drops of the reception, if any, are logged as
// one count.
void EndPlayoutDelayHold();
// Blocks dropped since the last EndPlayoutDelayHold.
int PlayoutDelayDrops();

// Tests put a clock of their own in place (an empty function: the monotonic clock).
void SetPlayoutDelayClockForTests(std::function<uint64_t()> clock);
