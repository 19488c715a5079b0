// GSM 6.10 streams: the bytes libgsm itself gives in the two-frame packing, the start flag, the size
// queries, the flags and used lengths, and the format queries.
#include <gtest/gtest.h>

#include <gsm.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/codec/codec.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// One block is 320 16-bit samples: 640 bytes, 40 ms at 8000 Hz. It encodes to 65 bytes, two GSM
// frames packed together.
constexpr uint32_t kPcm = 640;
constexpr uint32_t kGsm = 65;

// A speech-like test signal: two tones with a slow swell, plus noise.
Bytes VoiceLikePcm(int blocks, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    Bytes out;
    // Each sample is stored as little-endian 16-bit: low byte first, then high byte.
    for (int i = 0; i < blocks * 320; ++i) {
        const double t = i / 8000.0;
        // The peak is at most 6000 + 2500 + 300 = 8800, well inside the int16 range, so the cast
        // never wraps.
        const double v = 6000 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                         2500 * std::sin(2 * M_PI * 1230 * t) + noise(rng);
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>(s >> 8));
    }
    return out;
}

// The caller owns the returned handle and must release it with gsm_destroy.
gsm Wav49State() {
    gsm g = gsm_create();
    int on = 1;
    gsm_option(g, GSM_OPT_WAV49, &on);
    return g;
}

// libgsm used directly as wave files pack it: 160 samples to out, 160 to out + 32.
Bytes ReferenceEncode(const Bytes& pcm) {
    gsm g = Wav49State();
    // Integer division ignores a partial trailing block.
    Bytes out(pcm.size() / kPcm * kGsm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < pcm.size() / kPcm; ++b) {
        std::memcpy(s.data(), pcm.data() + b * kPcm, kPcm);
        // The two frames of each block go through one libgsm state in turn, at the offsets the
        // comment above gives.
        gsm_encode(g, s.data(), out.data() + b * kGsm);
        gsm_encode(g, s.data() + 160, out.data() + b * kGsm + 32);
    }
    gsm_destroy(g);
    return out;
}

// Decoding reads from in and in + 33.
Bytes ReferenceDecode(Bytes gsmBytes) {
    gsm g = Wav49State();
    Bytes out(gsmBytes.size() / kGsm * kPcm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < gsmBytes.size() / kGsm; ++b) {
        gsm_decode(g, gsmBytes.data() + b * kGsm, s.data());
        // Each block's two frames are decoded into 320 samples and then copied out as 640 bytes.
        gsm_decode(g, gsmBytes.data() + b * kGsm + 33, s.data() + 160);
        std::memcpy(out.data() + b * kPcm, s.data(), kPcm);
    }
    gsm_destroy(g);
    return out;
}

// A failed open is recorded as a test failure, and whatever stream pointer the open left is
// returned.
std::unique_ptr<ConversionStream> Open(const WaveFormat& from, const WaveFormat& to) {
    std::unique_ptr<ConversionStream> s;
    EXPECT_EQ(OpenConversionStream(from, to, s), kMmNoError);
    return s;
}

std::unique_ptr<ConversionStream> Encoder() { return Open(PcmFormat8k16Mono(), Gsm610Format8k()); }
std::unique_ptr<ConversionStream> Decoder() { return Open(Gsm610Format8k(), PcmFormat8k16Mono()); }

// The outcome of one Convert call: its result, the header's used lengths, and the destination
// bytes cut to the used length.
struct Converted {
    MmResult result;
    uint32_t sourceUsed;
    uint32_t destinationUsed;
    Bytes out;
};

// One prepared header around the caller's data, as the station sets one up per block.
Converted Convert(ConversionStream& s, Bytes in, uint32_t destinationRoom, uint32_t flags) {
    Bytes out(destinationRoom);
    StreamHeader h;
    h.source = in.data();
    h.sourceLength = static_cast<uint32_t>(in.size());
    h.destination = out.data();
    h.destinationLength = destinationRoom;
    EXPECT_EQ(s.PrepareHeader(h), kMmNoError);
    const MmResult r = s.Convert(h, flags);
    EXPECT_EQ(s.UnprepareHeader(h), kMmNoError);
    out.resize(h.destinationLengthUsed);
    return {r, h.sourceLengthUsed, h.destinationLengthUsed, out};
}

// Block by block, the start flag on the first block only, as the station's encoder runs.
Bytes ConvertBlocks(ConversionStream& s, const Bytes& in, uint32_t inBlock, uint32_t outBlock) {
    Bytes out;
    uint32_t flags = kConvertBlockAlign | kConvertStart;
    for (size_t at = 0; at < in.size(); at += inBlock) {
        const Converted c = Convert(s, Bytes(in.begin() + at, in.begin() + at + inBlock), outBlock, flags);
        EXPECT_EQ(c.result, kMmNoError);
        out.insert(out.end(), c.out.begin(), c.out.end());
        flags &= ~kConvertStart;
    }
    return out;
}

TEST(GsmStream, EncodesBlockByBlockExactlyAsLibgsmInWavePacking) {
    // 25 blocks is one second of signal.
    const Bytes pcm = VoiceLikePcm(25, 1);
    auto enc = Encoder();
    EXPECT_EQ(ConvertBlocks(*enc, pcm, kPcm, kGsm), ReferenceEncode(pcm));
}

TEST(GsmStream, DecodesExactlyAsLibgsmAlsoBytesThatNoEncoderMade) {
    std::mt19937 rng(7);
    Bytes garbage(20 * kGsm);
    // Twenty blocks of random bytes: the decoder must match libgsm on input no encoder produced.
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());
    for (const Bytes& gsmBytes : {ReferenceEncode(VoiceLikePcm(20, 2)), garbage}) {
        auto dec = Decoder();
        EXPECT_EQ(ConvertBlocks(*dec, gsmBytes, kGsm, kPcm), ReferenceDecode(gsmBytes));
    }
}

// One call converts all six blocks in a single pass. It must use all 3840 source bytes and give
// the same 390 bytes as the block-by-block reference.
TEST(GsmStream, SeveralBlocksInOneCallMatchOneBlockPerCall) {
    const Bytes pcm = VoiceLikePcm(6, 3);
    auto enc = Encoder();
    const Converted c = Convert(*enc, pcm, 6 * kGsm, kConvertBlockAlign | kConvertStart);
    EXPECT_EQ(c.sourceUsed, 6 * kPcm);
    EXPECT_EQ(c.out, ReferenceEncode(pcm));
}

// Five blocks of history change the encoder's state. Without kConvertStart the next block differs
// from a fresh encode; with it, the block matches.
TEST(GsmStream, StartFlagGivesAFreshStateAndWithoutItTheStateCarriesOn) {
    const Bytes history = VoiceLikePcm(5, 4);
    const Bytes block = VoiceLikePcm(1, 5);
    const Bytes fresh = ReferenceEncode(block);
    auto enc = Encoder();
    ConvertBlocks(*enc, history, kPcm, kGsm);
    EXPECT_NE(Convert(*enc, block, kGsm, kConvertBlockAlign).out, fresh) << "state carried over";
    EXPECT_EQ(Convert(*enc, block, kGsm, kConvertBlockAlign | kConvertStart).out, fresh);
}

// Three streams are called in turn for each block. Each must match its own reference, as though it
// had run alone.
TEST(GsmStream, StreamsKeepSeparateStatesWhenTheirCallsInterleave) {
    const Bytes a = VoiceLikePcm(8, 6), b = VoiceLikePcm(8, 7);
    const Bytes bEncoded = ReferenceEncode(b);
    auto encA = Encoder(), encB = Encoder(), dec = Decoder();
    Bytes outA, outB, decoded;
    uint32_t flags = kConvertBlockAlign | kConvertStart;
    for (size_t at = 0; at < a.size(); at += kPcm) {
        const Converted ca = Convert(*encA, Bytes(a.begin() + at, a.begin() + at + kPcm), kGsm, flags);
        // at / kPcm is the block index, so the decoder gets the encoded block that matches b's
        // block at the same position.
        const Converted cd = Convert(*dec, Bytes(bEncoded.begin() + at / kPcm * kGsm,
                                                 bEncoded.begin() + (at / kPcm + 1) * kGsm), kPcm, flags);
        const Converted cb = Convert(*encB, Bytes(b.begin() + at, b.begin() + at + kPcm), kGsm, flags);
        outA.insert(outA.end(), ca.out.begin(), ca.out.end());
        outB.insert(outB.end(), cb.out.begin(), cb.out.end());
        decoded.insert(decoded.end(), cd.out.begin(), cd.out.end());
        flags = kConvertBlockAlign;
    }
    EXPECT_EQ(outA, ReferenceEncode(a));
    EXPECT_EQ(outB, bEncoded);
    EXPECT_EQ(decoded, ReferenceDecode(bEncoded));
}

TEST(GsmStream, EndFlagPadsAPartialLastBlockWithSilenceAndStaysUsable) {
    // 740 bytes: one whole block and 100 bytes more. The reference pads with zeros up to 1280
    // bytes, two whole blocks.
    Bytes pcm = VoiceLikePcm(2, 8);
    pcm.resize(kPcm + 100);
    Bytes padded = pcm;
    padded.resize(2 * kPcm, 0);
    auto enc = Encoder();
    const Converted c = Convert(*enc, pcm, 2 * kGsm, kConvertStart | kConvertEnd);
    EXPECT_EQ(c.result, kMmNoError);
    EXPECT_EQ(c.sourceUsed, kPcm + 100);
    EXPECT_EQ(c.out, ReferenceEncode(padded));
    // Later blocks keep the end flag without block alignment; each still converts.
    EXPECT_EQ(Convert(*enc, VoiceLikePcm(1, 9), kGsm, kConvertEnd).destinationUsed, kGsm);
}

struct ConvertCase {
    const char* name;
    bool encodes;
    uint32_t sourceBytes, destinationRoom, flags;
    MmResult result;
    uint32_t sourceUsed, destinationUsed;
};

TEST(GsmStream, UsedLengthsFollowTheFlagsAndTheRoom) {
    // Worked cases: 700 bytes, block-aligned, use one block (640 to 65). With kConvertEnd the
    // 60-byte tail is padded to a second block (130), but only if there is room: with 65 bytes of
    // room it stays at one. 639 bytes is under a block, so nothing is used. A decoder never
    // decodes 64 bytes, even with kConvertEnd. The unknown flag 0x02 is refused before any lengths
    // are checked.
    const ConvertCase cases[] = {
        {"block-aligned: a partial tail stays unused", true, 700, 130, kConvertBlockAlign, 0, 640, 65},
        {"end: the tail is padded into a block", true, 700, 130, kConvertEnd, 0, 700, 130},
        {"end without room for the tail", true, 700, 65, kConvertEnd, 0, 640, 65},
        {"destination limits the blocks", true, 3 * 640, 2 * 65, kConvertBlockAlign, 0, 1280, 130},
        {"nothing to convert uses nothing", true, 0, 65, kConvertBlockAlign, 0, 0, 0},
        {"less than a block uses nothing", true, 639, 65, kConvertBlockAlign, 0, 0, 0},
        {"decoder: a partial block is never decoded", false, 64, 640, kConvertEnd, 0, 0, 0},
        {"decoder: two blocks", false, 130, 1280, kConvertBlockAlign, 0, 130, 1280},
        {"unknown flag bit", true, 640, 65, 0x02, kMmInvalFlag, 0, 0},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.encodes ? Encoder() : Decoder();
        // The source content does not matter here, only its length. kConvertStart is added to
        // every case so each starts fresh.
        const Converted got = Convert(*s, Bytes(c.sourceBytes, 1), c.destinationRoom, c.flags | kConvertStart);
        EXPECT_EQ(got.result, c.result);
        if (c.result != kMmNoError) continue;
        EXPECT_EQ(got.sourceUsed, c.sourceUsed);
        EXPECT_EQ(got.destinationUsed, c.destinationUsed);
    }
}

TEST(GsmStream, HeadersMustBePreparedBeforeUseAndOnlyOnceUnprepared) {
    auto enc = Encoder();
    Bytes in(kPcm), out(kGsm);
    StreamHeader h;
    h.source = in.data();
    h.sourceLength = kPcm;
    h.destination = out.data();
    h.destinationLength = kGsm;
    // An unprepared header is refused by both Convert and UnprepareHeader. After one unprepare it
    // is unprepared again and refused the same way.
    EXPECT_EQ(enc->Convert(h, kConvertBlockAlign), kAcmUnprepared);
    EXPECT_EQ(enc->UnprepareHeader(h), kAcmUnprepared);
    ASSERT_EQ(enc->PrepareHeader(h), kMmNoError);
    EXPECT_EQ(enc->Convert(h, kConvertBlockAlign), kMmNoError);
    EXPECT_NE(h.status & kStreamHeaderDone, 0u);
    EXPECT_EQ(enc->UnprepareHeader(h), kMmNoError);
    EXPECT_EQ(enc->UnprepareHeader(h), kAcmUnprepared);
    // A header with only a source length, and no source or destination set, is refused at prepare.
    StreamHeader missing;
    missing.sourceLength = kPcm;
    EXPECT_EQ(enc->PrepareHeader(missing), kMmInvalParam);
}

struct SizeCase {
    const char* name;
    WaveFormat from, to;
    uint32_t bytes, flags;
    MmResult result;
    uint32_t size;
};

TEST(ConversionStreamSize, AnswersForEitherSide) {
    const WaveFormat pcm = PcmFormat8k16Mono(), gsm610 = Gsm610Format8k();
    // kSizeOfSource gives the bytes the given source converts into. A partial PCM block counts as
    // whole: 641 gives 130. kSizeOfDestination gives the source that fits the given output: 65
    // encoded bytes hold 640. Too few bytes for a block, or none, is kAcmNotPossible. The decoder
    // does not round 64 up to a block.
    const SizeCase cases[] = {
        {"one PCM block encodes to 65", pcm, gsm610, 640, kSizeOfSource, 0, 65},
        {"a partial PCM block still takes a whole block", pcm, gsm610, 641, kSizeOfSource, 0, 130},
        {"65 encoded bytes hold one PCM block", pcm, gsm610, 65, kSizeOfDestination, 0, 640},
        {"too small for one encoded block", pcm, gsm610, 64, kSizeOfDestination, kAcmNotPossible, 0},
        {"no source bytes", pcm, gsm610, 0, kSizeOfSource, kAcmNotPossible, 0},
        {"one block decodes to 640", gsm610, pcm, 65, kSizeOfSource, 0, 640},
        {"640 PCM bytes come from 65", gsm610, pcm, 640, kSizeOfDestination, 0, 65},
        {"less than a block decodes to nothing", gsm610, pcm, 64, kSizeOfSource, kAcmNotPossible, 0},
        {"PCM to PCM keeps the size", pcm, pcm, 640, kSizeOfSource, 0, 640},
        {"unknown size flag", pcm, gsm610, 640, 7, kMmInvalFlag, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Open(c.from, c.to);
        uint32_t size = 0;
        // The size is checked only when the query succeeds.
        EXPECT_EQ(s->Size(c.bytes, size, c.flags), c.result);
        if (c.result == kMmNoError) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(ConversionStreamOpen, TakesTheVoiceFormatsOnly) {
    const WaveFormat pcm = PcmFormat8k16Mono(), gsm610 = Gsm610Format8k();
    WaveFormat pcm16k = pcm;
    pcm16k.samplesPerSec = 16000;
    pcm16k.avgBytesPerSec = 32000;
    WaveFormat gsmNoBlock = gsm610;
    gsmNoBlock.extraSize = 0;
    // Only 8 kHz PCM to GSM 6.10, GSM to PCM, and PCM to PCM open. Setting extraSize to 0 drops
    // the GSM record's samples per block, which is refused. A stream exists exactly when the open
    // succeeds.
    const struct {
        const char* name;
        WaveFormat from, to;
        MmResult result;
    } cases[] = {
        {"encoder", pcm, gsm610, 0},
        {"decoder", gsm610, pcm, 0},
        {"PCM to PCM for a missing codec", pcm, pcm, 0},
        {"GSM to GSM", gsm610, gsm610, kAcmNotPossible},
        {"another sample rate", pcm16k, gsm610, kAcmNotPossible},
        {"GSM without its samples per block", gsmNoBlock, pcm, kAcmNotPossible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ConversionStream> s;
        EXPECT_EQ(OpenConversionStream(c.from, c.to, s), c.result);
        EXPECT_EQ(s != nullptr, c.result == kMmNoError);
    }
}

TEST(ConversionStreamOpen, PcmToPcmCopiesWholeSamples) {
    auto s = Open(PcmFormat8k16Mono(), PcmFormat8k16Mono());
    const Bytes pcm = VoiceLikePcm(1, 10);
    // The 641st byte is half a sample. Block alignment leaves it unused, even with kConvertEnd.
    const Converted c = Convert(*s, Bytes(pcm.begin(), pcm.begin() + 641), 640, kConvertBlockAlign | kConvertEnd);
    EXPECT_EQ(c.sourceUsed, 640u);
    EXPECT_EQ(c.out, Bytes(pcm.begin(), pcm.begin() + 640));
}

TEST(FormatQueries, SuggestionMaxSizeAndTagSizes) {
    uint32_t max = 0;
    ASSERT_EQ(MaxFormatSize(max), kMmNoError);
    // 20 is the largest format record, the GSM one. The PCM record is 16.
    EXPECT_EQ(max, 20u);

    WaveFormat dst;
    dst.formatTag = kWaveFormatGsm610;
    // With kSuggestTag the destination's tag chooses the format, and the rest of the record is
    // filled in to match.
    ASSERT_EQ(SuggestFormat(PcmFormat8k16Mono(), dst, max, kSuggestTag), kMmNoError);
    EXPECT_TRUE(SameWaveFormat(dst, Gsm610Format8k()));

    WaveFormat pcm;
    pcm.formatTag = kWaveFormatPcm;
    ASSERT_EQ(SuggestFormat(PcmFormat8k16Mono(), pcm, max, kSuggestTag), kMmNoError);
    EXPECT_TRUE(SameWaveFormat(pcm, PcmFormat8k16Mono()));

    WaveFormat other;
    other.formatTag = 2;
    EXPECT_EQ(SuggestFormat(PcmFormat8k16Mono(), other, max, kSuggestTag), kAcmNotPossible);
    EXPECT_EQ(other.formatTag, 2) << "a refused suggestion leaves the record alone";
    WaveFormat small;
    small.formatTag = kWaveFormatGsm610;
    // 18 bytes of room is less than the 20 a GSM record needs. The next call's flag, 0x1, is not a
    // known suggest flag.
    EXPECT_EQ(SuggestFormat(PcmFormat8k16Mono(), small, 18, kSuggestTag), kMmInvalParam);
    EXPECT_EQ(SuggestFormat(PcmFormat8k16Mono(), small, max, 0x1), kMmInvalFlag);

    uint32_t size = 0;
    EXPECT_EQ(FormatTagSize(kWaveFormatGsm610, size), kMmNoError);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(FormatTagSize(kWaveFormatPcm, size), kMmNoError);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(FormatTagSize(2, size), kAcmNotPossible);
}

}  // namespace
