// An options file put together byte by byte from the layout's offset table, independent of the
// station's own writer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each setter writes through Put, which grows the buffer when a field reaches past its end, and
// returns the image so that calls chain. Multi-byte values are written least significant byte
// first.
class OptionsImage {
public:
    // Offsets of the table.
    enum : int {
        Version = 0, ServerModeAt = 15, Port1At = 16, Port2At = 20, ServerPort1At = 22,
        ServerPort2At = 26, ClientPort2At = 28, AutoConnectAt = 30, StayServerOnAt = 31, TextsAt = 32,
        InDevNAt = 300, OutDevNAt = 304, MicBoostAt = 308, VoxOnLevelAt = 312, VoxOffLevelAt = 314,
        SilenceThresholdAt = 316, JitterBuffersAt = 318, ComfortNoiseLevelAt = 322,
        RecBufferEnabledAt = 324, AutoLevelAt = 325,
        LptBaseAt = 500, LptRxThresholdAt = 504, RXModeAt = 508, TXModeAt = 512,
        FControlEnabledAt = 516, PttOffTimeAt = 517, CliTimeOutAt = 525,
        StayOnTopAt = 700, LanguageAt = 701,
        OwnAdvOnAt = 720, OwnAdvIntervalAt = 721, PeerAdvOnAt = 730, PeerAdvIntervalAt = 731,
        // FullSize is the length of a complete file; the station's writer produces exactly this
        // many bytes.
        FullSize = 900,
    };

    // Bytes never written keep the filler, so gaps in the layout do not hold zeros.
    explicit OptionsImage(uint8_t filler = 0xA5) : bytes_(FullSize, static_cast<char>(filler)) {}

    OptionsImage& U8(int at, uint8_t v) { return Put(at, &v, 1); }
    // For example, 40000 cast to int16_t is -25536, which is written as 0x40 and then 0x9C.
    OptionsImage& I16(int at, int16_t v) { return Le(at, static_cast<uint16_t>(v), 2); }
    OptionsImage& I32(int at, int32_t v) { return Le(at, static_cast<uint32_t>(v), 4); }
    // bit_cast keeps the bit pattern, so NaN and infinity are written exactly as given.
    OptionsImage& F32(int at, float v) { return Le(at, std::bit_cast<uint32_t>(v), 4); }
    OptionsImage& F64(int at, double v) { return Le(at, std::bit_cast<uint64_t>(v), 8); }
    OptionsImage& Chars(int at, const std::string& text) { return Put(at, text.data(), text.size()); }

    // The four texts back to back from offset 32: a 32-bit length, then the bytes.
    OptionsImage& Texts(const std::vector<std::string>& texts) {
        int at = TextsAt;
        for (const auto& text : texts) {
            I32(at, static_cast<int32_t>(text.size()));
            Chars(at + 4, text);
            // Each text advances the offset by its 4-byte length plus its bytes, with no padding
            // between texts.
            at += 4 + static_cast<int>(text.size());
        }
        return *this;
    }
    // A text length written as it stands, however wrong.
    OptionsImage& RawLength(int at, int32_t length) { return I32(at, length); }

    // After a shrink, a later Put past the end grows the buffer again.
    OptionsImage& Truncate(size_t size) {
        bytes_.resize(size);
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

    // Needs at least at+4 bytes in the buffer, and builds the 32-bit value low byte first.
    static int32_t ReadI32(const std::string& bytes, int at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        return static_cast<int32_t>(v);
    }

private:
    OptionsImage& Put(int at, const void* data, size_t n) {
        // Growing through resize adds zero bytes, not the filler.
        if (bytes_.size() < at + n) bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, data, n);
        return *this;
    }
    OptionsImage& Le(int at, uint64_t v, int width) {
        uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        return Put(at, b, width);
    }
    std::string bytes_;
};
