// The wave devices over sound systems that run on their own clock, through real ALSA: the tests'
// plugin card (clock_card.cpp) and a private sound server with null sinks.
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/wave_in.h"
#include "platform/audio/wave_out.h"
#include "tests/common/clock_card_config.h"
#include "tests/common/private_pulse.h"
#include "tests/common/temp_folder.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;

// Plays `blocks` numbered blocks through the default device, keeping `inFlight` buffers queued
// and refilling each as it comes back; the time from the first write to the last buffer back.
long long PlayRotating(int blocks, int inFlight, const std::vector<uint8_t>& audio) {
    ThreadMessageQueue queue;
    std::unique_ptr<WaveOut> out;
    std::string error;
    EXPECT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue, &error), kMmNoError) << error;
    if (!out) return -1;
    Buffers b(inFlight);
    const Clock::time_point start = Clock::now();
    int next = 0;
    for (; next < inFlight && next < blocks; ++next) {
        std::copy_n(audio.begin() + next * kBlockBytes, kBlockBytes, b.headers[next].data);
        EXPECT_EQ(out->PrepareHeader(b.headers[next]), kMmNoError);
        EXPECT_EQ(out->Write(b.headers[next]), kMmNoError);
    }
    for (int k = 0; k < blocks; ++k) {
        WaveHeader* h = NextReturned(queue, kWaveOutDone);
        EXPECT_NE(h, nullptr) << "block " << k << " never came back";
        if (h == nullptr) break;
        if (next < blocks) {
            std::copy_n(audio.begin() + next * kBlockBytes, kBlockBytes, h->data);
            EXPECT_EQ(out->Write(*h), kMmNoError);
            ++next;
        }
    }
    const long long took = MsSince(start);
    EXPECT_EQ(out->Close(), kMmNoError);
    return took;
}

class ClockCardTest : public ::testing::Test {
protected:
    std::string Config(alsa_test::ClockCardSettings s) {
        s.events = folder_.File("events.txt");
        s.playbackFile = folder_.File("played.raw");
        return alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, s);
    }
    std::string Events() const { return folder_.Read("events.txt"); }
    std::vector<uint8_t> Played() const {
        const std::string bytes = folder_.Read("played.raw");
        return {bytes.begin(), bytes.end()};
    }
    TempFolder folder_;
};

// The card plays at its own clock: at half the host's rate 400 ms of audio take about 800 ms of
// host time, every frame reaches it in order, and a fed card never runs dry.
TEST_F(ClockCardTest, PlaysEveryFrameInOrderAtItsOwnClockWithoutAnXrun) {
    alsa_test::ClockCardSettings s;
    s.factor = 0.5;
    AlsaFileConfig alsa(Config(s), {});
    constexpr int kBlocks = 10;
    const std::vector<uint8_t> audio = NumberedBlocks(kBlocks, 100);
    const long long took = PlayRotating(kBlocks, 3, audio);
    EXPECT_GE(took, (kBlocks - 1) * 80 * 9 / 10) << "buffers came back before the card played them";
    EXPECT_EQ(Played(), audio);
    EXPECT_EQ(alsa_test::ClockCardXruns(Events(), "playback"), 0) << Events();
}

// A playback the device stops feeding runs dry on the card's clock: a real underrun, counted.
TEST_F(ClockCardTest, CountsAnUnderrunWhenPlaybackRunsDryInTheMiddle) {
    AlsaFileConfig alsa(Config({}), {});
    ThreadMessageQueue queue;
    std::unique_ptr<WaveOut> out;
    std::string error;
    ASSERT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue, &error), kMmNoError) << error;
    Buffers b(1);
    ASSERT_EQ(out->PrepareHeader(b.headers[0]), kMmNoError);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(out->Write(b.headers[0]), kMmNoError);
        ASSERT_NE(NextReturned(queue, kWaveOutDone), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(out->Close(), kMmNoError);
    out.reset();
    EXPECT_GE(alsa_test::ClockCardXruns(Events(), "playback"), 1) << Events();
}

// The capture gives the frames of its file at the card's clock.
TEST_F(ClockCardTest, CapturesTheFramesOfItsFile) {
    constexpr int kBlocks = 6;
    const std::vector<uint8_t> audio = NumberedBlocks(kBlocks, 40);
    folder_.Write("capture.raw", std::string(audio.begin(), audio.end()));
    alsa_test::ClockCardSettings s;
    s.captureFile = folder_.File("capture.raw");
    AlsaFileConfig alsa(Config(s), {});
    ThreadMessageQueue queue;
    std::unique_ptr<WaveIn> in;
    std::string error;
    ASSERT_EQ(OpenWaveIn(in, 0, PcmFormat8k16Mono(), queue, &error), kMmNoError) << error;
    Buffers b(kBlocks);
    PrepareAndQueue(*in, b, &WaveIn::AddBuffer);
    ASSERT_EQ(in->Start(), kMmNoError);
    for (int k = 0; k < kBlocks; ++k) {
        WaveHeader* h = NextReturned(queue, kWaveInData);
        ASSERT_NE(h, nullptr) << "block " << k;
        EXPECT_EQ(BlockValue(h->data), 40 + k) << "block " << k;
    }
    ASSERT_EQ(in->Reset(), kMmNoError);
    ASSERT_EQ(in->Close(), kMmNoError);
}

// The private sound server starts, and a device plays into one of its null sinks.
TEST(PrivatePulseTest, PlaysIntoANullSinkOfItsOwnServer) {
    PrivatePulse pulse({"relay_a"});
    ASSERT_TRUE(pulse.Started()) << pulse.Error();
    AlsaFileConfig alsa(alsa_test::PulseDefault("relay_a", "relay_a.monitor"), {});
    constexpr int kBlocks = 10;
    const long long took = PlayRotating(kBlocks, 2, NumberedBlocks(kBlocks, 7));
    EXPECT_GE(took, 0) << pulse.Log();
}

}  // namespace
