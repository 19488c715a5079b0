/*
 * Measures and amplifies blocks of little-endian samples one or two bytes wide, each taken as its
 * distance from ZeroLevel. Also turns a sound-device or codec result code into log text.
 * BufferLevel and ApplyGain get the width from SampleWidth and walk only whole samples, so a
 * trailing odd byte is skipped.
 */
#include "station/audio/audio_shared.h"

#include <cstdlib>

#include "platform/message_box.h"
#include "station/settings.h"

std::atomic<int16_t> InputLevel{0};

namespace {

// Builds the sample low byte first. A one-byte sample fills only the low byte, so it reads as 0 to
// 255 with no sign extension.
int16_t ReadSample(const uint8_t* at, int width) {
    uint16_t value = 0;
    for (int b = 0; b < width && b < 2; ++b) value = static_cast<uint16_t>(value | (at[b] << (8 * b)));
    return static_cast<int16_t>(value);
}

void WriteSample(uint8_t* at, int width, int16_t sample) {
    const auto value = static_cast<uint16_t>(sample);
    for (int b = 0; b < width && b < 2; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
}

// Samples of a block are BytesPerSample wide; a width outside 1..2 is read as 2 bytes.
int SampleWidth() { return BytesPerSample >= 1 && BytesPerSample <= 2 ? BytesPerSample : 2; }

const char* MmResultName(platform::MmResult code) {
    switch (code) {
    case 1: return "MMSYSERR_ERROR ";
    case 2: return "MMSYSERR_BADDEVICEID ";
    case 3: return "MMSYSERR_NOTENABLED ";
    case 4: return "MMSYSERR_ALLOCATED ";
    case 5: return "MMSYSERR_INVALHANDLE";
    case 6: return "MMSYSERR_NODRIVER ";
    case 7: return "MMSYSERR_NOMEM ";
    case 8: return "MMSYSERR_NOTSUPPORTED ";
    case 9: return "MMSYSERR_BADERRNUM  ";
    case 10: return "MMSYSERR_INVALFLAG";
    case 11: return "MMSYSERR_INVALPARAM";
    case 12: return "MMSYSERR_HANDLEBUSY ";
    case 13: return "MMSYSERR_INVALIDALIAS ";
    case 14: return "MMSYSERR_BADDB ";
    case 15: return "MMSYSERR_KEYNOTFOUND ";
    case 16: return "MMSYSERR_READERROR ";
    case 17: return "MMSYSERR_WRITEERROR ";
    case 18: return "MMSYSERR_DELETEERROR ";
    case 19: return "MMSYSERR_VALNOTFOUND ";
    case 20: return "MMSYSERR_NODRIVERCB ";
    case 21: return "MMSYSERR_MOREDATA ";
    case 32: return "WAVERR_BADFORMAT ";
    case 33: return "WAVERR_STILLPLAYING ";
    case 34: return "WAVERR_UNPREPARED ";
    case 35: return "WAVERR_SYNC ";
    case 512: return "ACMERR_NOTPOSSIBLE ";
    case 513: return "ACMERR_BUSY ";
    case 514: return "ACMERR_UNPREPARED ";
    case 515: return "ACMERR_CANCELED ";
    default: return "";
    }
}

}  // namespace

int16_t SampleDistance(int16_t sample) {
    // The difference wraps to 16 bits: sample -32768 with ZeroLevel 0 gives INT16_MIN, whose
    // absolute value does not fit, hence 32700.
    const auto d = static_cast<int16_t>(static_cast<uint16_t>(sample - ZeroLevel));
    if (d == INT16_MIN) return 32700;
    return static_cast<int16_t>(std::abs(d));
}

int16_t BufferLevel(const uint8_t* data, int bytes) {
    if (data == nullptr || bytes <= 0) return ZeroLevel;
    const int width = SampleWidth();
    int64_t sum = 0;
    for (int i = 0; i < bytes / width; ++i) sum += SampleDistance(ReadSample(data + i * width, width));
    // The sum is divided by the byte count before it is multiplied by the width: four 2-byte
    // samples whose distances sum to 402 give 402 / 8 * 2 = 100.
    return static_cast<int16_t>(sum / bytes * width);
}

void ApplyGain(uint8_t* data, int bytes, float gain) {
    if (data == nullptr || bytes <= 0) return;
    const int width = SampleWidth();
    for (int i = 0; i < bytes / width; ++i) {
        uint8_t* at = data + i * width;
        const int16_t sample = ReadSample(at, width);
        const auto amplified = static_cast<int64_t>(static_cast<double>(sample) * static_cast<double>(gain));
        // With ZeroLevel 0 and gain 2, sample 1000 becomes 2000. Sample 5000 would become 10000,
        // so it stays as it is. Samples at distance 500 or less also stay.
        if (std::llabs(amplified) < 8000 && SampleDistance(sample) > 500)
            WriteSample(at, width, static_cast<int16_t>(amplified));
    }
}

std::string MmResultText(platform::MmResult code, bool show) {
    if (code == platform::kMmNoError) return "";
    // A code that is not in the name table gets an empty name after the number.
    std::string text = " MMS Error " + std::to_string(code) + " : " + MmResultName(code);
    if (show) platform::ShowMessage(text);
    return text;
}
