/*
 * Runs the buffer queue shared by wave-in and wave-out. Owner threads queue, reset and close under
 * mutex_, while the derived Run loop on the worker moves blocks through the port with the lock
 * released. A finished buffer leaves through ReturnFront, which posts it to the owner's thread
 * queue or parks it for the handler that only the worker calls. TransferBlock also keeps the
 * overrun and underrun log, folding storms into counts, and may move a port that claimed to pace
 * itself onto the host clock.
 */
#include "platform/audio/wave_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/abrupt_end.h"
#include "platform/worker_priority.h"

namespace platform {
namespace {
// Overruns and underruns within this time of a logged one are counted, and the count is logged
// with the next line or at the close.
constexpr auto kXrunQuiet = std::chrono::seconds(10);
}  // namespace

// Both pace answers are read once here; afterwards only JudgePace clears portPaces_.
WaveDevice::WaveDevice(std::unique_ptr<PcmPort> port, const WaveFormat& format, ThreadMessageQueue& notify,
                       uint32_t doneMessage)
    : port_(std::move(port)),
      portPaces_(port_->PacesItself()),
      paceGuessed_(port_->PaceIsGuessed()),
      format_(format),
      notify_(notify),
      doneMessage_(doneMessage) {}

void WaveDevice::StartWorker() {
    worker_ = std::thread([this] {
        const AbruptEndStack endStack;
        const SoundWorkerScope priority;
        std::unique_lock lock(mutex_);
        Run(lock);
        // What the close handed back still reaches the owner.
        DeliverHandedBack(lock);
    });
}

void WaveDevice::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A second Shutdown, or one after Close, hands nothing back again, but stopping_ is still
        // set so the worker ends.
        if (!closed_) {
            while (!queue_.empty()) ReturnFront();
            closed_ = true;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    // Interrupt follows the unlock and the flag, so a worker blocked in a port wait finds
    // stopping_ set as soon as it returns.
    port_->Interrupt();
    if (worker_.joinable()) {
        worker_.join();
        // The worker has ended: the count of a storm it was still counting is logged now.
        FlushXrunCount();
    }
}

MmResult WaveDevice::PrepareHeader(WaveHeader& header) {
    std::lock_guard lock(mutex_);
    if (closed_) return kMmInvalHandle;
    if (header.data == nullptr || header.bufferLength == 0) return kMmInvalParam;
    header.flags |= kWaveHeaderPrepared;
    return kMmNoError;
}

MmResult WaveDevice::UnprepareHeader(WaveHeader& header) {
    std::lock_guard lock(mutex_);
    if (closed_) return kMmInvalHandle;
    if ((header.flags & kWaveHeaderInQueue) != 0) return kWaveStillPlaying;
    header.flags &= ~kWaveHeaderPrepared;
    return kMmNoError;
}

MmResult WaveDevice::Enqueue(WaveHeader& header) {
    bool wake = false;
    bool interrupt = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        if ((header.flags & kWaveHeaderPrepared) == 0) return kWaveUnprepared;
        if ((header.flags & kWaveHeaderInQueue) != 0) return kWaveStillPlaying;
        // Done is cleared and InQueue set together, so queuing the same buffer again is refused
        // above until ReturnFront hands it back.
        header.flags = (header.flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        header.bytesRecorded = 0;
        queue_.push_back(&header);
        // The flags are read under the lock and acted on after it: a worker busy with a block is
        // neither woken nor interrupted.
        wake = wakeForBuffer_;
        interrupt = interruptForBuffer_;
        interruptForBuffer_ = false;
    }
    if (wake) wake_.notify_all();
    if (interrupt) port_->Interrupt();
    return kMmNoError;
}

void WaveDevice::HandBackOnWorker(DoneHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void WaveDevice::ReturnFront() {
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
    // With a handler the header is only parked; the worker's DeliverHandedBack calls it later, so
    // no owner code runs under mutex_.
    if (handler_) handedBack_.push_back(header);
    else notify_.Post(doneMessage_, reinterpret_cast<uintptr_t>(this), reinterpret_cast<intptr_t>(header));
}

void WaveDevice::DeliverHandedBack(std::unique_lock<std::mutex>& lock) {
    while (!handedBack_.empty()) {
        WaveHeader* header = handedBack_.front();
        handedBack_.pop_front();
        // Unlocking around the call lets the handler call Enqueue or Reset, which take mutex_
        // themselves.
        lock.unlock();
        handler_(*header);
        lock.lock();
    }
}

MmResult WaveDevice::Reset() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        while (!queue_.empty()) ReturnFront();
        // Raising resets_ voids the transfer in flight through Overtaken, the epoch starts a new
        // stream, and dropPending_ has the worker drop the port's audio.
        ++resets_;
        ++streamEpoch_;
        dropPending_ = true;
        OnReset();
    }
    wake_.notify_all();
    port_->Interrupt();
    return kMmNoError;
}

void WaveDevice::EndOfStream() {
    bool interrupt = false;
    {
        std::lock_guard lock(mutex_);
        // A new epoch makes the next transfer's SameStreamAsLastTransfer false, so an xrun after a
        // gap counts as the owner's pause.
        ++streamEpoch_;
        OnEndOfStream();
        interrupt = interruptForBuffer_;
    }
    // A worker waiting in the port for the head buffer looks at the end of the stream now.
    if (interrupt) port_->Interrupt();
}

MmResult WaveDevice::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        if (!queue_.empty()) return kWaveStillPlaying;
    }
    Shutdown();
    return kMmNoError;
}

WaveDevice::Clock::duration WaveDevice::DurationOf(uint64_t frames) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(frames * 1000000000ull / format_.samplesPerSec));
}

uint64_t WaveDevice::FramesIn(Clock::duration elapsed) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Rounded down: 40 ms at 8000 per second gives 320 frames, and a zero or negative span gives
    // none.
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns) * format_.samplesPerSec / 1000000000ull;
}

bool WaveDevice::TransferBlock(uint8_t* block, uint32_t frames, uint64_t generation, bool afterGap,
                               bool* judgedHostPaced) {
    const bool capture = doneMessage_ == kWaveInData;
    uint32_t done = 0;
    bool xrun = false;
    // A port may move fewer frames than asked, so the loop repeats until the block is full or a
    // reset or close voids it.
    while (done < frames && !Overtaken(generation)) {
        uint8_t* at = block + size_t{done} * format_.blockAlign;
        const PcmTransfer t = capture ? port_->Read(at, frames - done, kPortWaitMs)
                                    : port_->Write(at, frames - done, kPortWaitMs);
        if (t.frames < 0) {
            // faulted_ stays set through a run of failed blocks, so only the first is logged; a
            // good transfer clears it.
            if (!faulted_)
                WaveLog(std::string(capture ? "capture" : "playback") + " fault: " +
                        std::strerror(static_cast<int>(-t.frames)));
            faulted_ = true;
            return false;
        }
        faulted_ = false;
        done += static_cast<uint32_t>(t.frames);
        xrun = xrun || t.xrun;
    }
    // An xrun the port noted outside a transfer is counted with this block and consumed.
    xrun = xrun || std::exchange(xrunOutside_, false);
    // Running over or dry after a time without buffers is the owner's pause, not a fault, but only
    // when the owner's stream ended meanwhile: within it the audio was late.
    const bool ownerPause = afterGap && !SameStreamAsLastTransfer();
    transferred_ = true;
    lastEpoch_ = streamEpoch_;
    if (xrun && !ownerPause) CountXrun();
    else if (xrunsUnlogged_ > 0 && Clock::now() - xrunLogged_ >= kXrunQuiet) FlushXrunCount();
    JudgePace(done, generation, judgedHostPaced);
    return true;
}

void WaveDevice::JudgePace(uint32_t frames, uint64_t generation, bool* judgedHostPaced) {
    if (!portPaces_ || !paceGuessed_) return;
    // A reset drops what the port held.
    if (generation != paceGeneration_) paceWatch_.Restart();
    paceGeneration_ = generation;
    // Once Moved answers true the port moved more audio than a card could have in that time, and
    // portPaces_ is cleared for good.
    if (!paceWatch_.Moved(DurationOf(frames), Clock::now().time_since_epoch())) return;
    portPaces_ = false;
    if (judgedHostPaced != nullptr) *judgedHostPaced = true;
    WaveLog(doneMessage_ == kWaveInData
                ? "capture: the sound system gives audio faster than it records, paced by the host clock"
                : "playback: the sound system takes audio faster than it plays, paced by the host clock");
}

void WaveDevice::CountXrun() {
    ++xruns_;
    const Clock::time_point now = Clock::now();
    // Within ten seconds of the last logged line the xrun is only counted: xruns at 0 s, 3 s and 7
    // s log one line, then "repeated 2 times" at the next xrun after the quiet time, a quiet
    // transfer after it, or the close.
    if (xrunEverLogged_ && now - xrunLogged_ < kXrunQuiet) {
        ++xrunsUnlogged_;
        return;
    }
    FlushXrunCount();
    WaveLog(doneMessage_ == kWaveInData ? "capture overrun: audio lost, capture restarted"
                                        : "playback underrun: audio missing, playback restarted");
    xrunEverLogged_ = true;
    xrunLogged_ = now;
}

void WaveDevice::FlushXrunCount() {
    if (xrunsUnlogged_ == 0) return;
    WaveLog(std::string(doneMessage_ == kWaveInData ? "capture overrun: audio lost, capture restarted"
                                                    : "playback underrun: audio missing, playback restarted") +
            " ... repeated " + std::to_string(xrunsUnlogged_) + " times");
    xrunsUnlogged_ = 0;
    xrunLogged_ = Clock::now();
}

}  // namespace platform
