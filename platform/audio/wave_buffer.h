// A buffer handed to a sound device, and the messages by which the device hands it back to the
// thread that opened it.
#pragma once

#include <cstdint>

namespace platform {

// Header flags, kept by the device.
inline constexpr uint32_t kWaveHeaderDone = 0x01;      // filled or played, back with its owner
inline constexpr uint32_t kWaveHeaderPrepared = 0x02;
inline constexpr uint32_t kWaveHeaderInQueue = 0x10;   // with the device

struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;  // input: bytes filled
    uintptr_t user = 0;          // the owner's own value, untouched by the device
    uint32_t flags = 0;
    uint32_t loops = 0;
};

// Posted to the device's thread queue with wParam = the device, lParam = the WaveHeader*.
inline constexpr uint32_t kWaveInData = 0x3C0;   // an input buffer was filled (or returned by a reset)
inline constexpr uint32_t kWaveOutDone = 0x3BD;  // an output buffer was played (or returned by a reset)

}  // namespace platform
