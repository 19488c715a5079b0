// A sound card double that paces itself by its own crystal, on simulated time so that an hour
// runs in seconds. Like a real card it captures and plays at clockFactor times its nominal rate,
// keeps a ring of a few 40 ms periods, runs over or dry when it is not served in time, and makes
// its reader or writer wait (read, write, delay) until its clock gets there.
//
// Simulated time stands still while the device worker is running or the owner has work: the test
// thread hands the device's returned buffers back (DrainOwner) and only then lets the clock jump
// to the moment the worker's wait ends (AdvanceToWorkerWake).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/audio/pcm_port.h"

namespace audio_test {

class SimulatedCard {
public:
    static constexpr uint32_t kRate = 8000;
    static constexpr uint32_t kPeriodFrames = 320;  // one 40 ms block
    static constexpr uint32_t kCaptureBufferFrames = 8 * kPeriodFrames;
    static constexpr uint32_t kPlaybackBufferFrames = 4 * kPeriodFrames;

    explicit SimulatedCard(double clockFactor) : clockFactor_(clockFactor) {}

    // Opens this card's port of either direction (one of each at most).
    platform::PcmOpener Opener();

    // The test thread: waits (a real-time guard, not a measure) until the worker waits in the card.
    bool WaitForWorkerWait(std::chrono::milliseconds guard);
    // Lets simulated time run to the end of the worker's wait.
    void AdvanceToWorkerWake();
    // From now on no wait in the card lasts: the device can be reset and closed.
    void Release();

    int64_t NowNs();
    // Frames the card's clock has gone through since simulated time 0.
    uint64_t CardFramesNow();
    // Playback: frames written and not yet played.
    uint64_t PendingNow();
    int Overruns();
    int Underruns();
    // Every frame written to the card, in order.
    void SetPlayedSink(std::function<void(int16_t sample)> sink) { playedSink_ = std::move(sink); }

private:
    class Capture;
    class Playback;

    uint64_t FramesAt(int64_t ns) const;
    int64_t TimeOfFrame(uint64_t frame) const;  // the first moment the card's clock reaches it
    // The worker's wait in the card: until the card reaches `frame`, waitMs simulated or an
    // interrupt. Called with lock held.
    void WaitForFrame(std::unique_lock<std::mutex>& lock, uint64_t frame, int waitMs);
    void Interrupt();
    // Playback: the card ran dry (an underrun) when it has played everything written.
    void UpdatePlayback();

    const double clockFactor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t nowNs_ = 0;
    bool workerWaits_ = false;
    int64_t wakeNs_ = 0;
    bool interrupted_ = false;
    bool released_ = false;
    int overruns_ = 0;
    int underruns_ = 0;

    // Capture: started by the first read, like a card whose stream starts with it.
    bool captureRunning_ = false;
    uint64_t captureStart_ = 0;  // card frame of the first frame captured
    uint64_t captureRead_ = 0;

    // Playback: started by the first write.
    bool playbackRunning_ = false;
    bool playbackXrun_ = false;  // ran dry; the next write restarts it and reports it
    bool pendingXrun_ = false;   // ran dry, found by Pending: TakeXrun reports it, the write does not
    uint64_t playbackStart_ = 0;
    uint64_t playbackWritten_ = 0;
    std::function<void(int16_t)> playedSink_;
};

}  // namespace audio_test
