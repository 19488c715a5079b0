/*
 * Builds the two wave formats the station uses and writes a format out as its little-endian
 * record, one byte at a time, so the bytes do not depend on the host's byte order or the struct's
 * layout. StoreWaveFormat lays out the 18 fixed bytes, appends the extra bytes counted by
 * WaveFormatSize and copies as much as the caller's buffer takes. SameWaveFormat compares the
 * extra bytes within that same bound.
 */
#include "platform/wave_format.h"

#include <algorithm>

namespace platform {
namespace {

// Low byte first: 0x1234 is stored as 34 12.
void Put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace

WaveFormat PcmFormat8k16Mono() {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = 1;
    f.samplesPerSec = 8000;
    // Two bytes per sample at 8000 samples per second gives 16000.
    f.avgBytesPerSec = 16000;
    f.blockAlign = 2;
    f.bitsPerSample = 16;
    return f;
}

WaveFormat Gsm610Format8k() {
    WaveFormat f;
    f.formatTag = kWaveFormatGsm610;
    f.channels = 1;
    f.samplesPerSec = 8000;
    // 8000 samples per second / 320 per block = 25 blocks of 65 bytes, so 1625 bytes per second.
    f.avgBytesPerSec = 1625;
    f.blockAlign = 65;
    f.bitsPerSample = 0;
    f.extraSize = 2;
    Put16(f.extra.data(), 320);
    return f;
}

uint16_t SamplesPerBlock(const WaveFormat& format) {
    // With fewer than two extra bytes there is no count to read, so 0 is returned.
    if (format.extraSize < 2) return 0;
    return static_cast<uint16_t>(format.extra[0] | (format.extra[1] << 8));
}

size_t WaveFormatSize(const WaveFormat& format) {
    return kWaveFormatBaseSize + std::min<size_t>(format.extraSize, kWaveFormatMaxExtra);
}

size_t StoreWaveFormat(const WaveFormat& format, uint8_t* out, size_t size) {
    std::array<uint8_t, kWaveFormatBaseSize + kWaveFormatMaxExtra> record{};
    Put16(&record[0], format.formatTag);
    Put16(&record[2], format.channels);
    Put32(&record[4], format.samplesPerSec);
    Put32(&record[8], format.avgBytesPerSec);
    Put16(&record[12], format.blockAlign);
    Put16(&record[14], format.bitsPerSample);
    Put16(&record[16], format.extraSize);
    // Only up to kWaveFormatMaxExtra extra bytes follow the fixed part. A buffer smaller than the
    // record gets just its first size bytes: size 10 stops inside the bytes-per-second field.
    const size_t whole = WaveFormatSize(format);
    std::copy_n(format.extra.begin(), whole - kWaveFormatBaseSize, record.begin() + kWaveFormatBaseSize);
    const size_t n = std::min(whole, size);
    std::copy_n(record.begin(), n, out);
    return n;
}

bool SameWaveFormat(const WaveFormat& a, const WaveFormat& b) {
    // Because extraSize must be equal too, comparing a's bounded count of bytes also covers b's.
    const size_t extra = std::min<size_t>(a.extraSize, kWaveFormatMaxExtra);
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize &&
           std::equal(a.extra.begin(), a.extra.begin() + static_cast<std::ptrdiff_t>(extra), b.extra.begin());
}

}  // namespace platform
