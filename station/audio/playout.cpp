// The running output side: the start of the device, the refill of each returned buffer, the wait
// for free slots and the reset.
#include "station/audio/playout.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/capture.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/reception.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

std::atomic<uint32_t> OutAllocatedBuffers{0};
platform::WaveHeader* sHdr = nullptr;
platform::WaveHeader* sHdr2 = nullptr;
uint8_t sHdrIdle = 1;
uint8_t sHdr2Idle = 1;
uint32_t OutHdrSize = OutSlotBytes;
std::atomic<uint8_t> Playing{0};
std::atomic<platform::WaveOut*> hWaveOut{nullptr};
std::atomic<double> LastRxTime{0.0};

namespace {

// Copies the head of the queue into an idle output buffer and hands it to the device; with pause,
// the device is paused right after the write. True when the device took it: the head then leaves
// the queue. A buffer the device refused is idle again and the block stays at the head. The caller
// holds OutLock.
bool WriteHead(platform::WaveOut& device, platform::WaveHeader& header, uint8_t& idle, bool pause) {
    if (cBuf == nullptr || cBufBusy[0] == 0 || idle == 0) return false;
    const uint32_t bytes = std::min(OutDstSize, header.bufferLength);
    std::memcpy(header.data, cBuf, bytes);
    if (AutoLevel && OutGain.load() != NoGain) ApplyGain(header.data, static_cast<int>(bytes), OutGain);
    device.PrepareHeader(header);
    idle = 0;
    if (device.Write(header) != platform::kMmNoError) {
        device.UnprepareHeader(header);
        idle = 1;
        return false;
    }
    if (pause) device.Pause();
    ++OutAllocatedBuffers;
    TakeOutHead();
    return true;
}

}  // namespace

int WaitFreeOutBuffer() {
    // A queue that is not open never frees a slot; the block is skipped at once.
    if (!OutQueueOpen) return 200;
    // A plain sleep, also on the GUI thread: callers hold DecodeLock, and a pump would let another
    // handler reach the decoder in the middle of this block. The playout step frees the slots.
    for (int step = 0; OutFreeSlots < 2; ++step) {
        if (step == 200) {
            SrvLog("OUT Time-out of FreeOutBuffer");
            return 200;
        }
        platform::SleepMs(20);
    }
    return 0;
}

bool OutStart() {
    // Plain sleeps for the same reason as in WaitFreeOutBuffer.
    for (int step = 0; step < 300 && OutAllocatedBuffers > 1; ++step) platform::SleepMs(10);
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    if (device == nullptr || sHdr == nullptr || sHdr2 == nullptr) return false;
    const bool held = Playing == 0;
    if (!WriteHead(*device, *sHdr, sHdrIdle, held)) return false;
    if (!WriteHead(*device, *sHdr2, sHdr2Idle, false)) {
        // The first block must not stay paused with the device: it plays alone.
        if (held) device->Restart();
        return false;
    }
    // Set before the lock is left, so that a buffer returned at once is refilled.
    OutMode = WMU_PlayON;
    if (held) device->Restart();
    return true;
}

void OutBufferDone(platform::WaveHeader* header) {
    LastRxTime = platform::MonotonicNow();
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    // A buffer of a device that has been closed meanwhile is no longer ours.
    if (device == nullptr || header == nullptr || (header != sHdr && header != sHdr2)) return;
    device->UnprepareHeader(*header);
    if (OutAllocatedBuffers > 0) --OutAllocatedBuffers;
    uint8_t& idle = header->user == 0 ? sHdrIdle : sHdr2Idle;
    idle = 1;
    if (OutMode == WMU_PlayON && OutQueuedSlots > 0) WriteHead(*device, *header, idle, false);
    else if (OutQueuedSlots == 0) OutMode = WMU_PlayOFF;
}

uint32_t WorkerThreadProc2(void*) {
    platform::ThreadMessage message;
    while (OutThreadQueue.Get(message)) {
        if (message.message == platform::kWaveOutDone)
            OutBufferDone(reinterpret_cast<platform::WaveHeader*>(message.lParam));
    }
    return 0;
}

void OutReset() {
    platform::CriticalSectionGuard guard(OutLock);
    if (platform::WaveOut* device = hWaveOut) device->Reset();
}

void DrainOutQueue(bool restart, const std::function<bool()>& keepWaiting) {
    constexpr int StepMs = 40;
    constexpr uint64_t SlackMs = 2000;  // the device may take a while to return its last buffers
    // On the monotonic clock: the waits pump, and a nested event may take longer than its step.
    const uint64_t limit = platform::MonotonicMicros() + (uint64_t(OutQueuedSlots) * StepMs + SlackMs) * 1000;
    while (OutQueuedSlots > 0 && platform::MonotonicMicros() < limit) {
        // In short waits, so that a closed connection, a stop or the last block ends the drain at once.
        for (int waited = 0; waited < StepMs && OutQueuedSlots > 0; waited += 10) {
            if (!keepWaiting()) return;
            DelayMs(10);
        }
        // The last block on a device that ran dry starts it too: it would wait for the watchdog.
        const uint32_t queued = OutQueuedSlots;
        if (restart && (queued > 1 || (queued == 1 && OutMode != WMU_PlayON))) OutStart();
    }
}
