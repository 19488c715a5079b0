#include "platform/audio/wave_in.h"

#include <algorithm>
#include <vector>

namespace platform {

MmResult OpenWaveIn(std::unique_ptr<WaveIn>& device, uint32_t deviceNumber, const WaveFormat& format,
                    ThreadMessageQueue& notify, std::string* error) {
    return WaveIn::Open(device, PcmDirection::Capture, deviceNumber, format, notify, kWaveInData, error);
}

WaveIn::~WaveIn() { Shutdown(); }

MmResult WaveIn::Start() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kMmInvalHandle;
        if (!started_) {
            started_ = true;
            idle_ = true;
        }
    }
    wake_.notify_all();
    return kMmNoError;
}

void WaveIn::Run(std::unique_lock<std::mutex>& lock) {
    const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0x00;
    std::vector<uint8_t> block;
    for (;;) {
        DeliverHandedBack(lock);
        wakeForBuffer_ = true;
        wake_.wait(lock, [&] {
            return stopping_ || dropPending_ || HasHandedBack() || (started_ && !queue_.empty());
        });
        wakeForBuffer_ = false;
        if (stopping_) return;
        if (HasHandedBack()) continue;
        if (dropPending_) {
            dropPending_ = false;
            idle_ = true;
            lock.unlock();
            port_->Drop();
            lock.lock();
            continue;
        }
        const uint64_t generation = resets_;
        WaveHeader* header = queue_.front();
        const uint32_t frames = FramesOf(*header);
        // After a time without buffers the sound system's backlog is not ours to catch up on.
        const bool afterGap = idle_;
        if (!portPaces_) {
            if (idle_) due_ = Clock::now();
            due_ += DurationOf(frames);
        }
        idle_ = false;
        lock.unlock();

        // Cleared first: a sound system short of data leaves the frames it did not fill untouched.
        block.assign(size_t{frames} * format_.blockAlign, silence);
        bool judgedHostPaced = false;
        const bool failed = !TransferBlock(block.data(), frames, generation, afterGap, &judgedHostPaced);
        lock.lock();
        // The port was no card: from this block on the host clock paces it.
        if (judgedHostPaced) due_ = Clock::now() + DurationOf(frames);
        if (failed) {
            // A broken device keeps the buffers; the owner's reset takes them back.
            idle_ = true;
            wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return Overtaken(generation); });
            continue;
        }
        // A card's read returns when the card has spoken the block; a file's at once.
        if (!portPaces_) wake_.wait_until(lock, due_, [&] { return Overtaken(generation); });
        if (Overtaken(generation) || queue_.empty() || queue_.front() != header) continue;
        std::copy(block.begin(), block.end(), header->data);
        header->bytesRecorded = static_cast<uint32_t>(block.size());
        ReturnFront();
        if (queue_.empty()) idle_ = true;
    }
}

}  // namespace platform
