/*
 * Builds the PCM source format and the GSM 6.10 destination format of the audio path, and writes
 * their block sizes into the shared size globals. It then passes both formats and the largest
 * format record to the codec layer's suggestion call. When the destination comes back with tag 0,
 * PCM output is used. CheckAudioSettings runs this build only after the sample rate and width from
 * the settings pass their range checks.
 */
#include "station/audio/formats.h"

#include <algorithm>

#include "platform/codec/codec.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/mm_text.h"
#include "station/log.h"
#include "station/settings.h"

platform::WaveFormat InSrcFmt;
platform::WaveFormat InDstFmt;
// These start values equal what SetPcmFormat writes: 640 for PCM and 65 for GSM.
int32_t WaveBufferSize = 640;
int32_t SrcBufferSize = 640;
int32_t DstBufferSize = 65;
uint32_t MaxFormatSize = 0;

namespace {

// The record's fields in file order; the first `count` bytes of them are set to zero.
void ClearLeadingBytes(platform::WaveFormat& format, int32_t count) {
    // The record goes through its byte image: it is stored, its first count bytes are zeroed (the
    // count clamped to the image), and every field is read back at its file offset. Clearing 18
    // bytes zeroes every field from the tag through extraSize (offsets 0 to 17) and keeps the
    // extra bytes.
    uint8_t image[platform::kWaveFormatBaseSize + platform::kWaveFormatMaxExtra] = {};
    platform::StoreWaveFormat(format, image, sizeof image);
    std::fill_n(image, std::clamp<int32_t>(count, 0, static_cast<int32_t>(sizeof image)), uint8_t{0});
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
    format.formatTag = u16(0);
    format.channels = u16(2);
    format.samplesPerSec = u32(4);
    format.avgBytesPerSec = u32(8);
    format.blockAlign = u16(12);
    format.bitsPerSample = u16(14);
    // The stored size is capped, so it never claims more extra bytes than the array copied below
    // holds.
    format.extraSize = std::min<uint16_t>(u16(16), platform::kWaveFormatMaxExtra);
    std::copy_n(image + platform::kWaveFormatBaseSize, platform::kWaveFormatMaxExtra, format.extra.begin());
}

}  // namespace

int16_t MakeWaveFormat(platform::WaveFormat& format, int32_t& sizeA, int32_t& sizeB, int32_t clearBytes,
                       uint16_t formatTag) {
    // The clear comes before the tag test, so an unknown tag still zeroes the leading bytes while
    // both sizes stay as they were.
    ClearLeadingBytes(format, clearBytes);
    if (formatTag == platform::kWaveFormatPcm) {
        format = platform::PcmFormat8k16Mono();
        sizeA = 640;
        sizeB = 640;
    } else if (formatTag == platform::kWaveFormatGsm610) {
        format = platform::Gsm610Format8k();
        sizeA = 65;
        sizeB = 640;
    } else {
        return 0;
    }
    return static_cast<int16_t>(formatTag);
}

void SetPcmFormat() {
    MakeWaveFormat(InSrcFmt, WaveBufferSize, SrcBufferSize, 18, platform::kWaveFormatPcm);
    // This writes 640 into SrcBufferSize a second time, so the order of the two calls does not
    // change it. DstBufferSize gets 65.
    MakeWaveFormat(InDstFmt, DstBufferSize, SrcBufferSize, 18, platform::kWaveFormatGsm610);
    // The result codes are only turned into text: MmResultText raises a box when ShowErrors is 1
    // and the code is positive, and the build goes on either way.
    MmResultText(static_cast<int32_t>(platform::MaxFormatSize(MaxFormatSize)), ShowErrors);
    MmResultText(static_cast<int32_t>(platform::SuggestFormat(InSrcFmt, InDstFmt, MaxFormatSize,
                                                              platform::kSuggestTag)),
                 ShowErrors);
    MemoLog(std::to_string(MaxFormatSize) + " max Fmt sizeof " + std::to_string(18));
    MemoLog("nChannels=" + std::to_string(InDstFmt.channels) + " SamplesPerSec= " +
            std::to_string(InDstFmt.samplesPerSec));
    // Without a codec the encoder falls back to PCM to PCM.
    if (InDstFmt.formatTag == 0) InDstFmt = InSrcFmt;
    MemoLog("SetPcmFormat END");
}

bool CheckAudioSettings() {
    bool valid = true;
    // Both settings are checked before returning, so a bad rate and a bad width give two reports.
    if (SampleRate < 1 || SampleRate > 1000000) {
        AudioReportError("Invalid SampleRate");
        valid = false;
    }
    if (BitsPerSample < 8 || BitsPerSample > 32) {
        AudioReportError("Invalid BitsPerSample");
        valid = false;
    }
    if (valid) SetPcmFormat();
    return valid;
}
