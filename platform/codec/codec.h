// Conversion streams between 16-bit PCM and GSM 6.10 (65-byte blocks of 320 samples, the two-frame
// packing of wave files), and PCM to PCM for a station whose codec is missing. A stream is used by
// one thread at a time; each stream keeps its own coder state.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mm_result.h"
#include "platform/wave_format.h"

namespace platform {

// Convert flags.
inline constexpr uint32_t kConvertBlockAlign = 0x04;  // only whole blocks of the source
inline constexpr uint32_t kConvertStart = 0x10;       // a fresh coder state before this data
inline constexpr uint32_t kConvertEnd = 0x20;         // the last data: a partial block is padded out

// Size query flags.
inline constexpr uint32_t kSizeOfSource = 0x00;       // given source bytes, how many result bytes
inline constexpr uint32_t kSizeOfDestination = 0x01;  // given result bytes, how many source bytes

// Format suggestion flags: which fields of the wanted format are fixed by the caller.
inline constexpr uint32_t kSuggestTag = 0x00010000;
inline constexpr uint32_t kSuggestChannels = 0x00020000;
inline constexpr uint32_t kSuggestSamplesPerSec = 0x00040000;
inline constexpr uint32_t kSuggestBitsPerSample = 0x00080000;

// Stream header status bits.
inline constexpr uint32_t kStreamHeaderDone = 0x00010000;
inline constexpr uint32_t kStreamHeaderPrepared = 0x00020000;

// One conversion's buffers, with the lengths the conversion used.
struct StreamHeader {
    uint32_t status = 0;
    uint8_t* source = nullptr;
    uint32_t sourceLength = 0;
    uint32_t sourceLengthUsed = 0;
    uint8_t* destination = nullptr;
    uint32_t destinationLength = 0;
    uint32_t destinationLengthUsed = 0;
};

class ConversionStream {
public:
    virtual ~ConversionStream() = default;
    // The bytes on the other side for `bytes` on the side kSizeOfSource or kSizeOfDestination names.
    virtual MmResult Size(uint32_t bytes, uint32_t& result, uint32_t flags) = 0;
    virtual MmResult PrepareHeader(StreamHeader& header) = 0;
    virtual MmResult UnprepareHeader(StreamHeader& header) = 0;
    // Converts what fits of the source into the destination; the used lengths say how much.
    virtual MmResult Convert(StreamHeader& header, uint32_t flags) = 0;
};

// Opens a stream from source to destination format: 16-bit 8000 Hz mono PCM to or from GSM 6.10,
// or PCM to the same PCM. Other pairs give kAcmNotPossible.
MmResult OpenConversionStream(const WaveFormat& source, const WaveFormat& destination,
                              std::unique_ptr<ConversionStream>& stream);

// The largest format record any stream here takes, in bytes.
MmResult MaxFormatSize(uint32_t& size);
// A destination format that a stream from source can produce; `flags` say which fields of
// destination are already fixed. size is the room the caller holds for the record.
MmResult SuggestFormat(const WaveFormat& source, WaveFormat& destination, uint32_t size, uint32_t flags);
// The record size of a format tag's formats (20 for GSM 6.10, 16 for PCM).
MmResult FormatTagSize(uint16_t formatTag, uint32_t& size);

}  // namespace platform
