/*
 * Decodes each received GSM 6.10 block to PCM, records it for the replay, queues it in a playout
 * slot and applies the start rule. The silence fill does the same with comfort noise or zeros and
 * marks the decoder to start afresh. When the start rule begins a reception, AutoLevelStep turns
 * the levels collected while prebuffering into OutGain. PlaybackOver and ReceptionOver stop
 * playout and clear those levels, and ReceptionOver also stops recording and rewinds the replay
 * stream.
 */
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/capture.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/playout_delay.h"
#include "station/audio/rec_buffer.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

platform::CriticalSection DecodeLock;

platform::WaveFormat OutSrcFmt = platform::Gsm610Format8k();
platform::WaveFormat OutDstFmt = platform::PcmFormat8k16Mono();
std::unique_ptr<platform::ConversionStream> hOutStream;
uint8_t* OutSrcBuffer = nullptr;
int32_t OutBlockSize = 65;
uint8_t* OutDstBuffer = nullptr;
uint32_t OutDstSize = 640;
platform::StreamHeader OutStreamHeader;
uint32_t OutConvertFlags = platform::kConvertBlockAlign | platform::kConvertStart;

std::atomic<float> OutGain{1.0001f};
std::atomic<int32_t> LevelSum{0};
std::atomic<int16_t> LevelCount{0};
std::atomic<int16_t> LevelMean{0};

namespace {

constexpr uint8_t RecordedSound = 1;    // R_SOUND, also for a last block
constexpr uint8_t RecordedSilence = 2;  // R_SILENCE

// True at load, so the first block after startup decodes with the start flag.
std::atomic<bool> DecoderRestartDue{true};

void RecordSilence() {
    if (RecBufferInst == nullptr) return;
    const uint8_t code = RecordedSilence;
    RecBufferInst->Write(&code, 1);
}

}  // namespace

void RestartDecoderStream() { DecoderRestartDue = true; }

bool ApplyStartRule() {
    OwnerBlockQueued();
    if (OutMode == WMU_PlayON) {
        FeedOutDevice();
        return false;
    }
    const int64_t queued = OutQueuedSlots;
    // With JitterBuffers 4, a first start needs 5 queued blocks, while a reception already playing
    // needs 3.
    if (!(queued > JitterBuffers || (Playing == 1 && queued > 2))) return false;
    OutStart();
    // OutStart runs on every passing check, but true comes back only on the 0 to 1 change, so the
    // gain is computed once per reception.
    if (Playing != 0) return false;
    Playing = 1;
    return true;
}

void AutoLevelStep() {
    // At least 8 prebuffered levels are needed.
    if (LevelCount <= 7 || !AutoLevel || RecBufferInst == nullptr || !RecBufferInst->Writing) return;
    LevelMean = static_cast<int16_t>(LevelSum / LevelCount);
    // Blocks that all decoded to exact silence give no level to aim from: no gain.
    if (LevelMean <= 0) {
        OutGain = NoGain;
    } else {
        // With a target of 2000 and a mean of 200, the gain is log10(10) + 1 = 2.0.
        OutGain = static_cast<float>(std::log10(static_cast<double>(AutoLevelTarget) / LevelMean) + 1.0);
        const double gain = OutGain;
        // A target-to-mean ratio between about 0.79 and 1.26 lands here and gives no gain.
        if (gain > 0.9 && gain < 1.1) OutGain = NoGain;
    }
    LevelCount = 0;
    LevelSum = 0;
}

int OutDecompressBuffer(int last) {
    // The decoder is not open (its open failed): nothing can be decoded.
    if (hOutStream == nullptr || OutSrcBuffer == nullptr || OutDstBuffer == nullptr) return 0;
    // Block-align is dropped and the end flag stays for every later conversion.
    if (last) OutConvertFlags = (OutConvertFlags & ~platform::kConvertBlockAlign) | platform::kConvertEnd;
    // The exchange takes a restart marked by any thread exactly once.
    if (DecoderRestartDue.exchange(false)) OutConvertFlags |= platform::kConvertStart;
    const platform::MmResult result = hOutStream->Convert(OutStreamHeader, OutConvertFlags);
    // The start flag applies to this one conversion only.
    OutConvertFlags &= ~platform::kConvertStart;
    if (result != platform::kMmNoError) {
        OutReset();
        MemoLog(MmResultText(result, false));
        AudioReportError("OutDecompressBuffer ERROR: Unable to convert data");
        return 0;
    }
    if (OutStreamHeader.sourceLengthUsed == 0 && OutStreamHeader.destinationLengthUsed == 0) {
        OutReset();
        AudioReportError("OutDecompressBuffer ERROR: Zero buffer size");
        return 0;
    }
    // The code byte and the block as one record: the silence fill writes from another lock.
    if (RecBufferInst != nullptr) RecBufferInst->WriteRecord(RecordedSound, OutSrcBuffer, OutBlockSize);

    if (WaitFreeOutBuffer() != 200) {
        platform::CriticalSectionGuard guard(OutLock);
        const int slot = QueueArrivedBlock(OutDstBuffer, static_cast<int>(OutDstSize));
        if (slot == NoFreeOutSlot) {
            CliLog("OutDecompressBuffer: i ");
        } else if (slot != ArrivalDropped) {
            // Levels are collected only while prebuffering, before the queue reaches the jitter
            // depth.
            if (OutQueuedSlots < static_cast<int64_t>(JitterBuffers) && Playing == 0) {
                InputLevel = BufferLevel(OutDstBuffer, static_cast<int>(OutDstSize));
                LevelSum += InputLevel;
                ++LevelCount;
            }
        }
    }
    LastRxTime = platform::MonotonicNow();
    // The reception time is stamped even when no slot was free.
    if (ApplyStartRule()) AutoLevelStep();
    return 1;
}

bool FillSilence(int16_t* fill) {
    RestartDecoderStream();
    LastRxTime = platform::MonotonicNow();
    if (WaitFreeOutBuffer() != 200) {
        int slot = NoFreeOutSlot;
        bool queued = false;
        {
            platform::CriticalSectionGuard guard(OutLock);
            // Recording the silence under OutLock keeps it in the same order as the queued slots.
            RecordSilence();
            uint8_t block[OutSlotBytes];
            // The copy is clamped so it never overruns the slot.
            const int bytes = static_cast<int>(std::min<uint32_t>(OutDstSize, OutSlotBytes));
            if (fill == nullptr || *fill == ComfortNoiseFill) FillComfortNoise(block, bytes, ComfortNoiseLevel);
            else std::memset(block, 0, size_t(bytes));
            slot = QueueArrivedBlock(block, bytes);
            queued = slot != NoFreeOutSlot;
        }
        // Reported after OutLock is left: nothing waits for the window while the queue is held.
        if (slot >= OutSlotCount) {
            CliLog("FillSilence: i ");
            AudioReportError("OUT Индекс массива превысил допустимое значение");
            return false;
        }
        // A full queue returns false here, and the start rule is not applied.
        if (!queued) return false;
    }
    if (ApplyStartRule()) {
        SeedRandomFromTime();
        AutoLevelStep();
    }
    return true;
}

void PlaybackOver() {
    Playing = 0;
    EndOutStream();
    LevelSum = 0;
    LevelCount = 0;
    LevelMean = 0;
}

void ReceptionOver() {
    PlaybackOver();
    EndPlayoutDelayHold();
    if (RecBufferInst == nullptr) return;
    RecBufferInst->Writing = 0;
    // The rewind follows the cleared flag, so the next write starts the stream again at 0.
    RecBufferInst->Rewind();
}
