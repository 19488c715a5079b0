// The two wave formats of the audio path and the block sizes derived from them.
#pragma once

#include <cstdint>

#include "platform/wave_format.h"

extern platform::WaveFormat InSrcFmt;  // capture device and encoder input: 16-bit PCM, 8000 Hz, mono
extern platform::WaveFormat InDstFmt;  // encoder output and the recording header: GSM 6.10
extern int32_t WaveBufferSize;         // one input buffer, 640 bytes (40 ms)
extern int32_t SrcBufferSize;          // one encoder input block, 640 bytes
extern int32_t DstBufferSize;          // one encoded block, 65 bytes
extern uint32_t MaxFormatSize;         // the largest format record the codec layer takes
// The largest encoded block the transmitting side takes (PCM passed through is 640 bytes).
inline constexpr int32_t MaxEncodedBlock = 1024;

// Clears the first `clearBytes` bytes of the record (as laid out in a file), fills it for the tag
// and returns the tag; 0 and the sizes untouched for a tag other than PCM (1) or GSM 6.10 (49).
// sizeA: the block of that format (640 PCM, 65 GSM); sizeB: the PCM block it stands for (640).
int16_t MakeWaveFormat(platform::WaveFormat& format, int32_t& sizeA, int32_t& sizeB, int32_t clearBytes,
                       uint16_t formatTag);
void SetPcmFormat();
// Validates SampleRate and BitsPerSample (each failure reported), then builds the formats.
bool CheckAudioSettings();
