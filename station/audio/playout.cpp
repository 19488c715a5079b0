// The running output side: the start of the device, the feed of the queue's blocks to the idle
// buffers, the refill of each returned buffer, the wait for free slots and the reset.
#include "station/audio/playout.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/capture.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

std::atomic<uint32_t> OutAllocatedBuffers{0};
platform::WaveHeader* OutHeaders[OutHeaderCount] = {};
uint8_t OutHeaderIdle[OutHeaderCount] = {1, 1, 1, 1, 1, 1};
uint32_t OutHdrSize = OutSlotBytes;
std::atomic<uint8_t> Playing{0};
std::atomic<platform::WaveOut*> hWaveOut{nullptr};
std::atomic<double> LastRxTime{0.0};

namespace {

// The device holds a reception's first blocks paused until the reception owner has keyed the
// radio. Guarded by OutLock.
bool StartAwaitsKey = false;

// Copies the head of the queue into idle output buffer `index` and hands it to the device; with
// pause, the device is paused right after the write. True when the device took it: the head then
// leaves the queue. A buffer the device refused is idle again and the block stays at the head. The
// caller holds OutLock.
bool WriteHead(platform::WaveOut& device, int index, bool pause) {
    platform::WaveHeader* header = OutHeaders[index];
    if (cBuf == nullptr || cBufBusy[0] == 0 || header == nullptr || OutHeaderIdle[index] == 0) return false;
    const uint32_t bytes = std::min(OutDstSize, header->bufferLength);
    std::memcpy(header->data, cBuf, bytes);
    if (AutoLevel && OutGain.load() != NoGain) ApplyGain(header->data, static_cast<int>(bytes), OutGain);
    device.PrepareHeader(*header);
    OutHeaderIdle[index] = 0;
    if (device.Write(*header) != platform::kMmNoError) {
        device.UnprepareHeader(*header);
        OutHeaderIdle[index] = 1;
        return false;
    }
    if (pause) device.Pause();
    ++OutAllocatedBuffers;
    TakeOutHead();
    return true;
}

// The first idle buffer, or -1; the device plays in the order of the writes, whichever buffer
// each one uses. The caller holds OutLock.
int NextIdleHeader() {
    for (int index = 0; index < OutHeaderCount; ++index)
        if (OutHeaderIdle[index] != 0 && OutHeaders[index] != nullptr) return index;
    return -1;
}

// Hands queued blocks to idle buffers while there are both; the first paused when asked. The
// number handed over. The caller holds OutLock.
int WriteQueuedBlocks(platform::WaveOut& device, bool pauseFirst) {
    int written = 0;
    for (int index; OutQueuedSlots > 0 && (index = NextIdleHeader()) >= 0; ++written)
        if (!WriteHead(device, index, pauseFirst && written == 0)) break;
    return written;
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
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    if (device == nullptr) return false;
    // A new reception's blocks are all queued with the device before it starts: it plays them
    // back to back.
    const bool held = Playing == 0;
    // A device with nothing to play starts only when the reception owner says the radio is keyed,
    // so that no block is played into an unkeyed transmitter; else it waits paused for the key.
    const bool awaitsKey =
        !StartAwaitsKey && OutAllocatedBuffers == 0 && OutQueuedSlots > 0 && !OwnerPlayoutStarts();
    // Paused before the first write: the device's worker may hand a written block to the card
    // before a pause after the write comes.
    if (awaitsKey) device->Pause();
    const int written = WriteQueuedBlocks(*device, held || awaitsKey);
    if (written == 0) {
        if (awaitsKey) device->Restart();
        return false;
    }
    // Set before the lock is left, so that a buffer returned at once is refilled.
    OutMode = WMU_PlayON;
    if (awaitsKey) {
        StartAwaitsKey = true;
    } else if (held && !StartAwaitsKey) {
        device->Restart();
    }
    return true;
}

void StartKeyedPlayout() {
    platform::CriticalSectionGuard guard(OutLock);
    if (!StartAwaitsKey) return;
    StartAwaitsKey = false;
    if (platform::WaveOut* device = hWaveOut) device->Restart();
}

void HoldPlayoutForKey() {
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    if (device == nullptr || StartAwaitsKey) return;
    device->Pause();
    StartAwaitsKey = true;
}

void FeedOutDevice() {
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    if (device == nullptr || OutMode != WMU_PlayON) return;
    WriteQueuedBlocks(*device, false);
}

void OutBufferDone(platform::WaveHeader* header) {
    LastRxTime = platform::MonotonicNow();
    platform::CriticalSectionGuard guard(OutLock);
    platform::WaveOut* device = hWaveOut;
    // A buffer of a device that has been closed meanwhile is no longer ours.
    if (device == nullptr || header == nullptr || header->user >= OutHeaderCount ||
        OutHeaders[header->user] != header)
        return;
    device->UnprepareHeader(*header);
    if (OutAllocatedBuffers > 0) --OutAllocatedBuffers;
    const int index = static_cast<int>(header->user);
    OutHeaderIdle[index] = 1;
    if (OutMode == WMU_PlayON && OutQueuedSlots > 0) WriteHead(*device, index, false);
    // Nothing queued and nothing left with the device: the card has run dry, and the start rule
    // applies again. While the device still plays, a block queued meanwhile goes straight on.
    else if (OutQueuedSlots == 0 && OutAllocatedBuffers == 0) OutMode = WMU_PlayOFF;
    // The device's report of what it has played: the reception owner releases the radio on it.
    OwnerBufferPlayed(OutBlocksUnheard());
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
    // A reset hands every buffer back and leaves the device running. Blocks that waited for the
    // key are not refilled: the next start asks the reception owner again.
    const bool held = StartAwaitsKey;
    StartAwaitsKey = false;
    platform::WaveOut* device = hWaveOut;
    if (device == nullptr) return;
    if (held) OutMode = WMU_PlayOFF;
    device->Reset();
}

void ReleaseHeldPlayout() {
    platform::CriticalSectionGuard guard(OutLock);
    if (!StartAwaitsKey) return;
    StartAwaitsKey = false;
    OutMode = WMU_PlayOFF;
    if (platform::WaveOut* device = hWaveOut) device->Reset();
}

void EndOutStream() {
    platform::CriticalSectionGuard guard(OutLock);
    if (platform::WaveOut* device = hWaveOut) device->EndOfStream();
}

void DrainOutQueue(bool restart, const std::function<bool()>& keepWaiting) {
    constexpr int StepMs = 40;
    constexpr uint64_t SlackMs = 2000;  // the device may take a while to return its last buffers
    // On the monotonic clock: the waits pump, and a nested event may take longer than its step.
    const uint64_t limit = platform::MonotonicMicros() + (uint64_t(OutBlocksUnheard()) * StepMs + SlackMs) * 1000;
    // The radio stays keyed until the device has played the last block, not only taken it.
    while (OutBlocksUnheard() > 0 && platform::MonotonicMicros() < limit) {
        // In short waits, so that a closed connection, a stop or the last block ends the drain at once.
        for (int waited = 0; waited < StepMs && OutBlocksUnheard() > 0; waited += 10) {
            if (!keepWaiting()) return;
            DelayMs(10);
        }
        // The last block on a device that ran dry starts it too: it would wait for the watchdog.
        const uint32_t queued = OutQueuedSlots;
        if (restart && (queued > 1 || (queued == 1 && OutMode != WMU_PlayON))) OutStart();
    }
}
