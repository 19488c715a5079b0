#include "station/audio/reception_events.h"

#include <atomic>
#include <mutex>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/locks.h"
#include "station/audio/playout.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/buffers.h"
#include "station/audio/reception.h"
#include "station/audio/reception_owner.h"
#include "station/settings.h"

namespace {

// Guards the owner. Taken inside OutLock (the playout's events) and by itself; nothing is taken
// or waited for while it is held.
platform::CriticalSection OwnerLock;
ReceptionOwner Owner;

std::mutex ActionMutex;
RadioKeyAction KeyAction;
std::atomic<bool> ApplyPosted{false};

constexpr double SecondsPerDay = 86400.0;

double SecondsNow() { return platform::MonotonicNow() * SecondsPerDay; }

// The design's times as they are set now.
ReceptionOwner::Times CurrentTimes() {
    ReceptionOwner::Times t;
    t.jitterAllowance = (JitterBuffers + 1) * t.block;
    t.voiceWait = RxGapTime * SecondsPerDay;
    t.deviceSilent = 2 * RxGapTime * SecondsPerDay;
    t.maxKeying = PttOffTime * SecondsPerDay;
    return t;
}

RadioKeyAction CurrentKeyAction() {
    std::lock_guard<std::mutex> guard(ActionMutex);
    return KeyAction;
}

// A replay plays on the speaker alone: it never keys the radio.
bool Replaying() { return RecBufferInst != nullptr && RecBufferInst->Locked; }

bool KeysARadio() { return TXMode == 2 || TXMode == 3; }

// Brings the port to what the owner wants, on the GUI thread: a key is written first and then
// counts, a release counts first and then is written; a device held for the key runs only after
// the key is out. The owner's lock is
// left around the write, which may wait; a change decided meanwhile is caught by the next round.
// force: the release is written also when the radio counts as released (the stop of the work).
void ApplyOnGui(bool force = false) {
    ApplyPosted = false;
    const RadioKeyAction key = CurrentKeyAction();
    for (int round = 0; round < 4; ++round) {
        bool want = false;
        bool same = false;
        bool ended = false;
        bool pause = false;
        {
            platform::CriticalSectionGuard guard(OwnerLock);
            Owner.SetTimes(CurrentTimes());
            want = Owner.WantsKey(SecondsNow());
            same = want == Owner.Keyed() && want == (TXOn != 0) && !(force && round == 0);
            ended = Owner.TakeReceptionEnded() && Owner.State() == ReceptionOwner::Phase::Idle;
            pause = Owner.TakeDevicePause();
            // A release counts before it is written, a key only after: a playout that starts
            // meanwhile waits for the next key instead of playing into a transmitter going off.
            if (!same && !want) Owner.KeyWritten(SecondsNow(), false);
        }
        // Paused before the release is written: no block plays into a transmitter going off.
        if (pause) HoldPlayoutForKey();
        if (ended) {
            ReleaseHeldPlayout();
            ReceptionOver();
        }
        if (same || !key) return;
        key(want);
        bool run = false;
        {
            platform::CriticalSectionGuard guard(OwnerLock);
            run = Owner.KeyWritten(SecondsNow(), want);
        }
        if (run) StartKeyedPlayout();
    }
}

// From a worker or from inside OutLock: handed to the GUI thread, one hand-over at a time.
void PostApply() {
    if (!ApplyPosted.exchange(true)) platform::RunOnGui([] { ApplyOnGui(); });
}

// The radio's requests and the tick come on the GUI thread and are carried out before they return.
void ApplyHere(bool force = false) {
    if (platform::IsGuiThread()) ApplyOnGui(force);
    else PostApply();
}

}  // namespace

void SetRadioKeyAction(RadioKeyAction action) {
    std::lock_guard<std::mutex> guard(ActionMutex);
    KeyAction = std::move(action);
}

bool OwnerPlayoutStarts() {
    if (Replaying()) return true;
    // Without a key action the owner still follows the reception (its end clears its state), and
    // the device waits for nothing.
    const bool keys = KeysARadio() && CurrentKeyAction() != nullptr;
    bool play = false;
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        play = Owner.PlayoutStarts(SecondsNow(), keys);
    }
    PostApply();
    return play;
}

void OwnerBlockQueued() {
    platform::CriticalSectionGuard guard(OwnerLock);
    Owner.BlockQueued(SecondsNow());
}

void OwnerBufferPlayed(uint32_t unheard) {
    bool change = false;
    double quietIn = -1;
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        const ReceptionOwner::Phase before = Owner.State();
        const double now = SecondsNow();
        Owner.BufferPlayed(now, unheard);
        change = Owner.State() != before;
        quietIn = Owner.QuietEndsIn(now, unheard);
    }
    if (change) PostApply();
    // The last block has played and only the quiet time is left: the release comes when it is
    // over, not at the status tick after it.
    if (quietIn > 0) platform::RunOnGuiAfter(static_cast<uint32_t>(quietIn * 1000) + 1, [] { OwnerTick(); });
}

void OwnerFinish() {
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.Finish(SecondsNow(), OutBlocksUnheard());
    }
    PostApply();
}

void OwnerLinkLost() {
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.LinkLost(SecondsNow(), OutBlocksUnheard());
    }
    ApplyHere();
}

void OwnerTick() {
    bool push = false;
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.SetTimes(CurrentTimes());
        Owner.Tick(SecondsNow(), OutBlocksUnheard(), OutAllocatedBuffers == 0);
        push = Owner.TakePlayoutPush();
    }
    if (push) OutStart();
    ApplyHere();
}

void OwnerThisPtt(bool on) {
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.ThisPtt(SecondsNow(), on);
    }
    ApplyHere();
}

void OwnerRemotePtt(bool on) {
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.RemotePtt(SecondsNow(), on);
    }
    ApplyHere();
}

void OwnerStop() {
    {
        platform::CriticalSectionGuard guard(OwnerLock);
        Owner.Stop();
    }
    ReleaseHeldPlayout();
    ApplyHere(true);
}
