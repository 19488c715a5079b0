// What the wave-in and wave-out devices share: the queue of buffers with the device, prepare and
// unprepare, the reset that hands every queued buffer back at once, the close that refuses while
// buffers are queued, and the worker thread that talks to the sound system. Buffers come back to
// the owner's thread queue as messages, in the order they were queued, or to the owner's handler on
// the worker itself. A port that paces itself sets the pace alone; one that does not is paced by
// the host clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/pace_watch.h"
#include "platform/audio/pcm_port.h"
#include "platform/audio/wave_open.h"
#include "platform/audio/wave_buffer.h"
#include "platform/mm_result.h"
#include "platform/thread_queue.h"
#include "platform/wave_format.h"

namespace platform {

class WaveDevice {
public:
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;
    virtual ~WaveDevice() = default;

    MmResult PrepareHeader(WaveHeader& header);
    // Refused with kWaveStillPlaying while the buffer is with the device.
    MmResult UnprepareHeader(WaveHeader& header);
    // Every queued buffer goes back at once, marked done, in queue order; an input device stops,
    // an output device is no longer paused. Never waits for the sound system, so the owner's own
    // thread may call it.
    MmResult Reset();
    // Refused with kWaveStillPlaying while buffers are queued; afterwards every call gives
    // kMmInvalHandle.
    MmResult Close();

    // From now on every buffer the device hands back goes to `handler` instead of the thread
    // queue, in the same order, called on the device's own worker with no lock of the device held:
    // the owner's step runs in the wake-up that finished the buffer, and no second thread wakes
    // for it. Buffers that a reset or the close hands back are passed on by the worker too, right
    // after. The handler may call every operation of this device but Close; whatever lock it takes
    // must never be held by a thread that closes or destroys the device. Set once, before the
    // first buffer is queued.
    using DoneHandler = std::function<void(WaveHeader& header)>;
    void HandBackOnWorker(DoneHandler handler);

    // The owner's audio ends here (a reception played out, a transmission over): the device
    // running dry or over before the next buffer is the owner's pause. Until then, and after a
    // reset or the open likewise, every overrun or underrun is counted, also one after a time in
    // which the owner gave no buffer (a late block, a stall, a slower far card). A playback device
    // has the sound system play out the last buffer queued so far, whatever it holds back.
    void EndOfStream();

protected:
    using Clock = std::chrono::steady_clock;

    WaveDevice(std::unique_ptr<PcmPort> port, const WaveFormat& format, ThreadMessageQueue& notify,
               uint32_t doneMessage);
    // Opens the port and starts the device's worker; a failure is logged, its text in *error.
    template <typename Device>
    static MmResult Open(std::unique_ptr<Device>& device, PcmDirection direction, uint32_t deviceNumber,
                         const WaveFormat& format, ThreadMessageQueue& notify, uint32_t doneMessage,
                         std::string* error) {
        device.reset();
        std::unique_ptr<PcmPort> port;
        const MmResult result = OpenWavePort(direction, deviceNumber, format, port, error);
        if (result != kMmNoError) return result;
        device.reset(new Device(std::move(port), format, notify, doneMessage));
        device->StartWorker();
        return kMmNoError;
    }
    void StartWorker();
    // Derived destructors call this first: the worker runs their Run.
    void Shutdown();

    // Queues the buffer; wakes the worker only when it waits for one (wakeForBuffer_,
    // interruptForBuffer_), not while it waits for a block to fall due.
    MmResult Enqueue(WaveHeader& header);
    // The caller holds mutex_: the head of the queue goes back to its owner (posted now, or kept
    // for the handler).
    void ReturnFront();
    // The worker, holding `lock`: passes every buffer kept for the handler on, leaving the lock
    // around each call.
    void DeliverHandedBack(std::unique_lock<std::mutex>& lock);
    bool HasHandedBack() const { return !handedBack_.empty(); }
    // A transfer started under reset count `generation` is void once this is true.
    bool Overtaken(uint64_t generation) const { return stopping_ || resets_ != generation; }
    uint32_t FramesOf(const WaveHeader& header) const { return header.bufferLength / format_.blockAlign; }
    Clock::duration DurationOf(uint64_t frames) const;
    uint64_t FramesIn(Clock::duration elapsed) const;
    // Moves a whole block through the port (the worker holds no lock), stopping early when a
    // reset or close overtakes it (the port's waits end with an interrupt then). Logs a fault once
    // per run of faults; counts an overrun or underrun unless it follows a gap the owner left, and
    // logs it (a storm as one count); a gap within the owner's stream is no pause. A port taken
    // for a card that moves audio much faster than its time is paced by the host clock from then
    // on (`judgedHostPaced` set once); a catch-up after a stall is not taken for one (PaceWatch).
    // False when the port failed.
    bool TransferBlock(uint8_t* block, uint32_t frames, uint64_t generation, bool afterGap,
                       bool* judgedHostPaced = nullptr);

    // The worker: one overrun or underrun in the middle of audio, counted and logged.
    void CountXrun();
    // The worker: the port found itself run dry or over outside a transfer while the owner had no
    // buffer waiting (a late block, or the owner's pause): the next transfer counts it as its own,
    // unless the owner's stream ended meanwhile. The port reports such a one only once.
    void NoteXrunOutsideTransfer() { xrunOutside_ = true; }
    // The worker: the stream the last transfer belonged to goes on (no EndOfStream or reset since).
    bool SameStreamAsLastTransfer() const { return transferred_ && lastEpoch_ == streamEpoch_; }

    // Called under mutex_ by Reset, for the state of the derived device.
    virtual void OnReset() = 0;
    // Called under mutex_ by EndOfStream.
    virtual void OnEndOfStream() {}
    // The worker's loop; it holds `lock` except while it talks to the port.
    virtual void Run(std::unique_lock<std::mutex>& lock) = 0;

public:
    // Overruns (capture) or underruns (playback) in the middle of audio since the open.
    uint64_t Xruns() const { return xruns_; }

protected:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WaveHeader*> queue_;  // buffers with the device, oldest first
    const std::unique_ptr<PcmPort> port_;
    // The sound system's clock sets the pace, not the host's; the worker alone clears it.
    std::atomic<bool> portPaces_;
    const bool paceGuessed_;  // portPaces_ is the port's guess: how it moves audio decides
    const WaveFormat format_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> resets_{0};
    bool dropPending_ = false;  // the port still holds audio from before a reset
    bool closed_ = false;
    bool wakeForBuffer_ = false;       // the worker waits on wake_ for a buffer
    bool interruptForBuffer_ = false;  // the worker waits in the port, and a new buffer must end it
    // How long one wait in the port may last; a reset or close interrupts it.
    static constexpr int kPortWaitMs = 200;

private:
    ThreadMessageQueue& notify_;
    const uint32_t doneMessage_;
    DoneHandler handler_;
    std::deque<WaveHeader*> handedBack_;  // back with the owner, not yet given to handler_
    // Watches a port taken for a card: how much audio it took or gave beyond what a card could
    // have played or recorded meanwhile.
    void JudgePace(uint32_t frames, uint64_t generation, bool* judgedHostPaced);
    void FlushXrunCount();

    bool faulted_ = false;
    bool xrunOutside_ = false;
    PaceWatch paceWatch_;           // how fast a port taken for a card moves audio
    uint64_t paceGeneration_ = 0;   // the reset count of the last transfer
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> streamEpoch_{0};  // one more at each EndOfStream and reset
    uint64_t lastEpoch_ = 0;                // the epoch of the last transfer
    bool transferred_ = false;              // a block has been moved since the open
    uint64_t xrunsUnlogged_ = 0;   // counted since the last logged line
    Clock::time_point xrunLogged_;  // when the last line was logged
    bool xrunEverLogged_ = false;
    std::thread worker_;
};

}  // namespace platform
