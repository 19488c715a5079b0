// Result codes of the sound-device and codec layers, numbered as the station's logs and tables
// know them: 0 is success, the rest name what went wrong.
#pragma once

#include <cstdint>

namespace platform {

using MmResult = uint32_t;

inline constexpr MmResult kMmNoError = 0;
inline constexpr MmResult kMmError = 1;          // unspecified failure
inline constexpr MmResult kMmBadDeviceId = 2;    // no device with that number
inline constexpr MmResult kMmAllocated = 4;      // the device is in use by another program
inline constexpr MmResult kMmInvalHandle = 5;    // a closed or unknown device or stream
inline constexpr MmResult kMmNoDriver = 6;       // no sound device or sound system
inline constexpr MmResult kMmNoMem = 7;
inline constexpr MmResult kMmNotSupported = 8;
inline constexpr MmResult kMmInvalFlag = 10;
inline constexpr MmResult kMmInvalParam = 11;
inline constexpr MmResult kWaveBadFormat = 32;    // the device refuses the format
inline constexpr MmResult kWaveStillPlaying = 33; // buffers are still queued
inline constexpr MmResult kWaveUnprepared = 34;   // a buffer used without being prepared
inline constexpr MmResult kAcmNotPossible = 512;  // the conversion or query cannot be done
inline constexpr MmResult kAcmBusy = 513;
inline constexpr MmResult kAcmUnprepared = 514;   // a stream header used without being prepared
inline constexpr MmResult kAcmCanceled = 515;

}  // namespace platform
