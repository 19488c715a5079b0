// The one owner of a reception: it alone decides when the radio is keyed and released, from what
// the playout queues, what the output device reports it has played, the end of the peer's
// transmission, the link, the time and the operators' PTT requests. Plain decisions on the time the
// caller gives (seconds on any monotonic clock), no lock, no thread, no device: the station holds
// one under its own lock (reception_events.h) and carries out what it decides.
#pragma once

#include <cstdint>

class ReceptionOwner {
public:
    enum class Phase : uint8_t {
        Idle,      // no reception
        Keying,    // blocks wait with the device, held paused until the radio is keyed
        Playout,   // the device plays them with the radio keyed; it may run dry in a pause
        Draining,  // the peer's transmission has ended (or the link is lost): what is queued plays out
    };

    struct Times {
        double block = 0.04;           // one block of audio
        // No audio for longer than this after the last block (the jitter queue's depth and one
        // block), the queue empty: the transmission is over. A shorter pause is held through.
        double jitterAllowance = 0.2;
        double voiceWait = 1.728;      // a peer's key waits this long for its voice
        double deviceSilent = 3.456;   // blocks unheard and no report for this long: the device is lost
        double maxKeying = 51.84;      // keyed this long in one go: a break, as a stuck PTT gets
        double keyingBreak = 0.1728;   // the length of that break
    };

    ReceptionOwner() = default;
    explicit ReceptionOwner(const Times& times) : times_(times) {}
    void SetTimes(const Times& times) { times_ = times; }

    // The playout is about to hand blocks to a device that holds none. True: the device may play
    // them now. False: it holds them paused until KeyWritten(true) says it may run. keysRadio
    // false: the key drives nothing the audio could miss (VOX keying), the device never waits.
    bool PlayoutStarts(double now, bool keysRadio);
    // A block (live, stored or a silence) was queued.
    void BlockQueued(double now);
    // The device returned a played buffer; unheard: blocks still queued or with the device.
    void BufferPlayed(double now, uint32_t unheard);
    // The peer's transmission ended (R_FINISH over TCP or UDP).
    void Finish(double now, uint32_t unheard);
    // The link to the peer is lost: its requests end, what is queued plays out, then the release.
    void LinkLost(double now, uint32_t unheard);
    // The status tick: the time-outs. deviceIdle: no buffer is with the device.
    void Tick(double now, uint32_t unheard, bool deviceIdle);
    // The THIS panel, a playback or the call signal (on), and its release.
    void ThisPtt(double now, bool on);
    // The far operator's REMOTE PTT (command 12, a hand-over's key) and its release (command 13).
    void RemotePtt(double now, bool on);
    // The work stops: every request and the reception end.
    void Stop();
    // The port has been written: on says how. True when a device held for the key may now run.
    bool KeyWritten(double now, bool on);

    // The radio should be keyed now.
    bool WantsKey(double now) const;
    bool Keyed() const { return keyed_; }
    Phase State() const { return phase_ == Phase::Playout && draining_ ? Phase::Draining : phase_; }
    // A reception has ended since the last call (its state is to be cleared); cleared by the call.
    bool TakeReceptionEnded();
    // The device is to be paused for a keying break (the playout goes on after it, keyed).
    bool TakeDevicePause();
    // Blocks wait that no start rule will hand to the idle device (the last of a transmission,
    // fewer than the start needs): they are to be started now.
    bool TakePlayoutPush();
    // The device has played everything and the reception ends only once no block has come for the
    // quiet time (no R_FINISH): the seconds until then, or a negative value when it waits for
    // nothing of the kind.
    double QuietEndsIn(double now, uint32_t unheard) const {
        if (!ReceptionActive() || draining_ || unheard > 0) return -1;
        return lastArrival_ + times_.block + times_.jitterAllowance - now;
    }

private:
    bool ReceptionActive() const { return phase_ != Phase::Idle; }
    bool InBreak(double now) const { return now < breakUntil_; }
    // The last block arrived and its own 40 ms passed, then the jitter allowance without another.
    bool Quiet(double now) const { return now - lastArrival_ > times_.block + times_.jitterAllowance; }
    void EndReception();

    Times times_;
    Phase phase_ = Phase::Idle;   // Idle, Keying or Playing; draining_ marks the end noted
    bool draining_ = false;
    bool keyed_ = false;
    bool thisPtt_ = false;
    bool remotePtt_ = false;    // the peer keyed the radio and its voice has not played yet
    bool linkLost_ = false;     // the drain is the last: nothing is keyed for what follows
    bool receptionEnded_ = false;
    bool devicePause_ = false;
    bool playoutPush_ = false;
    double remoteSince_ = 0;
    double lastArrival_ = 0;
    double lastReport_ = 0;
    double keyedSince_ = 0;
    double breakUntil_ = -1;
};
