#include "station/audio/hand_over_pace.h"

namespace {
constexpr int64_t RecordMicros = 40'000;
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
        start_ = nowMicros;
        records_ = 0;
        ahead_ = 0;
        gainedAt_ = nowMicros;
    }
    if (state_ != State::HandOver) return false;
    ++records_;
    const int64_t ahead = int64_t(records_) * RecordMicros - int64_t(nowMicros - start_);
    if (ahead > ahead_) {
        ahead_ = ahead;
        gainedAt_ = nowMicros;
    }
    if (nowMicros - gainedAt_ >= LiveAfterMicros) {
        state_ = State::Live;
        return false;
    }
    return true;
}
