// Reception: each received audio command becomes one slot of the playout queue. The decoder turns a
// GSM 6.10 block into PCM, the silence fill queues comfort noise; both record what they received in
// RecBuffer for the replay, apply the start rule and, when a reception starts playing, compute the
// playout gain from the blocks collected while prebuffering.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/codec/codec.h"
#include "platform/locks.h"
#include "platform/wave_format.h"
#include "station/audio/comfort_noise.h"

// The decoder's input and every decode or silence fill from the network.
extern platform::CriticalSection DecodeLock;

// The decoder, opened by OutOpen and closed by OutFinish. Every caller of OutDecompressBuffer holds
// DecodeLock from the moment it fills OutSrcBuffer until the call returns.
extern platform::WaveFormat OutSrcFmt;                     // GSM 6.10, 65-byte blocks of 320 samples
extern platform::WaveFormat OutDstFmt;                     // 16-bit 8000 Hz mono PCM, the device's format
extern std::unique_ptr<platform::ConversionStream> hOutStream;  // GSM 6.10 to PCM
extern uint8_t* OutSrcBuffer;                              // the block to decode; 0 while closed
extern int32_t OutBlockSize;                               // 65: one GSM 6.10 block
extern uint8_t* OutDstBuffer;                              // the decoded block; 0 while closed
extern uint32_t OutDstSize;                                // 640: the decoded size of one block
extern platform::StreamHeader OutStreamHeader;             // prepared once with the two buffers
extern uint32_t OutConvertFlags;                           // block-align and start after OutOpen

// A sound block whose predecessor in the received stream was not a sound block is decoded from a
// fresh state, as its sender coded it. Marked by a silence, by the end of a reception and at the
// start and end of a playback from a store; the next decoded block takes it. Any thread.
void RestartDecoderStream();

// The playout gain, applied to each block handed to the device while AutoLevel is on; 1.01 (as
// a 32-bit float) is no gain. Written by the receive path that starts a reception.
inline constexpr float NoGain = 1.01f;
extern std::atomic<float> OutGain;
// Levels of the blocks decoded while prebuffering; cleared by whoever ends a reception.
extern std::atomic<int32_t> LevelSum;
extern std::atomic<int16_t> LevelCount;
extern std::atomic<int16_t> LevelMean;

// Decodes OutSrcBuffer into the queue; last marks the final block of a transmission (it is decoded
// with the end flag, which then stays). 1, also when no slot was free; 0 after a conversion error.
int OutDecompressBuffer(int last);
// Queues one slot of comfort noise (fill 10000). True when a slot was filled or the queue was full.
bool FillSilence(int16_t* fill);

// Start rule, after each enqueue: starts the device once more than JitterBuffers blocks wait, or
// more than 2 while a reception is already playing. True when this start began a reception
// (Playing went from 0 to 1).
bool ApplyStartRule();
// A playback has played out: playout is off and the prebuffered levels are cleared, so that the
// keying that follows the reception does not key the radio again for the played-out queue.
void PlaybackOver();
// A reception is over: playout is off, the prebuffered levels are cleared, the blocks dropped to
// hold its delay are logged as a count, and the replay buffer stops recording and is rewound for a
// replay. Any thread that holds no OutLock.
void ReceptionOver();
// After the first start of a reception: the gain from the prebuffered levels, when more than 7
// were collected, AutoLevel is on and a live reception is being recorded.
void AutoLevelStep();
