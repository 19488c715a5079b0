/*
 * Each rule lets a quiet block through at once and otherwise waits for a full window of the depth
 * watch, or half of one for an insert.
 */
#include "station/audio/delay_rules.h"

#include <algorithm>

#include "station/audio/depth_watch.h"

// Target 5 gives 2, and a target of 3 or less gives 1, so a depth of 1 or less always counts as
// nearly dry.
int NearlyDry(int target) { return std::max(1, target - 3); }

bool MayDropQueued(int level, uint64_t dueForMicros) {
    return level <= QuietLevel || dueForMicros >= DepthWindowMicros;
}

bool MayDropArrival(int arrivalLevel, int queuedBlocks, uint64_t dueForMicros) {
    return arrivalLevel <= QuietLevel || (queuedBlocks == 0 && dueForMicros >= DepthWindowMicros);
}

bool InsertNow(int arrivalLevel, uint64_t dueForMicros, int depth, int target) {
    return arrivalLevel <= QuietLevel || dueForMicros >= DepthWindowMicros / 2 || depth <= NearlyDry(target);
}
