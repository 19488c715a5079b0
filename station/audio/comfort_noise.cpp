#include "station/audio/comfort_noise.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/clock.h"

namespace {
// Only the silence fill draws from it, under OutLock; the seed comes from outside that lock.
std::atomic<uint32_t> state{1};
}  // namespace

void SeedRandomFromTime() {
    SeedRandom(static_cast<uint32_t>(std::llround(platform::Now() * 86400.0)));
}

void SeedRandom(uint32_t seed) { state = seed; }

int Random15() {
    const uint32_t next = state.load(std::memory_order_relaxed) * 214013u + 2531011u;
    state.store(next, std::memory_order_relaxed);
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void FillComfortNoise(uint8_t* slot, int bytes, int16_t level) {
    // The amplitude divides: a level below 1 (an options file is not range-checked) counts as 1.
    const int amplitude = std::max<int>(1, level);
    const int step = 32767 / amplitude;
    for (int i = 0; i + 1 < bytes; i += 2) {
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(Random15() / step - amplitude / 2));
        slot[i] = static_cast<uint8_t>(sample & 0xFF);
        slot[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
}
