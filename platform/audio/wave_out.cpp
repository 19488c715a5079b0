#include "platform/audio/wave_out.h"

#include <algorithm>

namespace platform {
namespace {
// A sound system that still claims to hold audio this long after its playing time has passed is
// not believed: the buffer goes back, so a stuck plugin cannot hold the owner's buffers for ever.
constexpr auto kDeviceGrace = std::chrono::seconds(1);
constexpr auto kDevicePoll = std::chrono::milliseconds(5);
// A buffer written this soon after the host-clock pace ran out of audio continues the audio: the
// worker submits it when the last one falls due, a little after the owner queued it.
constexpr auto kLateSubmit = std::chrono::milliseconds(20);
}  // namespace

MmResult OpenWaveOut(std::unique_ptr<WaveOut>& device, uint32_t deviceNumber, const WaveFormat& format,
                     ThreadMessageQueue& notify, std::string* error) {
    return WaveOut::Open(device, PcmDirection::Playback, deviceNumber, format, notify, kWaveOutDone, error);
}

WaveOut::~WaveOut() { Shutdown(); }

MmResult WaveOut::Pause() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        if (!paused_) {
            playedBase_ = PlayedFrames(Clock::now());
            paused_ = true;
        }
    }
    wake_.notify_all();
    return kMmNoError;
}

MmResult WaveOut::Restart() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        if (paused_) {
            paused_ = false;
            anchor_ = Clock::now();
        }
    }
    wake_.notify_all();
    if (portPaces_) port_->Interrupt();
    return kMmNoError;
}

void WaveOut::OnReset() {
    submitted_ = 0;
    ends_.clear();
    playedBase_ = written_;
    anchor_ = {};
    paused_ = false;
    ownerGap_ = true;
    streamEnd_ = nullptr;
}

void WaveOut::OnEndOfStream() { streamEnd_ = queue_.empty() ? nullptr : queue_.back(); }

uint64_t WaveOut::PlayedFrames(Clock::time_point now) const {
    if (paused_) return playedBase_;
    return std::min(written_, playedBase_ + FramesIn(now - anchor_));
}

// The head buffer's playing time has passed; the sound system must agree that it has played it.
bool WaveOut::FrontHasLeftDevice(Clock::time_point now) {
    const long pending = port_->Pending();
    if (pending < 0 || written_ - std::min<uint64_t>(written_, static_cast<uint64_t>(pending)) >= ends_.front())
        return true;
    return !paused_ && now >= anchor_ + DurationOf(ends_.front() - playedBase_) + kDeviceGrace;
}

// A card that paces itself has played the head buffer once its delay no longer covers it. A card
// found run dry has played everything written; while buffers still wait for it, that is an
// underrun, and without any it is one when the owner's stream goes on with the next buffer (a
// late block), else the end of the owner's audio.
bool WaveOut::FrontPlayedByPort() {
    const uint64_t pending = static_cast<uint64_t>(std::max(0L, port_->Pending()));
    if (port_->TakeXrun()) {
        if (submitted_ < queue_.size()) CountXrun();
        else NoteXrunOutsideTransfer();
    }
    return written_ - std::min(written_, pending) >= ends_.front();
}

// Writes the next buffer to the port. Its audio is copied first: a reset may hand the buffer back
// to its owner while the write is under way.
void WaveOut::Submit(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
    const uint64_t generation = resets_;
    const WaveHeader& header = *queue_[submitted_];
    const uint32_t frames = FramesOf(header);
    bool afterGap = ownerGap_;
    ownerGap_ = false;
    if (!portPaces_) {
        // The host-clock pace had run dry: the playing time of this buffer starts now.
        afterGap = PlayedFrames(now) >= written_ &&
                   now > anchor_ + DurationOf(written_ - playedBase_) + kLateSubmit;
        if (afterGap) {
            playedBase_ = written_;
            anchor_ = now;
        }
    }
    block_.assign(header.data, header.data + size_t{frames} * format_.blockAlign);
    lock.unlock();
    // Running dry between receptions is normal; only a gap in the middle of playing is logged.
    bool judgedHostPaced = false;
    const bool failed = !TransferBlock(block_.data(), frames, generation, afterGap, &judgedHostPaced);
    lock.lock();
    if (failed) wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return Overtaken(generation); });
    if (Overtaken(generation)) return;
    // A buffer the sound system refused still takes its playing time, so it comes back in turn.
    written_ += frames;
    ends_.push_back(written_);
    ++submitted_;
    // The port was no card: the buffers it holds play from now on the host clock, the oldest first.
    if (judgedHostPaced) {
        playedBase_ = ends_.front() - FramesOf(*queue_.front());
        anchor_ = Clock::now();
    }
}

void WaveOut::ReturnFrontBuffer() {
    if (queue_.front() == streamEnd_) streamEnd_ = nullptr;
    ReturnFront();
    --submitted_;
    ends_.pop_front();
}

void WaveOut::Run(std::unique_lock<std::mutex>& lock) {
    while (!stopping_) {
        DeliverHandedBack(lock);
        if (stopping_) break;
        if (dropPending_) {
            dropPending_ = false;
            lock.unlock();
            port_->Drop();
            lock.lock();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (portPaces_ && submitted_ > 0 && FrontPlayedByPort()) {
            ReturnFrontBuffer();
            continue;
        }
        if (!portPaces_ && submitted_ > 0 && PlayedFrames(now) >= ends_.front()) {
            if (FrontHasLeftDevice(now)) ReturnFrontBuffer();
            else wake_.wait_for(lock, kDevicePoll);
            continue;
        }
        if (!paused_ && submitted_ < queue_.size()) {
            Submit(lock, now);
            continue;
        }
        if (streamEnd_ != nullptr && submitted_ == queue_.size() && queue_.back() == streamEnd_) {
            // The owner's audio ends with the last buffer written.
            streamEnd_ = nullptr;
            lock.unlock();
            port_->EndOfStream();
            lock.lock();
            continue;
        }
        if (portPaces_ && submitted_ > 0) {
            // The card plays on while the worker waits for the head buffer; a buffer queued
            // meanwhile must reach the card before it runs dry, so it ends the wait.
            const auto after = static_cast<long>(written_ - ends_.front());
            interruptForBuffer_ = !paused_;
            lock.unlock();
            port_->WaitPending(after, kPortWaitMs);
            lock.lock();
            interruptForBuffer_ = false;
        } else if (submitted_ > 0 && !paused_) {
            // A buffer queued meanwhile waits for this wake: it is written in time to continue.
            wake_.wait_until(lock, anchor_ + DurationOf(ends_.front() - playedBase_));
        } else {
            // Nothing left to play and nothing queued: the owner leaves a gap.
            if (submitted_ == 0 && queue_.empty()) ownerGap_ = true;
            wakeForBuffer_ = true;
            wake_.wait(lock, [&] {
                return stopping_ || dropPending_ || HasHandedBack() || (!paused_ && submitted_ < queue_.size()) ||
                       (submitted_ > 0 && !paused_);
            });
            wakeForBuffer_ = false;
        }
    }
}

}  // namespace platform
