/*
 * Simulates a sound card on a clock that only moves when told to. Capture and playback ports share
 * one card's mutex, simulated time and counters, and turn nanoseconds into card frames through the
 * clock factor. A worker blocked in a read, write or pending wait records when it wants to wake.
 * WaitForWorkerWait returns once a worker is in such a wait, and AdvanceToWorkerWake then jumps
 * time to that wake. Overruns and underruns come from comparing the frames the clock made with
 * those read or written.
 */
#include "tests/platform/audio/simulated_card.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace audio_test {

// Capture: the card's clock fills its ring; frame n of the card holds the sample n & 0x7FFF.
class SimulatedCard::Capture : public platform::PcmPort {
public:
    explicit Capture(SimulatedCard& card) : card_(card) {}

    // The first read after a Drop starts the stream at the card's current frame. It waits if
    // nothing is there, or if a whole period is asked for and less is there. The wait is for the
    // frame that completes min(frames, period), but waitMs, an interrupt or a release can end it
    // earlier.
    platform::PcmTransfer Read(uint8_t* data, uint32_t frames, int waitMs) override {
        std::unique_lock lock(card_.mutex_);
        if (!card_.captureRunning_) {
            card_.captureRunning_ = true;
            card_.captureStart_ = card_.FramesAt(card_.nowNs_);
            card_.captureRead_ = 0;
        }
        if (Available() == 0 || (frames >= kPeriodFrames && Available() < kPeriodFrames))
            card_.WaitForFrame(lock, card_.captureStart_ + card_.captureRead_ + std::min(frames, kPeriodFrames),
                               waitMs);
        // This is checked after the wait because the wait may move time past the ring. If more
        // than kCaptureBufferFrames are unread, one overrun is counted and the read returns no
        // frames with the xrun flag.
        if (Available() > kCaptureBufferFrames) {
            // The ring was overwritten: the stream restarts from now, its backlog lost.
            ++card_.overruns_;
            card_.captureStart_ = card_.FramesAt(card_.nowNs_);
            card_.captureRead_ = 0;
            return {0, true};
        }
        const uint64_t n = std::min<uint64_t>(Available(), frames);
        for (uint64_t i = 0; i < n; ++i) {
            // Each sample is the card's absolute frame number kept to 15 bits, so it stays
            // non-negative and a lost stretch shows as a jump in the values.
            const auto sample = static_cast<int16_t>((card_.captureStart_ + card_.captureRead_ + i) & 0x7FFF);
            std::memcpy(data + i * 2, &sample, 2);
        }
        card_.captureRead_ += n;
        return {static_cast<long>(n), false};
    }
    platform::PcmTransfer Write(const uint8_t*, uint32_t, int) override { return {-22, false}; }
    long Pending() override { return 0; }
    void Drop() override {
        std::lock_guard lock(card_.mutex_);
        card_.captureRunning_ = false;
    }
    bool PacesItself() const override { return true; }
    void Interrupt() override { card_.Interrupt(); }

private:
    uint64_t Available() const {
        return card_.FramesAt(card_.nowNs_) - card_.captureStart_ - card_.captureRead_;
    }
    SimulatedCard& card_;
};

// Playback: the card's clock empties its ring; it starts with the first write.
class SimulatedCard::Playback : public platform::PcmPort {
public:
    explicit Playback(SimulatedCard& card) : card_(card) {}

    platform::PcmTransfer Read(uint8_t*, uint32_t, int) override { return {-22, false}; }
    // An underrun that UpdatePlayback found is reported once, in this write's result, and then
    // cleared. After an underrun or a Drop, the stream restarts at the current frame with nothing
    // written.
    platform::PcmTransfer Write(const uint8_t* data, uint32_t frames, int waitMs) override {
        std::unique_lock lock(card_.mutex_);
        card_.UpdatePlayback();
        const bool xrun = card_.playbackXrun_;
        card_.playbackXrun_ = false;
        if (!card_.playbackRunning_) {
            card_.playbackRunning_ = true;
            card_.playbackStart_ = card_.FramesAt(card_.nowNs_);
            card_.playbackWritten_ = 0;
        }
        if (Room() == 0) {
            // With a full ring, it waits until min(frames, period) frames have played. For buffer
            // B and W frames written, that is the stream's start frame + W - B + that count.
            card_.WaitForFrame(lock, card_.playbackStart_ + card_.playbackWritten_ - kPlaybackBufferFrames +
                                         std::min(frames, kPeriodFrames),
                               waitMs);
            card_.UpdatePlayback();
            // If the stream stopped during the wait, nothing is taken, and the new underrun stays
            // flagged for a later Write or Pending.
            if (!card_.playbackRunning_) return {0, xrun};
        }
        const uint64_t n = std::min<uint64_t>(Room(), frames);
        for (uint64_t i = 0; i < n; ++i) {
            int16_t sample = 0;
            std::memcpy(&sample, data + i * 2, 2);
            if (card_.playedSink_) card_.playedSink_(sample);
        }
        card_.playbackWritten_ += n;
        return {static_cast<long>(n), xrun};
    }
    // Gives frames written but not yet played. This is 0 when stopped, or when the clock has
    // passed the end of what was written.
    long Pending() override {
        std::lock_guard lock(card_.mutex_);
        card_.UpdatePlayback();
        // As a sound system reports it: found here, and not again by the next write.
        if (card_.playbackXrun_) {
            card_.playbackXrun_ = false;
            card_.pendingXrun_ = true;
        }
        return card_.playbackRunning_ ? static_cast<long>(Played() > card_.playbackWritten_
                                                              ? 0
                                                              : card_.playbackWritten_ - Played())
                                      : 0;
    }
    // Forgets any unreported underrun as well, so the next write starts afresh without an xrun.
    void Drop() override {
        std::lock_guard lock(card_.mutex_);
        card_.playbackRunning_ = false;
        card_.playbackXrun_ = false;
        card_.pendingXrun_ = false;
    }
    bool TakeXrun() override {
        std::lock_guard lock(card_.mutex_);
        return std::exchange(card_.pendingXrun_, false);
    }
    bool PacesItself() const override { return true; }
    // Returns at once when stopped or when no more than `frames` are pending. Otherwise it waits
    // for the frame at which `frames` remain: the start frame + written - frames.
    void WaitPending(long frames, int waitMs) override {
        std::unique_lock lock(card_.mutex_);
        card_.UpdatePlayback();
        if (!card_.playbackRunning_ || static_cast<long>(card_.playbackWritten_ - Played()) <= frames) return;
        card_.WaitForFrame(lock, card_.playbackStart_ + card_.playbackWritten_ - static_cast<uint64_t>(frames),
                           waitMs);
    }
    void Interrupt() override { card_.Interrupt(); }

private:
    uint64_t Played() const { return card_.FramesAt(card_.nowNs_) - card_.playbackStart_; }
    // The min keeps a clock that has passed the written end from going negative. For example,
    // buffer 800, written 1000 and played 300 give a room of 100.
    uint64_t Room() const {
        if (!card_.playbackRunning_) return kPlaybackBufferFrames;
        return kPlaybackBufferFrames - (card_.playbackWritten_ - std::min(Played(), card_.playbackWritten_));
    }
    SimulatedCard& card_;
};

// Every port, whatever its format, is bound to this card and shares its clock, and opening always
// succeeds.
platform::PcmOpener SimulatedCard::Opener() {
    return [this](platform::PcmDirection direction, uint32_t, const platform::WaveFormat&,
                  std::unique_ptr<platform::PcmPort>& port, std::string&) {
        if (direction == platform::PcmDirection::Capture) port = std::make_unique<Capture>(*this);
        else port = std::make_unique<Playback>(*this);
        return platform::kMmNoError;
    };
}

// Rounds down, and uses long double so that large nanosecond counts keep their precision.
uint64_t SimulatedCard::FramesAt(int64_t ns) const {
    return static_cast<uint64_t>(std::floor(static_cast<long double>(ns) * kRate * clockFactor_ / 1e9L));
}

// Finds the earliest nanosecond at which FramesAt reaches `frame`, nudging the ceiling estimate up
// and then down to match FramesAt's rounding. At 8000 frames a second, frame 3 would fall at
// 375000 ns.
int64_t SimulatedCard::TimeOfFrame(uint64_t frame) const {
    auto ns = static_cast<int64_t>(std::ceil(static_cast<long double>(frame) * 1e9L / (kRate * clockFactor_)));
    while (FramesAt(ns) < frame) ++ns;
    while (ns > 0 && FramesAt(ns - 1) >= frame) --ns;
    return ns;
}

// A pending interrupt or a release ends the wait at once, and the interrupt is used up. The wake
// is the frame's time or now + waitMs, whichever is earlier; if the wake is not after now, it
// returns without waiting.
void SimulatedCard::WaitForFrame(std::unique_lock<std::mutex>& lock, uint64_t frame, int waitMs) {
    if (interrupted_ || released_) {
        interrupted_ = false;
        return;
    }
    wakeNs_ = std::min(TimeOfFrame(frame), nowNs_ + int64_t{waitMs} * 1000000);
    if (wakeNs_ <= nowNs_) return;
    workerWaits_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return interrupted_ || released_ || nowNs_ >= wakeNs_; });
    workerWaits_ = false;
    interrupted_ = false;
}

void SimulatedCard::Interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    // The worker counts as running from now on, so the test thread waits for its next wait.
    workerWaits_ = false;
    changed_.notify_all();
}

// Once everything written has played, the stream stops, one underrun is counted, and the flag
// stays set until Write or Pending reports it. The caller must hold the mutex.
void SimulatedCard::UpdatePlayback() {
    if (playbackRunning_ && FramesAt(nowNs_) - playbackStart_ >= playbackWritten_) {
        playbackRunning_ = false;
        playbackXrun_ = true;
        ++underruns_;
    }
}

bool SimulatedCard::WaitForWorkerWait(std::chrono::milliseconds guard) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return workerWaits_; });
}

// This is the only place nowNs_ changes, and it never moves backward.
void SimulatedCard::AdvanceToWorkerWake() {
    std::lock_guard lock(mutex_);
    nowNs_ = std::max(nowNs_, wakeNs_);
    workerWaits_ = false;
    changed_.notify_all();
}

// Nothing here clears released_, so every later wait returns at once.
void SimulatedCard::Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

int64_t SimulatedCard::NowNs() {
    std::lock_guard lock(mutex_);
    return nowNs_;
}

uint64_t SimulatedCard::CardFramesNow() {
    std::lock_guard lock(mutex_);
    return FramesAt(nowNs_);
}

uint64_t SimulatedCard::PendingNow() {
    std::lock_guard lock(mutex_);
    if (!playbackRunning_) return 0;
    const uint64_t played = FramesAt(nowNs_) - playbackStart_;
    return played >= playbackWritten_ ? 0 : playbackWritten_ - played;
}

int SimulatedCard::Overruns() {
    std::lock_guard lock(mutex_);
    return overruns_;
}

int SimulatedCard::Underruns() {
    std::lock_guard lock(mutex_);
    return underruns_;
}

}  // namespace audio_test
