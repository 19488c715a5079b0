// Comfort noise for the silence slots: samples spread evenly within +-A/2 around zero, from a
// generator of 15-bit values (0 to 32767) as the noise arithmetic expects.
#pragma once

#include <cstdint>

inline constexpr int16_t ComfortNoiseFill = 10000;  // the fill value that selects comfort noise

// Seeds the generator with the current time in seconds.
void SeedRandomFromTime();
void SeedRandom(uint32_t seed);
// The next value, 0 to 32767.
int Random15();
// Fills bytes / 2 little-endian 16-bit samples of noise of amplitude level (at least 1).
void FillComfortNoise(uint8_t* slot, int bytes, int16_t level);
