// Reception: golden GSM blocks decoded into the queue, the last-block flags, the comfort noise of a
// silence slot, the level sums and the auto-level gain, and whole records in RecBuffer while the
// decoder and the silence fill run at once.
#include <atomic>
#include <thread>

#include "station/audio/capture.h"
#include "station/audio/levels.h"
#include "station/audio/mm_text.h"
#include "station/audio/comfort_noise.h"
#include "tests/station/audio/playout_fixture.h"
#include "tests/station/audio/stream_signals.h"

namespace {

using namespace playout_test;

// RecBuffer from its start, as the replay reads it: each command byte, then its block for code 1.
struct Record {
    uint8_t code;
    Bytes block;
};
std::vector<Record> ReadRecords() {
    std::vector<Record> out;
    RecBufferInst->Rewind();
    uint8_t code = 0;
    while (RecBufferInst->Read(&code, 1) == 1 && code != 0) {
        Record r{code, {}};
        if (code == 1) {
            r.block.resize(Gsm);
            if (RecBufferInst->Read(r.block.data(), int(Gsm)) != int(Gsm)) break;
        }
        out.push_back(std::move(r));
    }
    return out;
}

TEST_F(PlayoutTest, GoldenBlocksQueueExactlyAsLibgsmDecodesThemAndAreRecorded) {
    JitterBuffers = 100;  // nothing starts: the queue keeps every block
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(12, 11));
    const Bytes pcm = GsmDecode(blocks);
    for (int b = 0; b < 12; ++b) ASSERT_EQ(Decode(blocks.data() + b * Gsm), 1);
    ASSERT_EQ(OutQueuedSlots, 12u);
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(Slot(b), Bytes(pcm.begin() + b * Pcm, pcm.begin() + (b + 1) * Pcm)) << "block " << b;
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 12u);
    for (int b = 0; b < 12; ++b) {
        EXPECT_EQ(records[b].code, 1);
        EXPECT_EQ(records[b].block, Bytes(blocks.begin() + b * Gsm, blocks.begin() + (b + 1) * Gsm));
    }
}

TEST_F(PlayoutTest, LastBlockIsDecodedWithTheEndFlagWhichThenStays) {
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    EXPECT_EQ(OutConvertFlags, platform::kConvertBlockAlign | platform::kConvertStart);
    const Bytes blocks = GsmEncode(VoiceLikePcm(3, 5));
    ASSERT_EQ(Decode(blocks.data()), 1);
    EXPECT_EQ(OutConvertFlags, platform::kConvertBlockAlign) << "start is dropped after the first";
    ASSERT_EQ(Decode(blocks.data() + Gsm, 1), 1);
    EXPECT_EQ(OutConvertFlags, platform::kConvertEnd);
    ASSERT_EQ(Decode(blocks.data() + 2 * Gsm), 1);
    EXPECT_EQ(OutConvertFlags, platform::kConvertEnd) << "until the next open";
    // Decoding goes on with the same coder state, so the slots still match one libgsm stream.
    const Bytes pcm = GsmDecode(blocks);
    EXPECT_EQ(Slot(2), Bytes(pcm.begin() + 2 * Pcm, pcm.end()));
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].code, 1) << "a last block is recorded as R_SOUND";
    ASSERT_EQ(OutOpen(), 1);
    EXPECT_EQ(OutConvertFlags, platform::kConvertBlockAlign | platform::kConvertStart);
}

struct NoiseCase {
    const char* name;
    int16_t level;
    int low;
    int high;
};

constexpr NoiseCase NoiseCases[] = {
    {"default level 100 stays within 50", 100, -50, 50},
    {"level 10 stays within 5", 10, -5, 5},
    {"level 300 stays within 150", 300, -150, 150},
    {"level 0 counts as 1 and does not divide by zero", 0, 0, 1},
    {"negative level counts as 1", -20, 0, 1},
};

class ComfortNoise : public PlayoutTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(ComfortNoise, SilenceSlotHoldsNoiseWithinItsLevelAndIsRecorded) {
    const NoiseCase& row = GetParam();
    ComfortNoiseLevel = row.level;
    JitterBuffers = 100;
    ASSERT_EQ(OutOpen(), 1);
    SeedRandom(12345);
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(FillSilence(&SilenceFill));
    ASSERT_EQ(OutQueuedSlots, 4u);
    int low = 1 << 20, high = -(1 << 20);
    for (int k = 0; k < 4; ++k) {
        const Bytes slot = Slot(k);
        for (int i = 0; i < 320; ++i) {
            low = std::min<int>(low, SampleAt(slot.data(), i));
            high = std::max<int>(high, SampleAt(slot.data(), i));
        }
    }
    EXPECT_EQ(low, row.low) << "1280 even draws reach the low end";
    EXPECT_LE(high, row.high);
    // The top value needs one of the few largest draws; the one below it is common.
    if (row.high > 1) {
        EXPECT_GE(high, row.high - 1);
    }
    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), 4u);
    for (const Record& r : records) EXPECT_EQ(r.code, 2);
    EXPECT_EQ(LevelCount, 0) << "a silence slot adds no level";
}

INSTANTIATE_TEST_SUITE_P(Table, ComfortNoise, ::testing::ValuesIn(NoiseCases), RowName());

TEST(ComfortNoiseGenerator, DrawsFifteenBitValues) {
    SeedRandom(99);
    int high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = Random15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        high = std::max(high, v);
    }
    EXPECT_GT(high, 32000);
}

struct GainCase {
    const char* name;
    int32_t sum;
    int16_t count;
    uint8_t autoLevel;
    uint8_t writing;
    float expected;  // 0: about 1.40 / 0.70 cases use tolerance below
    float tolerance;
};

constexpr float Unchanged = 1.0001f;

constexpr GainCase GainCases[] = {
    {"mean 251 doubles the gain", 2259, 9, 1, 1, 2.0f, 0.0f},
    {"mean 1000 gives about 1.40", 9000, 9, 1, 1, 1.3997f, 0.0005f},
    {"mean 2510 gives no gain", 22590, 9, 1, 1, NoGain, 0.0f},
    {"mean 1994 lies in the no-gain band", 17946, 9, 1, 1, NoGain, 0.0f},
    {"mean 5000 lowers to about 0.70", 45000, 9, 1, 1, 0.7007f, 0.0005f},
    {"mean 0 gives no gain", 0, 9, 1, 1, NoGain, 0.0f},
    {"negative mean gives no gain", -900, 9, 1, 1, NoGain, 0.0f},
    {"seven levels are too few", 1757, 7, 1, 1, Unchanged, 0.0f},
    {"auto-level off computes nothing", 2259, 9, 0, 1, Unchanged, 0.0f},
    {"a reception not being recorded computes nothing", 2259, 9, 1, 0, Unchanged, 0.0f},
};

class AutoLevelGain : public PlayoutTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(AutoLevelGain, GainFromThePrebufferedLevels) {
    const GainCase& row = GetParam();
    LevelSum = row.sum;
    LevelCount = row.count;
    AutoLevel = row.autoLevel;
    RecBufferInst->Writing = row.writing;
    AutoLevelStep();
    if (row.tolerance > 0) EXPECT_NEAR(OutGain, row.expected, row.tolerance);
    else EXPECT_EQ(OutGain, row.expected);
    const bool computed = OutGain != Unchanged;
    EXPECT_EQ(LevelCount, computed ? 0 : row.count);
    EXPECT_EQ(LevelSum, computed ? 0 : row.sum);
}

INSTANTIATE_TEST_SUITE_P(Table, AutoLevelGain, ::testing::ValuesIn(GainCases), RowName());

// JitterBuffers 4: blocks 1 to 3 add their levels, block 4 does not, block 5 starts the device;
// three levels are too few for a gain.
TEST_F(PlayoutTest, PrebufferedLevelsOfAReceptionAndTheGainTheyLeave) {
    AutoLevel = 1;
    ASSERT_EQ(OutOpen(), 1);
    const Bytes blocks = GsmEncode(VoiceLikePcm(5, 9));
    const Bytes pcm = GsmDecode(blocks);
    int32_t sum = 0;
    for (int b = 0; b < 3; ++b) sum += BufferLevel(pcm.data() + b * Pcm, int(Pcm));
    for (int b = 0; b < 5; ++b) ASSERT_EQ(Decode(blocks.data() + b * Gsm), 1);
    EXPECT_EQ(LevelCount, 3);
    EXPECT_EQ(LevelSum, sum);
    EXPECT_EQ(InputLevel, BufferLevel(pcm.data() + 2 * Pcm, int(Pcm)));
    EXPECT_EQ(Playing, 1);
    EXPECT_EQ(OutGain, Unchanged);
}

// The decoder (under DecodeLock) and the silence fill (without it) record at the same time: every
// record reads back whole, each block after its own code byte.
TEST_F(PlayoutTest, RecordsStayWholeWhileDecodeAndSilenceRunAtOnce) {
    JitterBuffers = 1000;
    ASSERT_EQ(OutOpen(), 1);
    constexpr int Count = 300;
    Bytes blocks(Count * Gsm);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 7 + i / Gsm);
    std::atomic<bool> done{false};
    std::thread device([&] {
        // Takes the head as a device would, so the queue never fills.
        while (!done) {
            {
                platform::CriticalSectionGuard guard(OutLock);
                while (OutQueuedSlots > 0) TakeOutHead();
            }
            std::this_thread::yield();
        }
    });
    std::thread silence([] {
        for (int k = 0; k < Count; ++k) FillSilence(&SilenceFill);
    });
    for (int b = 0; b < Count; ++b) Decode(blocks.data() + b * Gsm);
    silence.join();
    done = true;
    device.join();

    const auto records = ReadRecords();
    ASSERT_EQ(records.size(), size_t(2 * Count));
    int next = 0, silences = 0;
    for (const Record& r : records) {
        if (r.code == 2) {
            ++silences;
            continue;
        }
        ASSERT_EQ(r.code, 1);
        ASSERT_EQ(r.block, Bytes(blocks.begin() + next * Gsm, blocks.begin() + (next + 1) * Gsm)) << "block " << next;
        ++next;
    }
    EXPECT_EQ(next, Count);
    EXPECT_EQ(silences, Count);
}

// The coding rule on the receiving side, tried on the captured signals as libgsm encodes them
// under it: after an earlier reception that ended in a silence, each run of sound blocks is
// decoded from a fresh state, so the queue holds block for block the reference decode of the
// encode of the input, and a steady tone comes out within 1 dB of its level at the input.
class StreamDecodingTest : public PlayoutTest, public ::testing::WithParamInterface<stream_signals::Signal> {};

TEST_P(StreamDecodingTest, EachRunOfSoundIsDecodedAfreshAsTheReferenceDecodesTheInput) {
    const stream_signals::Signal& signal = GetParam();
    JitterBuffers = 100;  // nothing starts: the queue keeps every block
    ASSERT_EQ(OutOpen(), 1);
    const Bytes earlier = GsmEncode(VoiceLikePcm(6, 2));
    for (int b = 0; b < 6; ++b) ASSERT_EQ(Decode(earlier.data() + b * Gsm), 1);
    ASSERT_TRUE(FillSilence(&SilenceFill));
    constexpr int first = 7;

    const Bytes sent = gsm_reference::ReferenceStreamEncode(signal.pcm, signal.sound);
    size_t next = 0;
    for (const bool sound : signal.sound) {
        if (sound) {
            ASSERT_EQ(Decode(sent.data() + next), 1);
            next += Gsm;
        } else {
            ASSERT_TRUE(FillSilence(&SilenceFill));
        }
    }
    ASSERT_EQ(OutQueuedSlots, first + signal.sound.size());

    Bytes played;
    for (size_t b = 0; b < signal.sound.size(); ++b) {
        const Bytes slot = Slot(first + static_cast<int>(b));
        played.insert(played.end(), slot.begin(), slot.end());
    }
    stream_signals::ExpectPlayedAsReference(signal, played);
}

INSTANTIATE_TEST_SUITE_P(Signals, StreamDecodingTest, ::testing::ValuesIn(stream_signals::All()), RowName{});

}  // namespace
