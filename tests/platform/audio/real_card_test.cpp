// The wave devices over sound systems that run on their own clock, through real ALSA: the tests'
// plugin card (clock_card.cpp) and a private sound server with null sinks.
#include <gtest/gtest.h>

#include <algorithm>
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

// The buffers an owner keeps with the device: as many as the station's playout keeps in the card
// once its queue holds them (its start rule begins with five blocks queued).
constexpr int kOwnerBuffers = 5;

struct FedCardCase {
    const char* name;
    double factor;
    int stallMs;
};

// A card fed from a queue that has the blocks: a card a little slow or fast, and a worker that
// stalls 150 ms in a write, play every frame in order without running dry.
TEST_F(ClockCardTest, AFedCardNeverRunsDryOnAnyClockNorAfterAStalledWrite) {
    const FedCardCase cases[] = {
        {"a card 0.1 % slow", 0.999, 0},
        {"a card 0.1 % fast", 1.001, 0},
        {"a card 1 % fast", 1.01, 0},
        {"a write that stalls 150 ms", 1.0, 150},
    };
    constexpr int kBlocks = 50;
    for (const FedCardCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder run;
        alsa_test::ClockCardSettings s;
        s.factor = c.factor;
        s.events = run.File("events.txt");
        s.playbackFile = run.File("played.raw");
        s.stallMs = c.stallMs;
        s.stallAfterMs = 600;
        AlsaFileConfig alsa(alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, s), {});
        LogCapture log;
        const std::vector<uint8_t> audio = NumberedBlocks(kBlocks, 300);
        PlayRotating(kBlocks, kOwnerBuffers, audio);
        const std::string events = run.Read("events.txt");
        if (c.stallMs > 0) {
            EXPECT_NE(events.find(" stall "), std::string::npos) << "the stall never came\n" << events;
        }
        EXPECT_EQ(alsa_test::ClockCardXruns(events, "playback"), 0) << events;
        EXPECT_FALSE(log.Has("underrun"));
        const std::string played = run.Read("played.raw");
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), played.begin(), played.end())) << "audio lost or reordered";
    }
}

// A worker stalled longer than the card's buffer again and again: every underrun is counted, as
// many as the card itself saw, the first is logged on its own line and the rest as one count.
TEST_F(ClockCardTest, EveryUnderrunOfAStormIsCountedAndTheStormLoggedAsOneCount) {
    alsa_test::ClockCardSettings s;
    s.stallMs = 400;
    s.stallAfterMs = 200;
    s.stallEveryMs = 500;
    AlsaFileConfig alsa(Config(s), {});
    LogCapture log;
    ThreadMessageQueue queue;
    std::unique_ptr<WaveOut> out;
    std::string error;
    ASSERT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue, &error), kMmNoError) << error;
    Buffers b(kOwnerBuffers);
    PrepareAndQueue(*out, b, &WaveOut::Write);
    constexpr int kBlocks = 75;
    for (int k = kOwnerBuffers; k < kBlocks; ++k) {
        WaveHeader* h = NextReturned(queue, kWaveOutDone);
        ASSERT_NE(h, nullptr) << "block " << k;
        ASSERT_EQ(out->Write(*h), kMmNoError);
    }
    for (int k = 0; k < kOwnerBuffers; ++k) ASSERT_NE(NextReturned(queue, kWaveOutDone), nullptr);
    const uint64_t counted = out->Xruns();
    ASSERT_EQ(out->Close(), kMmNoError);
    out.reset();
    const int cardXruns = alsa_test::ClockCardXruns(Events(), "playback");
    ASSERT_GE(cardXruns, 3) << Events();
    EXPECT_EQ(counted, static_cast<uint64_t>(cardXruns));
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.find("playback underrun") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "playback underrun: audio missing, playback restarted");
    EXPECT_EQ(lines[1], "playback underrun: audio missing, playback restarted ... repeated " +
                            std::to_string(cardXruns - 1) + " times");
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
