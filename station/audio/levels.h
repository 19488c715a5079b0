// Level and gain of 16-bit PCM blocks, shared by the capture and the playout side.
#pragma once

#include <cstdint>

// Distance of one sample from ZeroLevel; a distance of 32768 is given as 32700.
int16_t SampleDistance(int16_t sample);
// Mean distance of the block's samples, rounded down to a multiple of BytesPerSample; ZeroLevel for
// an empty block.
int16_t BufferLevel(const uint8_t* data, int32_t byteCount);
// Multiplies the samples above 500 by gain, in place, where the result stays below 8000.
void ApplyGain(uint8_t* data, int32_t byteCount, float gain);
