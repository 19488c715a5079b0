// A wave-out device: buffers written to it are played in order, and each comes back to the owner's
// thread queue as kWaveOutDone once its audio has left the device. A sound card that paces itself
// tells when: its delay. A sound system that never blocks (a file) is paced by the host clock: a
// buffer comes back no sooner than its playing time after playback began, and not before the
// sound system reports it played. Pause holds back the audio the sound system does not have yet
// (and stops the host clock's count), Restart resumes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/wave_device.h"

namespace platform {

class WaveOut final : public WaveDevice {
public:
    ~WaveOut() override;
    MmResult Write(WaveHeader& header) { return Enqueue(header); }
    MmResult Pause();
    MmResult Restart();

private:
    friend MmResult OpenWaveOut(std::unique_ptr<WaveOut>&, uint32_t, const WaveFormat&, ThreadMessageQueue&,
                                std::string*);
    friend class WaveDevice;
    using WaveDevice::WaveDevice;
    void OnReset() override;
    void OnEndOfStream() override;
    void Run(std::unique_lock<std::mutex>& lock) override;
    // Frames the listener has heard by `now`, counted on the monotonic clock.
    uint64_t PlayedFrames(Clock::time_point now) const;
    bool FrontHasLeftDevice(Clock::time_point now);
    bool FrontPlayedByPort();
    void Submit(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    void ReturnFrontBuffer();

    size_t submitted_ = 0;       // buffers at the head of queue_ already written to the port
    std::deque<uint64_t> ends_;  // for each of them, written_ at its last frame
    uint64_t written_ = 0;       // frames written to the port since the open
    uint64_t playedBase_ = 0;    // host-clock pace: frames played up to anchor_
    Clock::time_point anchor_;
    bool paused_ = false;
    bool ownerGap_ = true;  // the device ran out of buffers: running dry then was the owner's pause
    std::vector<uint8_t> block_;  // the audio being written, copied out of the owner's buffer
    // The last buffer queued before the owner's EndOfStream, until the port has been told that the
    // audio ends with it.
    const WaveHeader* streamEnd_ = nullptr;
};

MmResult OpenWaveOut(std::unique_ptr<WaveOut>& device, uint32_t deviceNumber, const WaveFormat& format,
                     ThreadMessageQueue& notify, std::string* error = nullptr);

}  // namespace platform
