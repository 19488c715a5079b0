// The level, gain and result-text routines that the capture and the playout side share, and the
// wave format builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "station/audio/formats.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/settings.h"

namespace {

// Packs each signed sample as two bytes, low byte first. For example, -2 is 0xFFFE and becomes FE
// FF.
std::vector<uint8_t> Pcm(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(bits & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
    return bytes;
}

// The inverse of Pcm: the two bytes are joined into 16 bits and cast back, so 0xFFFE reads as -2
// again.
int16_t SampleOf(const std::vector<uint8_t>& bytes, size_t i) {
    return static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// Each test starts from SetDefaultSettings, because tests below change the global ZeroLevel.
class LevelsTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultSettings(); }
};

// SampleDistance is the sample's distance from ZeroLevel, and here ZeroLevel is the default. The
// one case that breaks the plain absolute value is -32768, which the row shows reading 32700.
TEST_F(LevelsTest, SampleDistanceTable) {
    struct Row {
        const char* name;
        int16_t sample;
        int16_t distance;
    } rows[] = {
        {"zero", 0, 0},
        {"positive", 1234, 1234},
        {"negative", -1234, 1234},
        {"largest positive", 32767, 32767},
        {"-32768 does not fit and reads 32700", -32768, 32700},
        {"-32767 fits", -32767, 32767},
    };
    for (const Row& row : rows) EXPECT_EQ(SampleDistance(row.sample), row.distance) << row.name;
}

TEST_F(LevelsTest, SampleDistanceCountsFromZeroLevel) {
    ZeroLevel = 100;
    EXPECT_EQ(SampleDistance(100), 0);
    EXPECT_EQ(SampleDistance(-100), 200);
    // -32768 - 100 wraps in 16 bits to 32668.
    EXPECT_EQ(SampleDistance(-32768), 32668);
}

// The rows show the level as the sum of the sample distances, divided by the byte count and then
// doubled, in integer steps. For the mixed row, 160 × 4 + 160 × 3 = 1120, and 1120 / 640 = 1,
// which doubled gives 2.
TEST_F(LevelsTest, BufferLevelTable) {
    std::vector<int16_t> oneLoud(320, 0);
    oneLoud[100] = 640;
    std::vector<int16_t> mixed(320, 0);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<int16_t>(i % 2 ? -3 : 4);
    struct Row {
        const char* name;
        std::vector<int16_t> samples;
        int16_t level;
    } rows[] = {
        {"320 samples of 1000", std::vector<int16_t>(320, 1000), 1000},
        {"one sample 640 among 319 zeros: 640 / 640 x 2", oneLoud, 2},
        {"signs do not cancel; odd mean rounds down to even", mixed, 2},
        {"full scale negative reads 32700", std::vector<int16_t>(320, -32768), 32700},
        {"a short block of 3 samples", {30, -30, 30}, 30},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = Pcm(row.samples);
        EXPECT_EQ(BufferLevel(bytes.data(), static_cast<int32_t>(bytes.size())), row.level) << row.name;
    }
}

// An empty block returns ZeroLevel itself rather than dividing by a byte count of zero.
TEST_F(LevelsTest, BufferLevelOfAnEmptyBlockIsZeroLevel) {
    ZeroLevel = 7;
    EXPECT_EQ(BufferLevel(nullptr, 0), 7);
}

// The stray byte is not summed but does count in the divisor: 1000 / 3 = 333, and 333 × 2 = 666.
TEST_F(LevelsTest, BufferLevelTakesOnlyWholeSamples) {
    // Three bytes: one sample of 1000 and a stray byte that is not read as a sample.
    std::vector<uint8_t> bytes = Pcm({1000});
    bytes.push_back(0xFF);
    EXPECT_EQ(BufferLevel(bytes.data(), 3), 1000 / 3 * 2);
}

// The rows bound the gain. Samples of magnitude up to 500 are left alone. A product that would
// reach 8000 or more leaves the sample unchanged, so 4000 × 2 stays 4000 while 3000 × 2 becomes
// 6000. Results are truncated toward zero: 1001 × 1.5 = 1501.5 gives 1501.
TEST_F(LevelsTest, ApplyGainTable) {
    struct Row {
        const char* name;
        int16_t sample;
        float gain;
        int16_t after;
    } rows[] = {
        {"quiet sample stays", 300, 2.0f, 300},
        {"sample at 500 stays", 500, 2.0f, 500},
        {"sample above 500 is amplified", 3000, 2.0f, 6000},
        {"negative sample is amplified", -3000, 2.0f, -6000},
        {"a result of 10000 would reach 8000: unchanged", 5000, 2.0f, 5000},
        {"a result of exactly 8000 is unchanged", 4000, 2.0f, 4000},
        {"loud negative sample stays", -30000, 2.0f, -30000},
        {"truncated toward zero", 1001, 1.5f, 1501},
        {"negative truncated toward zero", -1001, 1.5f, -1501},
    };
    for (const Row& row : rows) {
        // A zero sample follows the tested one and must stay zero, so the gain is seen to touch
        // only what it should.
        std::vector<uint8_t> bytes = Pcm({row.sample, 0});
        ApplyGain(bytes.data(), static_cast<int32_t>(bytes.size()), row.gain);
        EXPECT_EQ(SampleOf(bytes, 0), row.after) << row.name;
        EXPECT_EQ(SampleOf(bytes, 1), 0) << row.name;
    }
}

// Captures the text of every message box into shown, and answers MsgOk, so MmResultText's boxes
// can be counted without a real window.
class MmResultTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxSinkForTests([this](const std::string& text, const std::string&, platform::MsgButtons) {
            shown.push_back(text);
            return platform::MsgOk;
        });
    }
    void TearDown() override { platform::SetMessageBoxSinkForTests(nullptr); }
    std::vector<std::string> shown;
};

// The text is " MMS Error <code> : <name>", with the name kept exactly, trailing blanks included.
// Success gives an empty text. The rows show a box only for show == 1 with a positive code: 0, a
// negative code and show == 2 all stay silent.
TEST_F(MmResultTextTest, Table) {
    struct Row {
        const char* name;
        int32_t code;
        int show;
        std::string text;
        bool boxed;
    } rows[] = {
        {"success is empty and shows nothing", 0, 1, "", false},
        {"a named code without the box", 11, 0, " MMS Error 11 : MMSYSERR_INVALPARAM", false},
        {"an unknown code has an empty name, shown", 600, 1, " MMS Error 600 : ", true},
        {"trailing blanks are part of the name", 9, 0, " MMS Error 9 : MMSYSERR_BADERRNUM  ", false},
        {"a wave code", 33, 1, " MMS Error 33 : WAVERR_STILLPLAYING ", true},
        {"a codec code", 512, 0, " MMS Error 512 : ACMERR_NOTPOSSIBLE ", false},
        {"a negative code is never shown", -5, 1, " MMS Error -5 : ", false},
        {"show flags other than 1 show nothing", 5, 2, " MMS Error 5 : MMSYSERR_INVALHANDLE", false},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so the box count reflects only this call.
        shown.clear();
        EXPECT_EQ(MmResultText(row.code, row.show), row.text) << row.name;
        EXPECT_EQ(shown.size(), row.boxed ? 1u : 0u) << row.name;
        if (row.boxed && !shown.empty()) {
            EXPECT_EQ(shown[0], row.text) << row.name;
        }
    }
}

// Tag 1 builds 16-bit PCM at 16000 bytes per second and sets both sizes to 640. Tag 49 builds
// 65-byte blocks of 320 samples and sets a to 65 and b to 640. Any other tag returns 0 and zeroes
// the format.
TEST(MakeWaveFormatTest, BuildsBothFormatsAndRefusesOthers) {
    platform::WaveFormat format;
    int32_t a = -1, b = -1;
    ASSERT_EQ(MakeWaveFormat(format, a, b, 18, 1), 1);
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.avgBytesPerSec, 16000u);
    EXPECT_EQ(format.blockAlign, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.extraSize, 0);
    EXPECT_EQ(a, 640);
    EXPECT_EQ(b, 640);

    ASSERT_EQ(MakeWaveFormat(format, a, b, 18, 49), 49);
    EXPECT_EQ(format.avgBytesPerSec, 1625u);
    EXPECT_EQ(format.blockAlign, 65);
    EXPECT_EQ(format.bitsPerSample, 0);
    EXPECT_EQ(platform::SamplesPerBlock(format), 320);
    EXPECT_EQ(platform::WaveFormatSize(format), 20u);
    EXPECT_EQ(a, 65);
    EXPECT_EQ(b, 640);

    // Reset to -1, so the last call can show that a refused tag writes neither size.
    a = b = -1;
    EXPECT_EQ(MakeWaveFormat(format, a, b, 18, 2), 0);
    EXPECT_EQ(format.formatTag, 0);
    EXPECT_EQ(format.samplesPerSec, 0u);
    EXPECT_EQ(format.extraSize, 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
}

// Called with 4 instead of 18, an unknown tag zeroes only the tag and the channels. The GSM
// format's samplesPerSec and blockAlign survive.
TEST(MakeWaveFormatTest, ClearsOnlyTheLeadingBytesForAnUnknownTag) {
    platform::WaveFormat format = platform::Gsm610Format8k();
    int32_t a = 0, b = 0;
    EXPECT_EQ(MakeWaveFormat(format, a, b, 4, 7), 0);
    EXPECT_EQ(format.formatTag, 0);
    EXPECT_EQ(format.channels, 0);
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.blockAlign, 65);
}

}  // namespace
