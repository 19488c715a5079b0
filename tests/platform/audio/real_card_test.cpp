// The wave devices over sound systems that run on their own clock, through real ALSA: the tests'
// plugin card (clock_card.cpp) and a private sound server with null sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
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
    auto out = OpenDefaultOut(queue);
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
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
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
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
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
        EXPECT_FALSE(log.Has("paced by the host clock")) << "a card on its own clock taken for a chain that never waits";
        const std::string played = run.Read("played.raw");
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), played.begin(), played.end())) << "audio lost or reordered";
    }
}

// An owner late with its capture buffers in the middle of a transmission (a stall of its thread):
// the card overflows each time it waits, and each overrun is counted, as many as the card saw. An
// owner that ends its stream before each wait leaves pauses, and nothing is counted.
TEST_F(ClockCardTest, EveryOverrunWithinTheOwnersStreamIsCountedAndAPauseIsNot) {
    struct Row {
        const char* name;
        bool endsStreamBeforeEachWait;
    };
    for (const Row row : {Row{"buffers late within the stream", false}, Row{"pauses between streams", true}}) {
        SCOPED_TRACE(row.name);
        TempFolder run;
        alsa_test::ClockCardSettings s;
        s.events = run.File("events.txt");
        s.playbackFile = run.File("played.raw");
        const std::vector<uint8_t> audio = NumberedBlocks(200, 40);
        run.Write("capture.raw", std::string(audio.begin(), audio.end()));
        s.captureFile = run.File("capture.raw");
        AlsaFileConfig alsa(alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, s), {});
        LogCapture log;
        ThreadMessageQueue queue;
        auto in = OpenDefaultIn(queue);
        ASSERT_TRUE(in);
        Buffers b(2);
        constexpr int kWaits = 3;
        for (int wait = 0; wait <= kWaits; ++wait) {
            PrepareAndQueue(*in, b, &WaveIn::AddBuffer);
            if (wait == 0) {
                ASSERT_EQ(in->Start(), kMmNoError);
            }
            for (int k = 0; k < 2; ++k) ASSERT_NE(NextReturned(queue, kWaveInData), nullptr) << "wait " << wait;
            if (wait == kWaits) break;
            if (row.endsStreamBeforeEachWait) in->EndOfStream();
            // Longer than the card's buffer of eight blocks: it has overflowed when the next
            // buffer comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_EQ(in->Reset(), kMmNoError);
        const uint64_t counted = in->Xruns();
        ASSERT_EQ(in->Close(), kMmNoError);
        in.reset();
        const int cardXruns = alsa_test::ClockCardXruns(run.Read("events.txt"), "capture");
        ASSERT_GE(cardXruns, kWaits) << run.Read("events.txt");
        EXPECT_EQ(counted, uint64_t(cardXruns - (row.endsStreamBeforeEachWait ? kWaits : 0))) << run.Read("events.txt");
        EXPECT_EQ(log.Has("overrun"), counted > 0);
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
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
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
    const long long took = PlayRotating(kBlocks, kOwnerBuffers, NumberedBlocks(kBlocks, 7));
    EXPECT_GE(took, 0) << pulse.Log();
}

// A 500 Hz tone of `blocks` blocks, block k at the level 6000 + 100 k.
std::vector<uint8_t> ToneBlocks(int blocks) {
    std::vector<uint8_t> out;
    for (int i = 0; i < blocks * static_cast<int>(kBlockBytes / 2); ++i) {
        const double level = 6000 + 100 * (i / static_cast<int>(kBlockBytes / 2));
        const auto v = static_cast<int16_t>(level * std::sin(2 * 3.14159265358979 * 500 * i / 8000.0));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

struct ToneSpan {
    long first = -1;    // first loud sample
    long last = -1;     // last loud sample
    long longestQuiet = 0;  // longest run of quiet samples between them
};

// Where a tone is in captured samples, and its longest dropout: samples under a tenth of its
// level in a row (a 500 Hz tone is never that quiet for more than a few samples).
ToneSpan FindTone(const std::vector<int16_t>& samples) {
    ToneSpan span;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= 2000) continue;
        if (span.first < 0) span.first = static_cast<long>(i);
        span.last = static_cast<long>(i);
    }
    long run = 0;
    for (long i = span.first; i >= 0 && i <= span.last; ++i) {
        run = std::abs(samples[static_cast<size_t>(i)]) < 800 ? run + 1 : 0;
        span.longestQuiet = std::max(span.longestQuiet, run);
    }
    return span;
}

// Captures from the default device until stopped, re-adding every buffer as the capture thread does.
class Recorder {
public:
    Recorder() {
        in_ = OpenDefaultIn(queue_);
        if (!in_) return;
        PrepareAndQueue(*in_, buffers_, &WaveIn::AddBuffer);
        EXPECT_EQ(in_->Start(), kMmNoError);
        thread_ = std::thread([this] {
            while (!stop_) {
                WaveHeader* h = NextReturned(queue_, kWaveInData, 200);
                if (h == nullptr) continue;
                for (uint32_t i = 0; i + 1 < h->bytesRecorded; i += 2)
                    samples_.push_back(static_cast<int16_t>(h->data[i] | (h->data[i + 1] << 8)));
                in_->AddBuffer(*h);
            }
        });
    }
    std::vector<int16_t> Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (in_) {
            in_->Reset();
            in_->Close();
        }
        return samples_;
    }
    ~Recorder() { Stop(); }

private:
    ThreadMessageQueue queue_;
    std::unique_ptr<WaveIn> in_;
    Buffers buffers_{8};
    std::atomic<bool> stop_{false};
    std::vector<int16_t> samples_;
    std::thread thread_;
};

// A tone played into a null sink of the private server, recorded back from its monitor: no
// dropout longer than one block, and its last block is heard (each block's level tells it).
TEST(PrivatePulseTest, AToneStreamedThroughTheServerArrivesWithoutAGapLongerThanOneBlock) {
    PrivatePulse pulse({"relay_a"});
    ASSERT_TRUE(pulse.Started()) << pulse.Error();
    AlsaFileConfig alsa(alsa_test::PulseDefault("relay_a", "relay_a.monitor"), {});
    LogCapture log;
    Recorder recorder;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    constexpr int kBlocks = 50;
    const std::vector<uint8_t> tone = ToneBlocks(kBlocks);
    {
        ThreadMessageQueue queue;
        auto out = OpenDefaultOut(queue);
        ASSERT_TRUE(out);
        Buffers b(kOwnerBuffers);
        int next = 0;
        for (WaveHeader& h : b.headers) {
            std::copy_n(tone.begin() + next++ * kBlockBytes, kBlockBytes, h.data);
            ASSERT_EQ(out->PrepareHeader(h), kMmNoError);
            ASSERT_EQ(out->Write(h), kMmNoError);
        }
        for (int k = 0; k < kBlocks; ++k) {
            WaveHeader* h = NextReturned(queue, kWaveOutDone);
            ASSERT_NE(h, nullptr) << "block " << k << " never came back";
            if (next < kBlocks) {
                std::copy_n(tone.begin() + next++ * kBlockBytes, kBlockBytes, h->data);
                ASSERT_EQ(out->Write(*h), kMmNoError);
            }
        }
        ASSERT_EQ(out->Close(), kMmNoError);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<int16_t> captured = recorder.Stop();
    const ToneSpan span = FindTone(captured);
    // The level of the tone's last block tells which block was heard last.
    int tailPeak = 0;
    for (long i = std::max(0L, span.last - 320); span.first >= 0 && i <= span.last; ++i)
        tailPeak = std::max<int>(tailPeak, captured[static_cast<size_t>(i)]);
    ASSERT_GE(span.first, 0) << "the tone never arrived\n" << pulse.Log();
    EXPECT_LE(span.longestQuiet, static_cast<long>(kBlockBytes / 2)) << "a dropout in the tone";
    EXPECT_NEAR(tailPeak, 6000 + 100 * (kBlocks - 1), 50) << "the last block was not heard";
}

}  // namespace

namespace {

using namespace platform;
using namespace audio_test;

// The owner of a capture held up twice (no buffer given back for 600 ms, then for a second), as a
// station stopped by its machine: the sound server records on meanwhile and gives what it held at
// once when the buffers come back. That catch-up is no chain that moves audio faster than its
// time: the server's clock keeps pacing the capture.
TEST(PrivatePulseTest, ACaptureWhoseOwnerStalledStaysOnTheServersClock) {
    PrivatePulse pulse({"relay_a"});
    ASSERT_TRUE(pulse.Started()) << pulse.Error();
    AlsaFileConfig alsa(alsa_test::PulseDefault("relay_a", "relay_a.monitor"), {});
    LogCapture log;
    ThreadMessageQueue queue;
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
    Buffers b(8);
    PrepareAndQueue(*in, b, &WaveIn::AddBuffer);
    ASSERT_EQ(in->Start(), kMmNoError);
    const Clock::time_point start = Clock::now();
    int blocks = 0;
    bool firstStall = false, secondStall = false;
    while (MsSince(start) < 7000) {
        WaveHeader* h = NextReturned(queue, kWaveInData);
        ASSERT_NE(h, nullptr) << pulse.Log();
        ++blocks;
        if (!firstStall && MsSince(start) >= 2000) {
            firstStall = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        } else if (!secondStall && MsSince(start) >= 4000) {
            secondStall = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        ASSERT_EQ(in->AddBuffer(*h), kMmNoError);
    }
    ASSERT_EQ(in->Reset(), kMmNoError);
    ASSERT_EQ(in->Close(), kMmNoError);
    EXPECT_EQ(log.Count("paced by the host clock"), 0) << "a stall's catch-up was taken for a chain that never waits";
    // Never more than the server's time gave: a host pace would not lose the stalls' audio either.
    EXPECT_LE(blocks, 7000 / 40 + 10);
}

}  // namespace
