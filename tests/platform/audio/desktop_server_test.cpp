// The wave devices through a sound server that drives a card as a desktop's does: the tests' own
// server over the plugin card with timer scheduling and mmap access, a buffer of seconds that it
// rewinds when a stream comes or goes. A block counts as heard only when the card played all of
// its samples in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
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

int16_t SampleAt(const std::string& played, size_t frame) {
    return static_cast<int16_t>(static_cast<uint8_t>(played[2 * frame]) | (static_cast<uint8_t>(played[2 * frame + 1]) << 8));
}

// The block of NumberedBlocks(count, kFirstValue) whose value a sample holds, or -1.
int BlockOf(int16_t sample, int count) {
    const int block = sample - kFirstValue;
    return block >= 0 && block < count ? block : -1;
}

// What the card played, as runs of one block's value (block -1: anything else), in order.
struct Run {
    int block;
    size_t frames;
};
std::vector<Run> PlayedRuns(const std::string& played, int count) {
    std::vector<Run> runs;
    for (size_t f = 0; f < played.size() / 2; ++f) {
        const int block = BlockOf(SampleAt(played, f), count);
        if (runs.empty() || runs.back().block != block) runs.push_back({block, 0});
        ++runs.back().frames;
    }
    return runs;
}

std::string Describe(const std::vector<Run>& runs) {
    std::string text;
    for (const Run& r : runs)
        text += (r.block < 0 ? std::string("other") : "block " + std::to_string(r.block)) + " x" + std::to_string(r.frames) + "; ";
    return text;
}

// The blocks that `played` does not hold whole: a block is heard only as a run of at least a
// block's frames of its value.
std::vector<int> BlocksCut(const std::string& played, int count) {
    std::vector<size_t> longest(static_cast<size_t>(count), 0);
    for (const Run& r : PlayedRuns(played, count))
        if (r.block >= 0) longest[static_cast<size_t>(r.block)] = std::max(longest[static_cast<size_t>(r.block)], r.frames);
    std::vector<int> cut;
    for (int k = 0; k < count; ++k)
        if (longest[static_cast<size_t>(k)] < kBlockFrames) cut.push_back(k);
    return cut;
}

// The card's frame, counted from its open, at which the last of `count` blocks ends had the
// server played them in a row from the end of the first one it played; 0 if none was played.
size_t EndInARow(const std::string& played, int count) {
    size_t at = 0;
    for (const Run& r : PlayedRuns(played, count)) {
        at += r.frames;
        if (r.block >= 0) return at + static_cast<size_t>(count - 1 - r.block) * kBlockFrames;
    }
    return 0;
}

// The card's event log: the monotonic time of its first start, in microseconds, and its xruns.
struct CardEvents {
    long long startUs = -1;
    int starts = 0;
    long long xruns = 0;
};
CardEvents ReadCardEvents(const std::string& log) {
    CardEvents card;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" start ") != std::string::npos && ++card.starts == 1) card.startUs = std::stoll(line);
        const std::string closeMark = " close xruns ";
        const size_t close = line.find(closeMark);
        if (close != std::string::npos) card.xruns = std::stoll(line.substr(close + closeMark.size()));
    }
    return card;
}

long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Spurt {
    int blocks;
    int gapAfterMs;  // the owner's silence after the spurt
};

// Plays spurts of numbered blocks through the default device as a reception's start feeds it:
// `ahead` buffers queued, each refilled as it comes back; between spurts the owner waits until
// every buffer is back, then keeps silent for the gap. `opened` runs once the device is open,
// `closing` right before its close.
void PlaySpurts(const std::vector<Spurt>& spurts, int ahead, const std::function<void()>& opened = [] {},
                const std::function<void()>& closing = [] {}) {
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
    closing();
    ASSERT_EQ(out->Close(), kMmNoError);
}

// What a run through the server left: the card's record of what it played (whole once the
// server has closed the card), the playback streams the server created, and its log.
struct ServerRun {
    std::string played;
    int streamsCreated = 0;  // after the device's open
    long long closedUs = 0;  // when the device was closed, on the monotonic clock
    std::string log;
    std::string cardEvents;  // the card's own log: its start, xruns and close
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
                play([&] { atOpen = pulse.PlaybackStreamsCreated(); }, [&] { run.closedUs = NowUs(); });
                platform::RestoreSoundWorkers();
            }
            run.streamsCreated = pulse.PlaybackStreamsCreated() - atOpen;
            run.log = pulse.Log();
        }
        run.played = folder_.Read("card_played.raw");
        run.cardEvents = folder_.Read("card_events.txt");
        return run;
    }
    TempFolder folder_;
};

// The server drives the plugin card by timer with mmap access, and what a device fed well ahead
// plays reaches the card's record unchanged, every block whole. The device must not be closed
// before the card can have played its last block: a close takes what the server still holds out
// of the card. A server that falls behind on a loaded machine plays a block late or cuts into one
// (the card plays silence meanwhile, or runs dry), and a close when the server reports the audio
// played then still cuts the late part; no client can prevent that: up to two such blocks are
// allowed, as below.
TEST_F(DesktopPulseTest, TheServerDrivesTheCardByTimerAndTheCardRecordsWhatItPlayed) {
    constexpr int kBlocks = 25;
    const ServerRun run = Run([](const std::function<void()>& opened, const std::function<void()>& closing) {
        PlaySpurts({{kBlocks, 0}}, 6, opened, closing);
    });
    ASSERT_FALSE(run.log.empty());
    EXPECT_NE(run.log.find("Successfully enabled timer-based scheduling mode"), std::string::npos) << run.log;
    const std::vector<int> cut = BlocksCut(run.played, kBlocks);
    const CardEvents card = ReadCardEvents(run.cardEvents);
    ASSERT_EQ(card.starts, 1) << run.cardEvents;
    const size_t end = EndInARow(run.played, kBlocks);
    ASSERT_GT(end, 0u) << "the card played none of the blocks\n" << run.cardEvents;
    // The card's clock is the host's: a frame's time is its place in the record after the start.
    const long long endUs = card.startUs + static_cast<long long>(end) * 1000000LL / 8000;
    const std::string heard = Describe(PlayedRuns(run.played, kBlocks));
    EXPECT_GE(run.closedUs, endUs - 5000)
        << "the device was closed " << (endUs - run.closedUs) / 1000
        << " ms before the card could have played its last block (the station's fault); card played: " << heard;
    EXPECT_LE(cut.size(), 2u) << "the sound server fell behind (the rig, not the station: it closed "
                              << (run.closedUs - endUs) / 1000 << " ms after the last block's time); card xruns "
                              << card.xruns << "; blocks not heard whole: " << ::testing::PrintToString(cut)
                              << "; card played: " << heard << "\n--- card:\n" << run.cardEvents;
}

// A device fed one block ahead, as at a reception's start, in spurts of 3 s with gaps of 0.2, 1
// and 3 s: every block reaches the card whole. A stream re-made while audio is queued takes that
// audio out of the card, and the block it was in is cut.
TEST_F(DesktopPulseTest, SpurtsFedOneBlockAheadArriveWholeWithoutAStreamRemadeWhileAudioIsQueued) {
    const std::vector<Spurt> spurts = {{75, 200}, {75, 1000}, {75, 3000}, {75, 0}};
    int blocks = 0;
    for (const Spurt& s : spurts) blocks += s.blocks;
    const ServerRun run = Run([&](const std::function<void()>& opened, const std::function<void()>& closing) {
        PlaySpurts(spurts, 2, opened, closing);
    });
    const std::vector<int> cut = BlocksCut(run.played, blocks);
    // Streams re-made while audio is queued cut 7 to 9 of these 300 blocks. A loaded machine can
    // starve the server's own thread for a block now and then, which no client can prevent: up to
    // two such blocks are allowed.
    EXPECT_LE(cut.size(), 2u) << cut.size() << " blocks not heard whole: " << ::testing::PrintToString(cut) << "; "
                              << run.streamsCreated << " streams made after the open";
}

}  // namespace
