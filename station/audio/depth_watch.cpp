/*
 * Keeps a time-stamped trail of depths cut to one window, and judges it only once a full window
 * has passed since the first See of the run. Shift moves the whole trail when blocks go or come.
 */
#include "station/audio/depth_watch.h"

#include <algorithm>

void DepthWatch::See(int depth, uint64_t nowMicros) {
    if (!open_) {
        open_ = true;
        since_ = nowMicros;
        seen_.clear();
    }
    seen_.push_back({nowMicros, depth});
    // The oldest kept is the depth in force when the window began.
    while (seen_.size() > 1 && nowMicros - seen_[1].at >= DepthWindowMicros) seen_.pop_front();
}

int DepthWatch::Judge(int target, uint64_t nowMicros) const {
    if (!open_ || nowMicros - since_ < DepthWindowMicros) return 0;
    int lowest = seen_.front().depth, highest = lowest;
    for (const Seen& s : seen_) {
        lowest = std::min(lowest, s.depth);
        highest = std::max(highest, s.depth);
    }
    // Target 4: a lowest of 7 gives 7 - 4 - 1 = 2 blocks to take out, and a highest of 3 gives 3 -
    // 4 + 0 = -1, one to put in.
    if (lowest > target + DepthMargin) return lowest - target - DepthMargin;
    if (highest < target - DepthMarginBelow) return highest - target + DepthMarginBelow;
    return 0;
}

void DepthWatch::Shift(int blocks) {
    for (Seen& s : seen_) s.depth += blocks;
}
