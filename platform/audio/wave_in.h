// A wave-in device: buffers added to it are filled with captured audio, one after another, and
// each comes back to the owner's thread queue as kWaveInData with its header (bytesRecorded set).
// Blocks are delivered as the sound card captures them, at the card's own rate. A sound system
// that never blocks (a file) is paced by the host clock instead: a 40 ms buffer comes back 40 ms
// after the one before it at the earliest.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/wave_device.h"

namespace platform {

class WaveIn final : public WaveDevice {
public:
    ~WaveIn() override;
    MmResult AddBuffer(WaveHeader& header) { return Enqueue(header); }
    // Capture begins; a reset stops it again.
    MmResult Start();

private:
    friend MmResult OpenWaveIn(std::unique_ptr<WaveIn>&, uint32_t, const WaveFormat&, ThreadMessageQueue&,
                               std::string*);
    friend class WaveDevice;
    using WaveDevice::WaveDevice;
    void OnReset() override { started_ = false; }
    void Run(std::unique_lock<std::mutex>& lock) override;

    bool started_ = false;
    bool idle_ = true;   // no buffer was waiting: the pace starts again from now
    Clock::time_point due_;  // host-clock pace: the earliest delivery of the block being read
};

// Opens input device `device` (0 = the system's default) for 16-bit or 8-bit PCM; its buffers come
// back through `notify`. A failure returns its code, logs and (when asked) gives its text.
MmResult OpenWaveIn(std::unique_ptr<WaveIn>& device, uint32_t deviceNumber, const WaveFormat& format,
                    ThreadMessageQueue& notify, std::string* error = nullptr);

}  // namespace platform
