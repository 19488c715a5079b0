// The delay of a long transmission between two real stations whose sound cards run on clocks that
// differ: each station's ALSA `default` is the tests' plugin card (a card on its own clock), the
// sender's 1 % fast. The sender then captures 1.01 blocks for each block the receiver's card plays,
// so without care the receiver's queue, and its delay, grow by a block every four seconds.
//
// The change of the delay over the transmission is measured from the two cards themselves: the
// time the receiver's card took to play the loud audio (at 8000 frames a second of the host's
// clock, from each start of its stream, so that an underrun's gap counts too), against the time the
// sender's card took to capture it (its frames at 8000 times 1.01 a second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/common/clock_card_config.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;

constexpr double kSenderFactor = 1.01;

// A voice station whose card is the plugin card at `factor`, playing into "playback.raw",
// capturing from "capture.raw", with its events in "events.txt".
class ClockCardStation : public VoiceStation {
public:
    ClockCardStation(const LinkSettings& settings, double factor) : VoiceStation(settings) {
        alsa_test::ClockCardSettings card;
        card.factor = factor;
        card.events = Folder().File("events.txt");
        card.playbackFile = PlaybackPath();
        card.captureFile = CapturePath();
        Folder().Write("asound.conf", alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, card));
    }
    std::string Events() const { return Folder().Read("events.txt"); }
};

int16_t Sample(const Bytes& pcm, size_t frame) {
    return static_cast<int16_t>(pcm[2 * frame] | (pcm[2 * frame + 1] << 8));
}

// The first and the one past the last frame louder than `threshold`; {0, 0} when none is.
std::pair<size_t, size_t> LoudSpan(const Bytes& pcm, int threshold) {
    const size_t frames = pcm.size() / 2;
    size_t first = frames, last = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (std::abs(int{Sample(pcm, f)}) <= threshold) continue;
        first = std::min(first, f);
        last = f + 1;
    }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t{0}, size_t{0});
}

// When the playback card played `frame` (counted from its open), in microseconds of the monotonic
// clock, from its event file: a stream starts with the first frame written after an underrun, and
// plays on at the card's rate. -1 when the events do not cover it.
double PlayedAtMicros(const std::string& events, unsigned long long frame) {
    std::istringstream lines(events);
    std::string line;
    double segmentStart = -1;
    unsigned long long segmentFrame = 0, pendingFrame = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double at = 0;
        std::string direction, what;
        if (!(fields >> at >> direction >> what) || direction != "playback") continue;
        if (what == "start") {
            if (frame < pendingFrame) break;
            segmentStart = at;
            segmentFrame = pendingFrame;
        } else if (what == "xrun") {
            std::string count, after;
            unsigned long long frames = 0;
            if (fields >> count >> after >> frames) pendingFrame = frames;
            if (frame < pendingFrame) break;
        }
    }
    if (segmentStart < 0) return -1;
    return segmentStart + double(frame - segmentFrame) * 1e6 / 8000.0;
}

// Speech-like stretches of loud tone, each followed by a pause of one block that is sent as a
// silence: the pauses are where the receiver drops a block. It ends on a tone.
Bytes Transmission(int stretches) {
    Bytes pcm;
    for (int s = 0; s < stretches; ++s) {
        const Bytes tone = Tone(11, 800 + 50 * (s % 5), 16000);
        pcm.insert(pcm.end(), tone.begin(), tone.end());
        if (s + 1 < stretches) {
            const Bytes pause = QuietNoise(1, 200, unsigned(s + 1));
            pcm.insert(pcm.end(), pause.begin(), pause.end());
        }
    }
    return pcm;
}

TEST(DriftPair, TheDelayOfATransmissionFromAFastCardStaysNearItsStart) {
    PairSettings pair = FreePairSettings();
    ClockCardStation server(pair.server, 1.0);
    ClockCardStation client(pair.client, kSenderFactor);
    ASSERT_TRUE(StartLinkedPair(server, client, 30000))
        << "--- server:\n" << server.Log("ITSLOG") << "\n--- client:\n" << client.Log("ITCLOG");

    // 52 stretches of 12 blocks: 25 s of audio, in which the fast card gains six blocks.
    const Bytes signal = Transmission(52);
    const size_t signalBlocks = signal.size() / kBlockBytes;
    client.AppendCapture(signal);
    ASSERT_TRUE(WaitUntil([&] { return client.CaptureReadToEnd(); }, 60000)) << client.Log("ITCLOG");
    // VOX ends the transmission and the receiver plays out its queue: its card stops growing.
    size_t lastSize = 0;
    int steadyPolls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t size = server.Played().size();
            steadyPolls = size == lastSize ? steadyPolls + 1 : 0;
            lastSize = size;
            return steadyPolls >= 30;  // 1.5 s without a frame played
        },
        30000));
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));

    const Bytes played = server.Played();
    const auto [first, end] = LoudSpan(played, 2000);
    ASSERT_GT(end, first) << "nothing loud was played";
    const std::string events = server.Events();
    const double firstAt = PlayedAtMicros(events, first), endAt = PlayedAtMicros(events, end);
    ASSERT_TRUE(firstAt >= 0 && endAt > firstAt) << events;

    // VOX starts on the first block, which is not sent: the rest of the signal is what was heard.
    const double capturedMs = double(signalBlocks - 1) * 320 / (8.0 * kSenderFactor);
    const double playedMs = (endAt - firstAt) / 1000.0;
    const double changeMs = playedMs - capturedMs;
    // Without the hold the delay grows by the blocks the fast card gained: about 247 ms. With it
    // the queue stays within two or three blocks above its start depth.
    EXPECT_LE(changeMs, 130.0) << "the delay grew by " << changeMs << " ms over the transmission\n"
                               << server.Log("ITSLOG");
    EXPECT_GE(changeMs, -40.0) << "more was dropped than the fast card gained";
    EXPECT_NE(server.Log("ITSLOG").find("block(s) dropped to hold the delay"), std::string::npos)
        << server.Log("ITSLOG");
    RecordProperty("delay_change_ms", std::to_string(changeMs));
}

}  // namespace
