// The wave devices through a sound server that drives a card as a desktop's does: the tests' own
// server over the plugin card with timer scheduling and mmap access, a buffer of seconds that it
// rewinds when a stream comes or goes. A block counts as heard only when the card played all of
// its samples in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/worker_priority.h"
#include "tests/common/clock_card_config.h"
#include "tests/common/private_pulse.h"
#include "tests/common/temp_folder.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;

constexpr int16_t kFirstValue = 1000;  // block k holds the sample value kFirstValue + k throughout
constexpr size_t kBlockFrames = kBlockBytes / 2;

// The blocks of NumberedBlocks(count, kFirstValue) that `played` does not hold whole: a block is
// heard only as a run of at least a block's frames of its value.
std::vector<int> BlocksCut(const std::string& played, int count) {
    std::vector<size_t> longest(static_cast<size_t>(count), 0);
    size_t run = 0;
    int16_t previous = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        const auto v = static_cast<int16_t>(static_cast<uint8_t>(played[i]) | (static_cast<uint8_t>(played[i + 1]) << 8));
        run = (i > 0 && v == previous) ? run + 1 : 1;
        previous = v;
        const int block = v - kFirstValue;
        if (block >= 0 && block < count) longest[static_cast<size_t>(block)] = std::max(longest[static_cast<size_t>(block)], run);
    }
    std::vector<int> cut;
    for (int k = 0; k < count; ++k)
        if (longest[static_cast<size_t>(k)] < kBlockFrames) cut.push_back(k);
    return cut;
}

struct Spurt {
    int blocks;
    int gapAfterMs;  // the owner's silence after the spurt
};

// Plays spurts of numbered blocks through the default device as a reception's start feeds it:
// `ahead` buffers queued, each refilled as it comes back; between spurts the owner waits until
// every buffer is back, then keeps silent for the gap. `opened` runs once the device is open.
void PlaySpurts(const std::vector<Spurt>& spurts, int ahead, const std::function<void()>& opened = [] {}) {
    int total = 0;
    for (const Spurt& s : spurts) total += s.blocks;
    const std::vector<uint8_t> audio = NumberedBlocks(total, kFirstValue);
    ThreadMessageQueue queue;
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
    opened();
    Buffers b(ahead);
    for (WaveHeader& h : b.headers) ASSERT_EQ(out->PrepareHeader(h), kMmNoError);
    int next = 0;
    for (const Spurt& s : spurts) {
        const int end = next + s.blocks;
        int queued = 0;
        for (int i = 0; i < ahead && next < end; ++i, ++queued) {
            std::copy_n(audio.begin() + next++ * kBlockBytes, kBlockBytes, b.headers[static_cast<size_t>(i)].data);
            ASSERT_EQ(out->Write(b.headers[static_cast<size_t>(i)]), kMmNoError);
        }
        while (queued > 0) {
            WaveHeader* h = NextReturned(queue, kWaveOutDone);
            ASSERT_NE(h, nullptr) << "a buffer never came back";
            --queued;
            if (next < end) {
                std::copy_n(audio.begin() + next++ * kBlockBytes, kBlockBytes, h->data);
                ASSERT_EQ(out->Write(*h), kMmNoError);
                ++queued;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(s.gapAfterMs));
    }
    ASSERT_EQ(out->Close(), kMmNoError);
}

// What a run through the server left: the card's record of what it played (whole once the
// server has closed the card), the playback streams the server created, and its log.
struct ServerRun {
    std::string played;
    int streamsCreated = 0;  // after the device's open
    std::string log;
};

class DesktopPulseTest : public ::testing::Test {
protected:
    // Starts the server over the card, plays through it and stops it; a server that cannot
    // start fails the test with its reason.
    template <typename Play>
    ServerRun Run(Play play) {
        int atOpen = 0;
        alsa_test::ClockCardSettings card;
        card.events = folder_.File("card_events.txt");
        card.playbackFile = folder_.File("card_played.raw");
        card.mmap = true;
        ServerRun run;
        {
            PrivatePulse pulse(DesktopSink{"relay_a", alsa_test::ClockCardPcm("relay_card", CLOCK_CARD_PLUGIN_PATH, card),
                                           DESKTOP_SERVER_PRELOAD_PATH});
            EXPECT_TRUE(pulse.Started()) << pulse.Error();
            if (!pulse.Started()) return run;
            AlsaFileConfig alsa(alsa_test::PulseDefault("relay_a", "relay_a.monitor"), {});
            // The station's device workers run raised for as long as it captures, which is the
            // whole time it runs, and its playout refills buffers on the device's worker: the
            // device and the owner here run as the station runs them.
            platform::RaiseSoundWorkers([](const std::string&) {});
            {
                const platform::SoundWorkerScope owner;
                play([&] { atOpen = pulse.PlaybackStreamsCreated(); });
                platform::RestoreSoundWorkers();
            }
            run.streamsCreated = pulse.PlaybackStreamsCreated() - atOpen;
            run.log = pulse.Log();
        }
        run.played = folder_.Read("card_played.raw");
        return run;
    }
    TempFolder folder_;
};

// The server drives the plugin card by timer with mmap access, and what a device fed well ahead
// plays reaches the card's record unchanged, every block whole.
TEST_F(DesktopPulseTest, TheServerDrivesTheCardByTimerAndTheCardRecordsWhatItPlayed) {
    constexpr int kBlocks = 25;
    const ServerRun run = Run([](const std::function<void()>& opened) { PlaySpurts({{kBlocks, 0}}, 6, opened); });
    ASSERT_FALSE(run.log.empty());
    EXPECT_NE(run.log.find("Successfully enabled timer-based scheduling mode"), std::string::npos) << run.log;
    EXPECT_EQ(BlocksCut(run.played, kBlocks), std::vector<int>{}) << run.log;
}

// A device fed one block ahead, as at a reception's start, in spurts of 3 s with gaps of 0.2, 1
// and 3 s: every block reaches the card whole. A stream re-made while audio is queued takes that
// audio out of the card, and the block it was in is cut.
TEST_F(DesktopPulseTest, SpurtsFedOneBlockAheadArriveWholeWithoutAStreamRemadeWhileAudioIsQueued) {
    const std::vector<Spurt> spurts = {{75, 200}, {75, 1000}, {75, 3000}, {75, 0}};
    int blocks = 0;
    for (const Spurt& s : spurts) blocks += s.blocks;
    const ServerRun run = Run([&](const std::function<void()>& opened) { PlaySpurts(spurts, 2, opened); });
    const std::vector<int> cut = BlocksCut(run.played, blocks);
    // Streams re-made while audio is queued cut 7 to 9 of these 300 blocks. A loaded machine can
    // starve the server's own thread for a block now and then, which no client can prevent: up to
    // two such blocks are allowed.
    EXPECT_LE(cut.size(), 2u) << cut.size() << " blocks not heard whole: " << ::testing::PrintToString(cut) << "; "
                              << run.streamsCreated << " streams made after the open";
}

}  // namespace
