// Who sets the pace of a wave device: a sound card that paces itself does, on its own crystal,
// also when it runs a little fast or slow against the host; a file-backed ALSA chain does not, and
// the host clock paces it instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "platform/audio/wave_in.h"
#include "platform/audio/wave_out.h"
#include "tests/common/alsa_file_config.h"
#include "tests/platform/audio/audio_test_support.h"
#include "tests/platform/audio/simulated_card.h"

namespace {

using namespace platform;
using namespace audio_test;

constexpr int64_t kHourNs = int64_t{3600} * 1000000000;
constexpr uint32_t kPeriod = SimulatedCard::kPeriodFrames;

struct ChainCase {
    const char* name;
    std::string config;
};

TEST(PcmPacing, AlsaChainsThatEndInTheNullPluginArePacedByTheHost) {
    const ChainCase cases[] = {
        {"a file plugin in front of null, as the tests use", alsa_test::FileBackedDefault("@/capture.raw", "@/playback.raw")},
        {"the null plugin alone", "pcm.!default { type null }\n"},
        {"a conversion in front of a file in front of null",
         "pcm.!default { type plug slave.pcm { type file file \"@/playback.raw\" infile \"@/capture.raw\" slave.pcm \"null\" } }\n"},
    };
    for (const ChainCase& c : cases) {
        for (PcmDirection direction : {PcmDirection::Capture, PcmDirection::Playback}) {
            SCOPED_TRACE(std::string(c.name) + (direction == PcmDirection::Capture ? ", capture" : ", playback"));
            AlsaFileConfig alsa(c.config, NumberedBlocks(2, 1));
            std::unique_ptr<PcmPort> port;
            std::string error;
            ASSERT_EQ(OpenAlsaPcm(direction, 0, PcmFormat8k16Mono(), port, error), kMmNoError) << error;
            EXPECT_FALSE(port->PacesItself());
        }
    }
}

// How the owner hands its buffers over: all of them at once, or one at a time, each as the last one
// came back, so that the device's queue runs empty before every buffer (as a loaded owner does).
enum class Owner { QueuesAll, OneAtATime };

// Moves `blocks` buffers through the device, handed over as `owner` does; the returned count is how
// many came back.
template <typename Device>
int MoveBlocks(Device& device, ThreadMessageQueue& queue, uint32_t message,
               MmResult (Device::*enqueue)(WaveHeader&), Owner owner, int blocks) {
    Buffers b(owner == Owner::QueuesAll ? blocks : 1);
    PrepareAndQueue(device, b, enqueue);
    for (int k = 0; k < blocks; ++k) {
        WaveHeader* h = NextReturned(queue, message);
        if (h == nullptr) return k;
        if (owner == Owner::OneAtATime && k + 1 < blocks && (device.*enqueue)(*h) != kMmNoError) return k + 1;
    }
    return blocks;
}

// Chains whose dump reads like a card's but that end in null: the device sees them take and give
// audio far faster than its time, paces them on the host clock from then on, and says so once,
// whatever the owner's pace.
TEST(PcmPacing, ChainsThatMoveAudioFasterThanItsTimeArePacedByTheHostAndLoggedOnce) {
    constexpr const char* kMultiOverNull =
        "pcm.!default { type plug slave.pcm { type multi slaves.a.pcm \"null\" slaves.a.channels 1 "
        "slaves.b.pcm \"null\" slaves.b.channels 1 bindings.0.slave a bindings.0.channel 0 "
        "bindings.1.slave b bindings.1.channel 0 } }\n";
    const ChainCase cases[] = {
        {"a plug over null", "pcm.!default { type plug slave.pcm \"null\" }\n"},
        {"a multi over two nulls", kMultiOverNull},
    };
    constexpr int kBlocks = 30;
    // Judged within the first half second of audio; every block after it takes its time.
    constexpr long long kAtLeastMs = (kBlocks - 12) * 40 * 9 / 10;
    for (const ChainCase& c : cases) {
        for (Owner owner : {Owner::QueuesAll, Owner::OneAtATime}) {
            SCOPED_TRACE(std::string(c.name) + (owner == Owner::QueuesAll ? ", all buffers queued at once"
                                                                           : ", one buffer at a time"));
            AlsaFileConfig alsa(c.config, {});
            {
                LogCapture log;
                ThreadMessageQueue queue;
                auto in = OpenDefaultIn(queue);
                ASSERT_TRUE(in);
                const Clock::time_point start = Clock::now();
                ASSERT_EQ(in->Start(), kMmNoError);
                EXPECT_EQ(MoveBlocks(*in, queue, kWaveInData, &WaveIn::AddBuffer, owner, kBlocks), kBlocks);
                EXPECT_GE(MsSince(start), kAtLeastMs) << "capture: blocks came faster than their time";
                ASSERT_EQ(in->Reset(), kMmNoError);
                ASSERT_EQ(in->Close(), kMmNoError);
                EXPECT_EQ(log.Count("paced by the host clock"), 1) << "capture: one line for the judgement";
            }
            {
                LogCapture log;
                ThreadMessageQueue queue;
                auto out = OpenDefaultOut(queue);
                ASSERT_TRUE(out);
                const Clock::time_point start = Clock::now();
                EXPECT_EQ(MoveBlocks(*out, queue, kWaveOutDone, &WaveOut::Write, owner, kBlocks), kBlocks);
                EXPECT_GE(MsSince(start), kAtLeastMs) << "playback: blocks came back faster than their time";
                ASSERT_EQ(out->Close(), kMmNoError);
                EXPECT_EQ(log.Count("paced by the host clock"), 1) << "playback: one line for the judgement";
            }
        }
    }
}

// The owner's side on simulated time: every buffer the device returns is handed to `onReturn`
// (which gives it back), and only when the owner has nothing left to do does the card's clock
// move on to the end of the worker's wait.
template <typename OnReturn>
void RunOwner(SimulatedCard& card, ThreadMessageQueue& queue, uint32_t message, OnReturn onReturn,
              int64_t untilNs = kHourNs) {
    while (card.NowNs() < untilNs) {
        ASSERT_TRUE(card.WaitForWorkerWait(std::chrono::seconds(20))) << "the device worker stopped waiting on the card";
        bool handled = false;
        ThreadMessage m;
        bool timedOut = false;
        while (queue.GetFor(m, 0, timedOut)) {
            if (m.message != message) continue;
            onReturn(*reinterpret_cast<WaveHeader*>(m.lParam));
            handled = true;
        }
        if (!handled) card.AdvanceToWorkerWake();
    }
    // The card's figures are read while the worker waits on it again.
    ASSERT_TRUE(card.WaitForWorkerWait(std::chrono::seconds(20)));
}

// A card double whose clock runs at the case's factor of the host's, as the only sound device.
class CardClock : public ::testing::TestWithParam<double> {
protected:
    SimulatedCard card{GetParam()};
    OpenerForTest opener{card.Opener()};
    LogCapture log;
    ThreadMessageQueue queue;
};

// Eight buffers, each given back as it returns, as the capture thread does.
TEST_P(CardClock, CaptureDeliversEveryFrameAtTheCardsRateForAnHour) {
    std::unique_ptr<WaveIn> in;
    ASSERT_EQ(OpenWaveIn(in, 0, PcmFormat8k16Mono(), queue), kMmNoError);
    Buffers b(8);
    PrepareAndQueue(*in, b, &WaveIn::AddBuffer);
    ASSERT_EQ(in->Start(), kMmNoError);

    uint64_t delivered = 0;  // card frame 0 is the first captured; frame n holds n & 0x7FFF
    int breaks = 0;
    RunOwner(card, queue, kWaveInData, [&](WaveHeader& h) {
        for (uint32_t i = 0; i + 1 < h.bytesRecorded; i += 2) {
            const auto sample = static_cast<int16_t>(h.data[i] | (h.data[i + 1] << 8));
            if (sample != static_cast<int16_t>(delivered & 0x7FFF)) {
                ++breaks;
                delivered = (delivered & ~uint64_t{0x7FFF}) | static_cast<uint16_t>(sample);
            }
            ++delivered;
        }
        ASSERT_EQ(in->AddBuffer(h), kMmNoError);
    });
    const uint64_t cardFrames = card.CardFramesNow();
    std::printf("clock %.3f: capture delivered %llu of the card's %llu frames in a simulated hour (host rate: %d), "
                "%d overruns\n",
                GetParam(), static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(cardFrames),
                3600 * 8000, card.Overruns());
    card.Release();
    ASSERT_EQ(in->Reset(), kMmNoError);
    EXPECT_EQ(in->Close(), kMmNoError);

    EXPECT_EQ(card.Overruns(), 0);
    EXPECT_FALSE(log.Has("capture overrun"));
    EXPECT_EQ(breaks, 0) << "captured audio lost or repeated";
    // At the card's rate: never more than the block being read behind the card's clock.
    EXPECT_LE(cardFrames - delivered, 2 * kPeriod);
}

// Two buffers, each refilled with the next block as it returns, as the playout thread does.
TEST_P(CardClock, PlaybackNeitherRunsDryNorPilesUpForAnHour) {
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue), kMmNoError);

    uint64_t heard = 0;  // frames the card took, block k holding k & 0x7FFF throughout
    int breaks = 0;
    card.SetPlayedSink([&](int16_t sample) {
        if (sample != static_cast<int16_t>((heard / kPeriod) & 0x7FFF)) ++breaks;
        ++heard;
    });
    uint64_t filled = 0;
    auto fill = [&](WaveHeader& h) {
        const auto value = static_cast<uint16_t>(filled++ & 0x7FFF);
        for (uint32_t i = 0; i < h.bufferLength; i += 2) {
            h.data[i] = static_cast<uint8_t>(value & 0xFF);
            h.data[i + 1] = static_cast<uint8_t>(value >> 8);
        }
    };
    Buffers b(2);
    for (WaveHeader& h : b.headers) {
        fill(h);
        ASSERT_EQ(out->PrepareHeader(h), kMmNoError);
        ASSERT_EQ(out->Write(h), kMmNoError);
    }

    uint64_t returned = 0;
    uint64_t latest = 0;  // frames between the end of a block's playing and its return, at most
    uint64_t pendingLeast = std::numeric_limits<uint64_t>::max();
    uint64_t pendingMost = 0;
    bool early = false;
    RunOwner(card, queue, kWaveOutDone, [&](WaveHeader& h) {
        ++returned;
        const uint64_t pending = card.PendingNow();
        const uint64_t playedNow = heard - pending;
        if (playedNow < returned * kPeriod) early = true;
        else latest = std::max(latest, playedNow - returned * kPeriod);
        pendingLeast = std::min(pendingLeast, pending);
        pendingMost = std::max(pendingMost, pending);
        fill(h);
        ASSERT_EQ(out->Write(h), kMmNoError);
    });
    const uint64_t cardFrames = card.CardFramesNow();
    const uint64_t played = heard - card.PendingNow();
    std::printf("clock %.3f: playback returned %llu blocks, the card played %llu of %llu frames in a simulated hour; "
                "%d underruns; at each return the card held %llu to %llu frames; returns at most %llu frames late\n",
                GetParam(), static_cast<unsigned long long>(returned),
                static_cast<unsigned long long>(played), static_cast<unsigned long long>(cardFrames),
                card.Underruns(),
                static_cast<unsigned long long>(pendingLeast), static_cast<unsigned long long>(pendingMost),
                static_cast<unsigned long long>(latest));
    card.Release();
    ASSERT_EQ(out->Reset(), kMmNoError);
    EXPECT_EQ(out->Close(), kMmNoError);

    EXPECT_EQ(card.Underruns(), 0);
    EXPECT_FALSE(log.Has("playback underrun"));
    EXPECT_EQ(breaks, 0) << "blocks played out of order";
    EXPECT_FALSE(early) << "a buffer came back before the card had played it";
    // Back as soon as played, while the other buffer still keeps the card busy for about a block.
    EXPECT_LE(latest, 8u);
    EXPECT_GE(pendingLeast, kPeriod - 8);
    // No pile-up: the card never holds more than the owner's two buffers, and it played all hour.
    EXPECT_LE(pendingMost, 2 * kPeriod);
    EXPECT_EQ(played, cardFrames);
}

// A block that comes late in the middle of the owner's stream runs the card dry: every such underrun
// is counted, also when the sound system found it in a look at the card's delay and the next write
// does not report it again. After the owner's stream ended, running dry is its pause and none.
TEST(LateBlocks, EveryUnderrunInTheMiddleOfTheStreamIsCountedAndNoPauseIs) {
    for (const bool streamEnds : {false, true}) {
        SCOPED_TRACE(streamEnds ? "the owner's stream ends before each late block" : "blocks late within the stream");
        SimulatedCard card(1.0);
        OpenerForTest opener{card.Opener()};
        LogCapture log;
        ThreadMessageQueue queue;
        std::unique_ptr<WaveOut> out;
        ASSERT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue), kMmNoError);
        Buffers b(2);
        for (WaveHeader& h : b.headers) {
            ASSERT_EQ(out->PrepareHeader(h), kMmNoError);
            ASSERT_EQ(out->Write(h), kMmNoError);
        }
        // Every 25th buffer is kept back until the other one has played too: the card runs dry.
        int returned = 0;
        WaveHeader* kept = nullptr;
        int lateBlocks = 0;
        auto onReturn = [&](WaveHeader& h) {
            ++returned;
            if (kept == nullptr && returned % 25 == 0) {
                kept = &h;
                return;
            }
            if (kept != nullptr) {
                ++lateBlocks;
                if (streamEnds) out->EndOfStream();
                ASSERT_EQ(out->Write(*kept), kMmNoError);
                kept = nullptr;
            }
            ASSERT_EQ(out->Write(h), kMmNoError);
        };
        // As RunOwner, but the worker may also wait for a buffer, outside the card: the owner then
        // has a buffer to give back, and the card's clock stands still meanwhile.
        auto handleOne = [&](int waitMs) {
            ThreadMessage m;
            bool timedOut = false;
            if (!queue.GetFor(m, waitMs, timedOut)) return false;
            if (m.message == kWaveOutDone) onReturn(*reinterpret_cast<WaveHeader*>(m.lParam));
            return true;
        };
        while (card.NowNs() < int64_t{60} * 1000000000) {
            if (handleOne(0)) continue;
            if (!card.WaitForWorkerWait(std::chrono::milliseconds(50))) {
                ASSERT_TRUE(handleOne(20000)) << "the device worker neither waits on the card nor hands a buffer back";
                continue;
            }
            if (!handleOne(0)) card.AdvanceToWorkerWake();
        }
        ASSERT_TRUE(card.WaitForWorkerWait(std::chrono::seconds(20)));
        const int underruns = card.Underruns();
        card.Release();
        ASSERT_EQ(out->Reset(), kMmNoError);
        EXPECT_EQ(out->Close(), kMmNoError);
        EXPECT_GE(underruns, lateBlocks / 2) << "the card did not run dry for the late blocks";
        EXPECT_GT(lateBlocks, 10);
        EXPECT_EQ(out->Xruns(), streamEnds ? 0u : uint64_t(underruns));
    }
}

INSTANTIATE_TEST_SUITE_P(SlowAndFast, CardClock, ::testing::Values(0.999, 1.001, 1.01),
                         [](const ::testing::TestParamInfo<double>& param) {
                             return "Clock" + std::to_string(static_cast<int>(param.param * 1000 + 0.5));
                         });

}  // namespace
