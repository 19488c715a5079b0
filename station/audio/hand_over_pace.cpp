/*
 * A link-up arms the state machine. The first record then decides hand-over or live by how soon it
 * came, and each hand-over window is counted against real time.
 */
#include "station/audio/hand_over_pace.h"

namespace {
constexpr uint64_t RecordMicros = 40'000;
}  // namespace

void HandOverPace::LinkUp(uint64_t nowMicros) {
    state_ = State::Armed;
    linkUp_ = nowMicros;
}

bool HandOverPace::Arrived(uint64_t nowMicros) {
    if (state_ == State::Armed) {
        if (nowMicros - linkUp_ > StartWithinMicros) {
            state_ = State::Live;
            return false;
        }
        state_ = State::HandOver;
        windowStart_ = nowMicros;
        records_ = 0;
    }
    if (state_ != State::HandOver) return false;
    const uint64_t elapsed = nowMicros - windowStart_;
    if (elapsed >= WindowMicros) {
        // The window turns live when records times 40 ms is at most 1.25 times the elapsed time.
        // Over 500 ms, 15 records (600 ms) go live, and 16 (640 ms) stay a hand-over.
        if (records_ * RecordMicros * 4 <= elapsed * 5) {
            state_ = State::Live;
            return false;
        }
        windowStart_ = nowMicros;
        records_ = 0;
    }
    ++records_;
    return true;
}
