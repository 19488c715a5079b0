// The wave devices through the sound server of Debian 12's desktop (tests/common/private_pipewire.h)
// over the plugin card with mmap access: through PipeWire's own ALSA plugin, and through its pulse
// server by ALSA's pulse plugin. The card's record is the reference: a block counts as heard only
// when the card played it whole, and a spurt's last block counts as played when the card's clock
// passed its last frame. The device must hand that buffer back then, give or take 100 ms: the
// radio is released on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/worker_priority.h"
#include "tests/common/clock_card_config.h"
#include "tests/common/private_pipewire.h"
#include "tests/common/temp_folder.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;

constexpr size_t kBlockFrames = kBlockBytes / 2;
constexpr int kRate = 8000;
// Block k holds kFirst + k * kStep throughout. The server resamples twice (the stream to its 48 kHz
// graph, the graph to the card's 8 kHz), which shifts a level by a little and smears its edges for
// a few samples.
constexpr int kFirst = 1000;
constexpr int kStep = 20;
constexpr int kLevelSlack = 6;
constexpr size_t kEdgeFrames = 16;  // 2 ms
// ... and where a block meets silence the resampler rings: a sample or two inside the block may
// stray beyond kLevelSlack. A run of one block goes on across so few strays.
constexpr size_t kStrayFrames = 3;
constexpr long long kReleaseSlackUs = 100000;

std::vector<uint8_t> Blocks(int count) {
    std::vector<uint8_t> out;
    for (int k = 0; k < count; ++k)
        for (size_t i = 0; i < kBlockFrames; ++i) {
            const auto v = static_cast<uint16_t>(kFirst + k * kStep);
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    return out;
}

int BlockOf(const std::string& played, size_t frame, int count) {
    const int v = static_cast<int16_t>(static_cast<uint8_t>(played[2 * frame]) |
                                       (static_cast<uint8_t>(played[2 * frame + 1]) << 8));
    const int k = (v - kFirst + kStep / 2) / kStep;
    if (v < kFirst - kStep / 2 || k < 0 || k >= count) return -1;
    return std::abs(v - (kFirst + k * kStep)) <= kLevelSlack ? k : -1;
}

// For each block: the frame of the card's record after its longest run, and that run's length.
struct Heard {
    std::vector<size_t> runEnd, runLength;
};
Heard HeardBlocks(const std::string& played, int count) {
    Heard h{std::vector<size_t>(static_cast<size_t>(count), 0), std::vector<size_t>(static_cast<size_t>(count), 0)};
    const size_t frames = played.size() / 2;
    for (size_t f = 0; f < frames;) {
        const int k = BlockOf(played, f, count);
        size_t end = f + 1;
        for (;;) {
            while (end < frames && BlockOf(played, end, count) == k) ++end;
            // A few strays, then the same block again: one run.
            size_t next = end;
            while (k >= 0 && next < frames && next - end < kStrayFrames && BlockOf(played, next, count) != k) ++next;
            if (k < 0 || next >= frames || next == end || BlockOf(played, next, count) != k) break;
            end = next;
        }
        if (k >= 0 && end - f > h.runLength[static_cast<size_t>(k)]) {
            h.runLength[static_cast<size_t>(k)] = end - f;
            h.runEnd[static_cast<size_t>(k)] = end;
        }
        f = end;
    }
    return h;
}

// The card's record around the runs of `blocks`, as runs of one block's value ("-": anything else).
std::string Around(const std::string& played, int count, const std::vector<int>& blocks) {
    std::vector<std::pair<int, size_t>> runs;
    for (size_t f = 0; f < played.size() / 2; ++f) {
        const int k = BlockOf(played, f, count);
        if (runs.empty() || runs.back().first != k) runs.emplace_back(k, 0);
        ++runs.back().second;
    }
    std::string text;
    for (size_t i = 0; i < runs.size(); ++i) {
        bool near = false;
        for (size_t j = (i < 3 ? 0 : i - 3); j < std::min(runs.size(), i + 4); ++j)
            near = near || std::find(blocks.begin(), blocks.end(), runs[j].first) != blocks.end();
        if (near)
            text += (runs[i].first < 0 ? std::string("-") : std::to_string(runs[i].first)) + " x" +
                    std::to_string(runs[i].second) + "; ";
    }
    return text;
}

// The card's event log: when the card played frame n of its record. Each start begins a stretch
// on the card's clock; after an xrun the next start goes on from the frames played before it.
struct CardClock {
    std::vector<std::pair<long long, unsigned long long>> stretches;  // start time (us), frames before it
    int xruns = 0;
    long long PlayedUs(size_t frame) const {
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it)
            if (it->second <= frame) return it->first + static_cast<long long>(frame - it->second) * 1000000LL / kRate;
        return -1;
    }
};
CardClock ReadCardClock(const std::string& log) {
    CardClock clock;
    std::istringstream lines(log);
    std::string line;
    unsigned long long before = 0;
    while (std::getline(lines, line)) {
        if (line.find(" playback start ") != std::string::npos) clock.stretches.emplace_back(std::stoll(line), before);
        const size_t xrun = line.find(" playback xrun ");
        if (xrun != std::string::npos) {
            ++clock.xruns;
            before = std::stoull(line.substr(line.find(" after ") + 7));
        }
    }
    return clock;
}

long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Spurt {
    int blocks;
    int gapAfterMs;
};

// Plays the spurts through the default device, `ahead` buffers queued, each refilled as it comes
// back, the stream ended once the last is queued; after a spurt the owner waits for every buffer,
// then keeps silent for the gap. Returns when
// each spurt's last buffer came back (0: it never did).
std::vector<long long> PlaySpurts(const std::vector<Spurt>& spurts, int ahead, int arrivalMs) {
    int total = 0;
    for (const Spurt& s : spurts) total += s.blocks;
    const std::vector<uint8_t> audio = Blocks(total);
    std::vector<long long> lastBack;
    ThreadMessageQueue queue;
    auto out = OpenDefaultOut(queue);
    if (!out) return lastBack;
    Buffers b(ahead);
    for (WaveHeader& h : b.headers) out->PrepareHeader(h);
    int next = 0;
    for (const Spurt& s : spurts) {
        const int end = next + s.blocks;
        if (arrivalMs > 0) {
            // Each block is written when it arrives, in a buffer the device has given back.
            std::vector<WaveHeader*> free;
            for (WaveHeader& h : b.headers) free.push_back(&h);
            const Clock::time_point start = Clock::now();
            long long back = 0;
            for (int i = 0; next < end || free.size() < b.headers.size(); ++i) {
                const Clock::time_point due = start + std::chrono::milliseconds(i * arrivalMs);
                for (;;) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                    const bool mustWait = next >= end || free.empty();
                    if (left <= 0 && !mustWait) break;
                    ThreadMessage m;
                    bool timedOut = false;
                    if (!queue.GetFor(m, static_cast<uint32_t>(mustWait ? 3000 : left), timedOut)) {
                        if (mustWait) return lastBack;  // a buffer never came back: the device is stuck
                        break;
                    }
                    if (m.message != kWaveOutDone) continue;
                    free.push_back(reinterpret_cast<WaveHeader*>(m.lParam));
                    back = NowUs();
                    if (next >= end && free.size() == b.headers.size()) break;
                }
                if (next >= end) break;
                WaveHeader* h = free.back();
                free.pop_back();
                std::copy_n(audio.begin() + next++ * kBlockBytes, kBlockBytes, h->data);
                out->Write(*h);
                if (next == end) out->EndOfStream();
            }
            lastBack.push_back(back);
            std::this_thread::sleep_for(std::chrono::milliseconds(s.gapAfterMs));
            continue;
        }
        int queued = 0;
        for (int i = 0; i < ahead && next < end; ++i, ++queued) {
            std::copy_n(audio.begin() + next++ * kBlockBytes, kBlockBytes, b.headers[static_cast<size_t>(i)].data);
            out->Write(b.headers[static_cast<size_t>(i)]);
        }
        long long back = 0;
        while (queued > 0) {
            WaveHeader* h = NextReturned(queue, kWaveOutDone);
            if (h == nullptr) break;
            back = NowUs();
            --queued;
            if (next < end) {
                std::copy_n(audio.begin() + next++ * kBlockBytes, kBlockBytes, h->data);
                out->Write(*h);
                ++queued;
                if (next == end) out->EndOfStream();
            }
        }
        lastBack.push_back(queued == 0 ? back : 0);
        if (queued > 0) break;  // a buffer never came back: the device is stuck
        std::this_thread::sleep_for(std::chrono::milliseconds(s.gapAfterMs));
    }
    out->Reset();
    out->Close();
    return lastBack;
}

struct Path {
    const char* name;
    bool pulse;  // through the pulse server by ALSA's pulse plugin, else PipeWire's ALSA plugin
    // Buffers the owner keeps queued. PipeWire's graph holds two cycles of 1024 frames at 48 kHz
    // (43 ms) beyond its plugin's own buffer: a buffer comes back once the card has played it,
    // so an owner two blocks ahead refills only after the plugin ran dry, with a hole of about
    // 136 ms every two blocks. Through the pulse server two are enough.
    int ahead;
    // Blocks arrive every so many milliseconds, as from the far station, each written at once
    // (eight buffers): 0, the owner refills each buffer as it comes back.
    int arrivalMs;
    const char* row;
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

class DesktopPipeWireTest : public ::testing::TestWithParam<Path> {};

// Spurts of 1 s with gaps of 0.2 s and 1 s, fed as a reception feeds its device and ended with
// EndOfStream: every block reaches the card whole and without a hole before the next (what the
// card's own underruns made aside), and each spurt's last buffer comes back within 100 ms of when
// the card played its last frame.
TEST_P(DesktopPipeWireTest, EveryBlockPlaysWholeAndTheLastBufferComesBackWhenTheCardPlayedIt) {
    const std::string missing = PrivatePipeWire::Missing(PIPEWIRE_ROOT);
    if (!missing.empty()) GTEST_SKIP() << missing;
    TempFolder folder;
    alsa_test::ClockCardSettings card;
    card.events = folder.File("card_events.txt");
    card.playbackFile = folder.File("card_played.raw");
    card.mmap = true;
    const std::vector<Spurt> spurts = {{25, 200}, {25, 1000}, {25, 500}};
    int total = 0;
    std::vector<int> lastBlocks;
    for (const Spurt& s : spurts) lastBlocks.push_back((total += s.blocks) - 1);
    std::vector<long long> lastBack;
    std::string serverLog;
    LogCapture deviceLog;
    {
        PrivatePipeWire server(PIPEWIRE_ROOT, "relay_a", alsa_test::ClockCardPcm("relay_card", CLOCK_CARD_PLUGIN_PATH, card));
        ASSERT_TRUE(server.Started()) << server.Error();
        folder.Write("client.conf", server.ClientAlsaConfig(GetParam().pulse ? alsa_test::PulseDefault("relay_a", "relay_a.monitor")
                                                                             : "pcm.!default { type pipewire }\n"));
        setenv("ALSA_CONFIG_PATH", folder.File("client.conf").c_str(), 1);
        platform::RaiseSoundWorkers([](const std::string&) {});
        {
            const platform::SoundWorkerScope owner;
            lastBack = PlaySpurts(spurts, GetParam().ahead, GetParam().arrivalMs);
            platform::RestoreSoundWorkers();
        }
        // The card plays on: what the server still held reaches the record.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unsetenv("ALSA_CONFIG_PATH");
        serverLog = server.Log();
    }
    const std::string played = folder.Read("card_played.raw");
    const CardClock clock = ReadCardClock(folder.Read("card_events.txt"));
    ASSERT_FALSE(clock.stretches.empty()) << "the card never started\n" << serverLog;
    std::string deviceLines;
    for (const std::string& line : deviceLog.Lines()) deviceLines += line + "\n";
    SCOPED_TRACE("the device's log:\n" + deviceLines);
    const Heard heard = HeardBlocks(played, total);
    std::vector<int> cut;
    for (int k = 0; k < total; ++k)
        if (heard.runLength[static_cast<size_t>(k)] + kEdgeFrames < kBlockFrames) cut.push_back(k);
    // A hole: silence between two blocks of a spurt, longer than the resampler's edges.
    std::vector<int> holes;
    int first = 0;
    for (const Spurt& s : spurts) {
        for (int k = first; k + 1 < first + s.blocks; ++k) {
            const size_t end = heard.runEnd[static_cast<size_t>(k)];
            const size_t next = heard.runEnd[static_cast<size_t>(k + 1)] - heard.runLength[static_cast<size_t>(k + 1)];
            if (end > 0 && next > end + 2 * kEdgeFrames) holes.push_back(k);
        }
        first += s.blocks;
    }
    EXPECT_LE(static_cast<int>(holes.size()), clock.xruns)
        << "holes after blocks " << ::testing::PrintToString(holes) << " (the card's own underruns: " << clock.xruns << ")";
    EXPECT_LE(static_cast<int>(cut.size()), clock.xruns)
        << "blocks not heard whole: " << ::testing::PrintToString(cut) << " (the card's own underruns: " << clock.xruns
        << "); the card played: " << Around(played, total, cut);
    ASSERT_EQ(lastBack.size(), spurts.size()) << "a spurt's last buffer never came back";
    for (size_t i = 0; i < spurts.size(); ++i) {
        const size_t end = heard.runEnd[static_cast<size_t>(lastBlocks[i])];
        ASSERT_GT(end, 0u) << "spurt " << i << ": the card never played its last block";
        const long long playedUs = clock.PlayedUs(end);
        ASSERT_GT(lastBack[i], 0) << "spurt " << i << ": its last buffer never came back";
        const long long lagUs = lastBack[i] - playedUs;
        RecordProperty("lag_ms_spurt_" + std::to_string(i), std::to_string(lagUs / 1000));
        std::printf("%s: spurt %zu: last buffer back %+lld ms after the card played it\n", GetParam().name, i, lagUs / 1000);
        EXPECT_LE(std::llabs(lagUs), kReleaseSlackUs)
            << "spurt " << i << ": the last buffer came back " << lagUs / 1000 << " ms after the card played it";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopPipeWireTest,
                         ::testing::Values(Path{"PipeWire's ALSA plugin", false, 3, 0, "AlsaPlugin"},
                                           Path{"PipeWire's ALSA plugin, blocks as they arrive", false, 8, 40, "AlsaPluginAsBlocksArrive"},
                                           Path{"pipewire-pulse through ALSA's pulse plugin", true, 2, 0, "PulseServer"}),
                         [](const ::testing::TestParamInfo<Path>& row) {
                             return std::string(row.param.row);
                         });

}  // namespace
