#include "platform/audio/pace_watch.h"

#include <algorithm>

namespace platform {

bool PaceWatch::Moved(Duration audio, Duration now) {
    if (!open_) {
        open_ = true;
        held_ = Duration::zero();
        owed_ = Duration::zero();
        seen_ = now;
    }
    const Duration gap = std::max(Duration::zero(), now - seen_);
    seen_ = now;
    // What a card at Factor times its rate would still hold: it drains in every pause of the owner,
    // so however the owner paces its buffers a card never holds more than its buffer.
    held_ = std::max(Duration::zero(), held_ - Factor * gap) + audio;
    // A time between two transfers longer than the audio moved is a stall (of the worker, in the
    // port or out of it): a card recorded on (or played on) meanwhile, and the transfers that follow
    // move that much at once. What is owed expires at the card's rate, so a chain that keeps gaining
    // is found after a stall too.
    owed_ = std::max(owed_ - gap, gap - audio);
    const Duration settled = std::clamp(owed_, Duration::zero(), held_);
    held_ -= settled;
    owed_ -= settled;
    return held_ > Allowance;
}

}  // namespace platform
