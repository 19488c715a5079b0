// The rules by which the delay hold picks its moment: which block may go for a due drop, and when
// a due block of comfort noise is put in. Pure: the caller gives the levels (levels.h) and times.
#pragma once

#include <cstdint>

// A block at most this level (levels.h: the mean distance from zero) is quiet: comfort noise and
// the pauses of speech sit far below it, voiced speech far above.
inline constexpr int QuietLevel = 300;

// A depth after an arrival this low is close to running dry: a late block (jitter) takes the
// depth down by two at most, a slower far card by one a window.
int NearlyDry(int target);

// A queued block of `level` may go for a drop due `dueForMicros`: a quiet one at once, the softest
// there is once the wait for a quiet one (a window) is over.
bool MayDropQueued(int level, uint64_t dueForMicros);
// The arrival itself may go: when it is quiet, or when nothing softer can be chosen (no block
// queued, all with the device) and the wait for a quiet one is over.
bool MayDropArrival(int arrivalLevel, int queuedBlocks, uint64_t dueForMicros);
// A block of comfort noise due `dueForMicros` is put in after this arrival: after a quiet one, or
// any after half a window of waiting, or at once when the card is close to running dry.
bool InsertNow(int arrivalLevel, uint64_t dueForMicros, int depth, int target);
