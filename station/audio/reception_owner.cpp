#include "station/audio/reception_owner.h"

bool ReceptionOwner::PlayoutStarts(double now, bool keysRadio) {
    lastReport_ = now;
    if (phase_ == Phase::Keying) return false;
    // A block that reaches a device with nothing to play is heard only keyed: the first of a
    // reception, and the first after the device ran dry in a pause.
    if ((keyed_ || !keysRadio) && !InBreak(now)) {
        phase_ = Phase::Playout;
        remotePtt_ = false;  // the peer's voice plays: the reception holds the radio from now on
        return true;
    }
    phase_ = Phase::Keying;
    return false;
}

void ReceptionOwner::BlockQueued(double now) {
    lastArrival_ = now;
    // A new transmission while the last drains goes on under the same keying.
    if (draining_ && !linkLost_) draining_ = false;
}

void ReceptionOwner::BufferPlayed(double now, uint32_t unheard) {
    lastReport_ = now;
    if (!ReceptionActive() || unheard > 0) return;
    // The device has played the last block: over when the peer said so, or when nothing has come
    // for longer than a pause within a transmission may last (a hand-over played from its backlog).
    if (draining_ || Quiet(now) || phase_ == Phase::Keying) EndReception();
}

void ReceptionOwner::Finish(double, uint32_t unheard) {
    remotePtt_ = false;
    if (!ReceptionActive()) return;
    if (unheard == 0) EndReception();
    else draining_ = true;
}

void ReceptionOwner::LinkLost(double, uint32_t unheard) {
    remotePtt_ = false;
    if (!ReceptionActive()) return;
    if (unheard == 0) {
        EndReception();
        return;
    }
    draining_ = true;
    linkLost_ = true;
}

void ReceptionOwner::Tick(double now, uint32_t unheard, bool deviceIdle) {
    if (remotePtt_ && now - remoteSince_ > times_.voiceWait) remotePtt_ = false;
    if (ReceptionActive()) {
        const bool quiet = Quiet(now);
        if (unheard == 0 && (draining_ || quiet || phase_ == Phase::Keying)) {
            EndReception();
        } else if (unheard > 0 && now - lastReport_ > times_.deviceSilent && now - lastArrival_ > times_.deviceSilent) {
            // Blocks wait and the device has reported nothing for long: it plays no more.
            EndReception();
        } else if (unheard > 0 && deviceIdle && phase_ == Phase::Playout && (quiet || draining_)) {
            playoutPush_ = true;
        }
    }
    // Keyed too long in one go: a short release. The requests of the panels end with it, as a
    // stuck PTT's would; a reception goes on after the break, its device held paused meanwhile, so
    // that nothing plays unkeyed.
    if (keyed_ && !InBreak(now) && now - keyedSince_ > times_.maxKeying) {
        breakUntil_ = now + times_.keyingBreak;
        thisPtt_ = false;
        remotePtt_ = false;
        if (ReceptionActive()) {
            phase_ = Phase::Keying;
            devicePause_ = true;
        }
    }
}

void ReceptionOwner::ThisPtt(double, bool on) { thisPtt_ = on; }

void ReceptionOwner::RemotePtt(double now, bool on) {
    remotePtt_ = on;
    if (on) remoteSince_ = now;
}

void ReceptionOwner::Stop() {
    phase_ = Phase::Idle;
    draining_ = linkLost_ = false;
    thisPtt_ = remotePtt_ = false;
    devicePause_ = playoutPush_ = false;
    breakUntil_ = -1;
}

bool ReceptionOwner::KeyWritten(double now, bool on) {
    if (on && !keyed_) keyedSince_ = now;
    keyed_ = on;
    if (!on || phase_ != Phase::Keying) return false;
    phase_ = Phase::Playout;
    remotePtt_ = false;
    return true;
}

bool ReceptionOwner::WantsKey(double now) const {
    if (InBreak(now)) return false;
    return thisPtt_ || (remotePtt_ && now - remoteSince_ <= times_.voiceWait) || ReceptionActive();
}

bool ReceptionOwner::TakeReceptionEnded() {
    const bool ended = receptionEnded_;
    receptionEnded_ = false;
    return ended;
}

bool ReceptionOwner::TakeDevicePause() {
    const bool pause = devicePause_;
    devicePause_ = false;
    return pause;
}

bool ReceptionOwner::TakePlayoutPush() {
    const bool push = playoutPush_;
    playoutPush_ = false;
    return push;
}

void ReceptionOwner::EndReception() {
    phase_ = Phase::Idle;
    draining_ = false;
    linkLost_ = false;
    receptionEnded_ = true;
}
