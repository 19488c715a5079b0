// Routines that the capture and the playout side share: the level of a block, the gain applied to
// it, and the log text of a sound-device or codec result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/mm_result.h"

// Level of the latest block: written by the capture thread, and by the receive paths while they
// prebuffer a reception; read by the level bars, the silence test and VOX. A stale value is harmless.
extern std::atomic<int16_t> InputLevel;

// |sample - ZeroLevel|; a distance of 32768, which does not fit, is given as 32700.
int16_t SampleDistance(int16_t sample);
// Mean distance of the block's samples, in whole samples of BytesPerSample bytes; ZeroLevel for an
// empty block.
int16_t BufferLevel(const uint8_t* data, int bytes);
// Multiplies the samples in place, leaving the quiet ones (distance 500 or less) and those that
// would reach 8000 or more unchanged.
void ApplyGain(uint8_t* data, int bytes, float gain);
// "" for success, else " MMS Error <code> : <name>"; shown in a box too when show is set and the
// code is positive.
std::string MmResultText(platform::MmResult code, bool show);
