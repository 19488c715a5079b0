// Tells the records of a hand-over of stored audio from live audio by what the receiving side
// knows: the peer hands over what it stored as soon as the link is up, faster than it plays, for
// as long as it lasts, and may then go on live with the transmission it was storing. A catch-up
// after a stall comes at any time, and is live audio whose excess the delay hold takes back. Pure:
// the caller gives the time.
#pragma once

#include <cstdint>

class HandOverPace {
public:
    // A hand-over's first record comes this soon after the link-up (the peer may send its
    // announcement first); a reception that begins later is live.
    static constexpr uint64_t StartWithinMicros = 5'000'000;
    // A hand-over is judged over windows of this length: one that brought less than a quarter more
    // than real time is live audio (a reception that began at the link-up, or the transmission the
    // hand-over caught up with), and so is all that follows it. A hand-over comes at four times
    // real time, live audio at its card's rate, a percent or two off.
    static constexpr uint64_t WindowMicros = 500'000;

    // The link came up: the next reception may be a hand-over.
    void LinkUp(uint64_t nowMicros);
    // One audio record (a block or a silence) arrived: true when it belongs to the hand-over.
    bool Arrived(uint64_t nowMicros);
    // The end of a reception: what follows is live.
    void Finished() { state_ = State::Live; }

private:
    enum class State { Live, Armed, HandOver };
    State state_ = State::Live;
    uint64_t linkUp_ = 0;
    uint64_t windowStart_ = 0;
    uint64_t records_ = 0;  // in this window
};
