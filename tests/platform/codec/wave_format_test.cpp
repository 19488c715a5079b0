// The format record as a file holds it, byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wave_format.h"

namespace {

using platform::StoreWaveFormat;

TEST(WaveFormatRecord, GsmRecordIsTheTwentyBytesOfItsFieldsLittleEndian) {
    // tag 49, 1 channel, 8000/s, 1625 bytes/s, align 65, 0 bits, 2 extra bytes holding 320
    const std::vector<uint8_t> want = {0x31, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x59, 0x06,
                                       0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x02, 0x00, 0x40, 0x01};
    // Filling the buffer with 0xEE and giving 32 bytes of room lets the test see that the call
    // stops at the record's own length, not at the room it was given.
    std::vector<uint8_t> out(32, 0xEE);
    // The return value is the count of bytes written, so 20 here means the whole record and
    // nothing more.
    ASSERT_EQ(StoreWaveFormat(platform::Gsm610Format8k(), out.data(), out.size()), 20u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20), want);
    EXPECT_EQ(out[20], 0xEE) << "nothing written past the record";
}

TEST(WaveFormatRecord, PcmRecordEndsWithAZeroExtraSizeAndIsCutToTheRoomGiven) {
    const std::vector<uint8_t> want = {0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80,
                                       0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00};
    // Exactly 18 bytes of room, the full length of this record including its trailing zero extra
    // size.
    std::vector<uint8_t> out(18);
    ASSERT_EQ(StoreWaveFormat(platform::PcmFormat8k16Mono(), out.data(), out.size()), 18u);
    EXPECT_EQ(out, want);
    // With 16 bytes of room the call still succeeds but writes only a prefix of the record, and
    // its return value drops to the room given.
    std::vector<uint8_t> part(16);
    EXPECT_EQ(StoreWaveFormat(platform::PcmFormat8k16Mono(), part.data(), part.size()), 16u);
    EXPECT_EQ(part, std::vector<uint8_t>(want.begin(), want.begin() + 16));
}

}  // namespace
