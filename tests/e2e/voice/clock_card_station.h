// A voice station whose sound card is the tests' plugin card on its own clock, and how to read the
// delay of a transmission from the two cards: the time the receiver's card took to play its loud
// audio (from each start of its stream, so that an underrun's gap counts too) against the time the
// sender's card took to capture it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "tests/common/clock_card_config.h"
#include "tests/e2e/voice/voice_station.h"

namespace voice_test {

// Plays into "playback.raw", captures from "capture.raw", writes its events to "events.txt".
class ClockCardStation : public VoiceStation {
public:
    ClockCardStation(const LinkSettings& settings, double factor, const std::string& pluginPath)
        : VoiceStation(settings) {
        alsa_test::ClockCardSettings card;
        card.factor = factor;
        card.events = Folder().File("events.txt");
        card.playbackFile = PlaybackPath();
        card.captureFile = CapturePath();
        Folder().Write("asound.conf", alsa_test::ClockCardDefault(pluginPath, card));
    }
    std::string Events() const { return Folder().Read("events.txt"); }
};

// The first and the one past the last frame louder than `threshold`; {0, 0} when none is.
inline std::pair<size_t, size_t> LoudSpan(const Bytes& pcm, int threshold) {
    const size_t frames = pcm.size() / 2;
    size_t first = frames, last = 0;
    for (size_t f = 0; f < frames; ++f) {
        const int sample = static_cast<int16_t>(pcm[2 * f] | (pcm[2 * f + 1] << 8));
        if (std::abs(sample) <= threshold) continue;
        first = std::min(first, f);
        last = f + 1;
    }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t{0}, size_t{0});
}

// When a playback card at factor 1 played `frame` (counted from its open), in microseconds of the
// monotonic clock, from its event file: a stream starts with the first frame written after an
// underrun and plays on at the card's rate. -1 when the events do not cover it.
inline double PlayedAtMicros(const std::string& events, unsigned long long frame) {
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

// Speech-like stretches of loud tone, each followed by a pause of one block that goes as a
// silence (where a receiver drops a block first); it ends on a tone.
inline Bytes DriftTransmission(int stretches) {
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

// The change of the delay over a transmission of `signal` (VOX leaves its first block unsent)
// from a sender at `senderFactor`, in ms; false when the receiver played nothing loud.
inline bool DelayChangeMs(const Bytes& signal, double senderFactor, const Bytes& played, const std::string& events,
                          double& changeMs) {
    const auto [first, end] = LoudSpan(played, 2000);
    if (end <= first) return false;
    const double firstAt = PlayedAtMicros(events, first), endAt = PlayedAtMicros(events, end);
    if (firstAt < 0 || endAt <= firstAt) return false;
    const double capturedMs = double(signal.size() / kBlockBytes - 1) * 320 / (8.0 * senderFactor);
    changeMs = (endAt - firstAt) / 1000.0 - capturedMs;
    return true;
}

}  // namespace voice_test
