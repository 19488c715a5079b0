/*
 * Implements the conversion streams with libgsm. BlockStream holds the size queries, header checks
 * and flags that every stream shares, and calls a subclass's ConvertBlock once for each whole
 * block. GsmStream encodes 640-byte PCM blocks into 65-byte GSM blocks, or decodes them back, in
 * the library's WAV49 packing. PcmCopyStream copies 2-byte samples unchanged. OpenConversionStream
 * picks a stream after checking both formats, and the format queries answer from the same two
 * records.
 */
#include "platform/codec/codec.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr uint32_t kPcmBlock = 640;      // 320 samples of 16-bit PCM
constexpr uint32_t kGsmBlock = 65;       // two GSM frames packed as wave files hold them
constexpr int kFrameSamples = 160;
constexpr uint32_t kKnownConvertFlags = kConvertBlockAlign | kConvertStart | kConvertEnd;

// Only this exact 16-bit, 8 kHz, mono shape counts; any other PCM gets no stream.
bool IsVoicePcm(const WaveFormat& f) {
    return f.formatTag == kWaveFormatPcm && f.channels == 1 && f.samplesPerSec == 8000 && f.bitsPerSample == 16 &&
           f.blockAlign == 2;
}

// The block must also hold 320 samples, which is two 160-sample frames.
bool IsVoiceGsm(const WaveFormat& f) {
    return f.formatTag == kWaveFormatGsm610 && f.channels == 1 && f.samplesPerSec == 8000 &&
           f.blockAlign == kGsmBlock && SamplesPerBlock(f) == 320;
}

void BytesToSamples(const uint8_t* in, gsm_signal* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<gsm_signal>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
}

void SamplesToBytes(const gsm_signal* in, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        // Splitting the unsigned value gives the two's-complement bytes, the reverse of
        // BytesToSamples.
        const auto v = static_cast<uint16_t>(in[i]);
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Block bookkeeping shared by every stream: sizes, flags, used lengths; the subclass converts one
// whole block at a time.
class BlockStream : public ConversionStream {
public:
    // GsmStream sets padsLastBlock only when encoding; PcmCopyStream never sets it.
    BlockStream(uint32_t sourceBlock, uint32_t destinationBlock, bool padsLastBlock)
        : sourceBlock_(sourceBlock), destinationBlock_(destinationBlock), padsLastBlock_(padsLastBlock) {}

    MmResult Size(uint32_t bytes, uint32_t& result, uint32_t flags) override {
        if (flags == kSizeOfSource) {
            // A partial source block still fills a whole result block when the stream pads it.
            const uint32_t blocks = padsLastBlock_ ? (bytes + sourceBlock_ - 1) / sourceBlock_ : bytes / sourceBlock_;
            result = blocks * destinationBlock_;
        } else if (flags == kSizeOfDestination) {
            // Rounded down to whole blocks: 100 destination bytes of GSM hold one 65-byte block,
            // which takes 640 PCM bytes.
            result = bytes / destinationBlock_ * sourceBlock_;
        } else {
            return kMmInvalFlag;
        }
        // A size too small for one block gives kAcmNotPossible, not success with zero.
        return result == 0 ? kAcmNotPossible : kMmNoError;
    }

    MmResult PrepareHeader(StreamHeader& h) override {
        // A null buffer is accepted when its length is zero.
        if ((h.source == nullptr && h.sourceLength > 0) || (h.destination == nullptr && h.destinationLength > 0))
            return kMmInvalParam;
        // The status is replaced as a whole, so a Done bit left from earlier use is cleared as
        // well.
        h.status = kStreamHeaderPrepared;
        return kMmNoError;
    }

    MmResult UnprepareHeader(StreamHeader& h) override {
        if ((h.status & kStreamHeaderPrepared) == 0) return kAcmUnprepared;
        h.status &= ~kStreamHeaderPrepared;
        return kMmNoError;
    }

    MmResult Convert(StreamHeader& h, uint32_t flags) override {
        if ((flags & ~kKnownConvertFlags) != 0) return kMmInvalFlag;
        if ((h.status & kStreamHeaderPrepared) == 0) return kAcmUnprepared;
        // Done is cleared before anything can fail, so a header on which a restart failed is not
        // reported done.
        h.status &= ~kStreamHeaderDone;
        // The new coder state is made before the first block, so the whole call uses it; if it
        // cannot be made, nothing is converted.
        if ((flags & kConvertStart) != 0 && !Restart()) return kMmNoMem;
        // Whole blocks only, with or without block alignment: nothing is held back between calls,
        // so a partial block is either padded out (end of stream) or left unused for the caller.
        const uint32_t blocks = std::min(h.sourceLength / sourceBlock_, h.destinationLength / destinationBlock_);
        for (uint32_t b = 0; b < blocks; ++b)
            ConvertBlock(h.source + b * sourceBlock_, h.destination + b * destinationBlock_);
        h.sourceLengthUsed = blocks * sourceBlock_;
        h.destinationLengthUsed = blocks * destinationBlock_;
        const uint32_t rest = h.sourceLength - h.sourceLengthUsed;
        const bool roomForOne = h.destinationLength - h.destinationLengthUsed >= destinationBlock_;
        // Encoding 700 bytes with kConvertEnd into 130 bytes of room: one whole block, a rest of
        // 60 bytes, and 65 bytes still free, so the rest is padded and all 700 bytes are used.
        if ((flags & kConvertEnd) != 0 && padsLastBlock_ && rest > 0 && rest < sourceBlock_ && roomForOne) {
            // Only GSM encoding pads, and its source block is kPcmBlock, so the array fits; the
            // zeros after the rest are silence.
            uint8_t padded[kPcmBlock] = {};
            std::memcpy(padded, h.source + h.sourceLengthUsed, rest);
            ConvertBlock(padded, h.destination + h.destinationLengthUsed);
            h.sourceLengthUsed += rest;
            h.destinationLengthUsed += destinationBlock_;
        }
        // Done is set even when no whole block fit; the used lengths are then zero.
        h.status |= kStreamHeaderDone;
        return kMmNoError;
    }

protected:
    virtual bool Restart() = 0;
    virtual void ConvertBlock(const uint8_t* in, uint8_t* out) = 0;

private:
    const uint32_t sourceBlock_;
    const uint32_t destinationBlock_;
    const bool padsLastBlock_;
};

struct GsmDeleter {
    // The deleter lets the unique_ptr free the coder with gsm_destroy.
    void operator()(gsm_state* g) const { gsm_destroy(g); }
};
using GsmState = std::unique_ptr<gsm_state, GsmDeleter>;

// A fresh coder state in the two-frame wave packing.
GsmState NewGsmState() {
    GsmState g(gsm_create());
    if (g) {
        int on = 1;
        // In this packing the library alternates between the two halves of a block from call to
        // call, so the two calls per block must run in order on this stream's own state.
        gsm_option(g.get(), GSM_OPT_WAV49, &on);
    }
    return g;
}

class GsmStream : public BlockStream {
public:
    // Encoding reads 640-byte PCM blocks, writes 65-byte GSM blocks and pads the last one;
    // decoding swaps the sizes and never pads.
    explicit GsmStream(bool encodes)
        : BlockStream(encodes ? kPcmBlock : kGsmBlock, encodes ? kGsmBlock : kPcmBlock, encodes),
          encodes_(encodes), state_(NewGsmState()) {}
    // False when gsm_create failed; OpenConversionStream then reports kMmNoMem.
    bool Ready() const { return state_ != nullptr; }

protected:
    bool Restart() override {
        // The old state is destroyed by the deleter; if creation fails, state_ stays null and
        // Convert returns kMmNoMem.
        state_ = NewGsmState();
        return state_ != nullptr;
    }

    // The first frame fills 32 bytes and half of the 33rd, the second the rest; decoding reads the
    // first frame from 33 bytes and the second from the 32 after them.
    void ConvertBlock(const uint8_t* in, uint8_t* out) override {
        gsm_signal samples[2 * kFrameSamples];
        if (encodes_) {
            BytesToSamples(in, samples, 2 * kFrameSamples);
            gsm_encode(state_.get(), samples, out);
            gsm_encode(state_.get(), samples + kFrameSamples, out + 32);
            return;
        }
        // The decoder reads its input only; the cast serves the library's signature.
        auto* frames = const_cast<gsm_byte*>(in);
        // A frame the decoder rejects becomes 160 samples of silence, so each block still yields
        // 640 bytes.
        if (gsm_decode(state_.get(), frames, samples) != 0) std::fill_n(samples, kFrameSamples, 0);
        if (gsm_decode(state_.get(), frames + 33, samples + kFrameSamples) != 0)
            std::fill_n(samples + kFrameSamples, kFrameSamples, 0);
        SamplesToBytes(samples, out, 2 * kFrameSamples);
    }

private:
    const bool encodes_;
    GsmState state_;
};

class PcmCopyStream : public BlockStream {
public:
    // One block is one 16-bit sample; a trailing odd byte is left unused, never padded.
    PcmCopyStream() : BlockStream(2, 2, false) {}

protected:
    bool Restart() override { return true; }
    void ConvertBlock(const uint8_t* in, uint8_t* out) override { std::memcpy(out, in, 2); }
};

}  // namespace

MmResult OpenConversionStream(const WaveFormat& source, const WaveFormat& destination,
                              std::unique_ptr<ConversionStream>& stream) {
    // Emptied first, so every failure leaves the caller with no stream.
    stream.reset();
    // Both sides must be the voice PCM shape, so a copy stream never changes the format.
    if (IsVoicePcm(source) && IsVoicePcm(destination)) {
        stream = std::make_unique<PcmCopyStream>();
        return kMmNoError;
    }
    const bool encodes = IsVoicePcm(source) && IsVoiceGsm(destination);
    const bool decodes = IsVoiceGsm(source) && IsVoicePcm(destination);
    if (!encodes && !decodes) return kAcmNotPossible;
    auto gsm = std::make_unique<GsmStream>(encodes);
    if (!gsm->Ready()) return kMmNoMem;
    stream = std::move(gsm);
    return kMmNoError;
}

MmResult MaxFormatSize(uint32_t& size) {
    // The GSM record is the largest that any stream here takes; PCM's is 16 bytes.
    size = static_cast<uint32_t>(WaveFormatSize(Gsm610Format8k()));
    return kMmNoError;
}

MmResult SuggestFormat(const WaveFormat& source, WaveFormat& destination, uint32_t size, uint32_t flags) {
    constexpr uint32_t known = kSuggestTag | kSuggestChannels | kSuggestSamplesPerSec | kSuggestBitsPerSample;
    if ((flags & ~known) != 0) return kMmInvalFlag;
    if (!IsVoicePcm(source)) return kAcmNotPossible;
    // Without kSuggestTag, GSM 6.10 is suggested.
    const bool wantsPcm = (flags & kSuggestTag) != 0 && destination.formatTag == kWaveFormatPcm;
    if ((flags & kSuggestTag) != 0 && !wantsPcm && destination.formatTag != kWaveFormatGsm610)
        return kAcmNotPossible;
    // The PCM suggestion is the source format itself, which IsVoicePcm has already checked.
    const WaveFormat suggestion = wantsPcm ? source : Gsm610Format8k();
    if (((flags & kSuggestChannels) != 0 && destination.channels != suggestion.channels) ||
        ((flags & kSuggestSamplesPerSec) != 0 && destination.samplesPerSec != suggestion.samplesPerSec) ||
        ((flags & kSuggestBitsPerSample) != 0 && destination.bitsPerSample != suggestion.bitsPerSample))
        return kAcmNotPossible;
    // Room is checked only after the fields match, so a mismatch reports kAcmNotPossible even when
    // the room is short.
    if (size < WaveFormatSize(suggestion)) return kMmInvalParam;
    destination = suggestion;
    return kMmNoError;
}

MmResult FormatTagSize(uint16_t formatTag, uint32_t& size) {
    if (formatTag == kWaveFormatGsm610) {
        size = static_cast<uint32_t>(WaveFormatSize(Gsm610Format8k()));
    } else if (formatTag == kWaveFormatPcm) {
        size = 16;  // the PCM record without its extra-size field
    } else {
        return kAcmNotPossible;
    }
    return kMmNoError;
}

}  // namespace platform
