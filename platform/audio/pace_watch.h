// Tells a port that moves audio faster than its time from a card, by how much audio each transfer
// moved and when. A card records (or plays) at its own rate, a little off the host's; it holds at
// most its buffer ahead of its clock. A chain that never waits moves block after block at once and
// keeps gaining on the clock. Between the two stands the catch-up after a stall: the owner or the
// worker was held up, the card recorded on (or played its buffer down) meanwhile, and the next
// transfers move what the stall held back at once. Its excess is bounded by the stall's length, and
// then the rate returns to the card's, so a stall gives its length as credit. Pure: the caller
// gives the time.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class PaceWatch {
public:
    using Duration = std::chrono::nanoseconds;

    // A card holds at most its buffer (a third of a second here) ahead of its clock, and no card
    // runs at twice its rate: a port that moved more than that is a chain that never waits.
    static constexpr Duration Allowance = std::chrono::milliseconds(400);
    static constexpr int Factor = 2;

    // Forgets what was moved (a reset dropped what the port held): the next transfer starts afresh.
    void Restart() { open_ = false; }
    // One transfer of `audio` ended at `now`; true when the port has moved more than a card could
    // have.
    bool Moved(Duration audio, Duration now);

private:
    bool open_ = false;
    Duration held_{};  // the audio a card would still hold after the last transfer
    Duration owed_{};  // the audio a stall held back that the port has not yet moved
    Duration seen_{};  // when the last transfer ended
};

}  // namespace platform
