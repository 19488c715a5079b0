// The wave format record of the sound devices, the codec and the recording files: the fields of
// the classic 18-byte little-endian record plus its extra bytes, stored field by field so that a
// file holds exactly the bytes other stations write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatGsm610 = 49;
inline constexpr size_t kWaveFormatBaseSize = 18;   // the record without extra bytes
inline constexpr size_t kWaveFormatMaxExtra = 32;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;  // bytes used in extra
    std::array<uint8_t, kWaveFormatMaxExtra> extra{};
};

// 16-bit PCM, 8000 samples per second, one channel.
WaveFormat PcmFormat8k16Mono();
// GSM 6.10 at 8000 samples per second in 65-byte blocks of 320 samples.
WaveFormat Gsm610Format8k();

// The samples-per-block value that GSM 6.10 keeps in its two extra bytes (0 when absent).
uint16_t SamplesPerBlock(const WaveFormat& format);

// The size of the record as a file holds it: 18 bytes plus the extra bytes.
size_t WaveFormatSize(const WaveFormat& format);
// Writes the record little-endian into out, at most size bytes; returns the bytes written.
size_t StoreWaveFormat(const WaveFormat& format, uint8_t* out, size_t size);

// The same stream layout: tag, channels, rate, bytes per second, alignment, bits and extra bytes.
bool SameWaveFormat(const WaveFormat& a, const WaveFormat& b);

}  // namespace platform
