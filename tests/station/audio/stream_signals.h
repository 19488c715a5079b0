// Captured signals for the tests of the coding rule, with what their blocks are in a command
// stream: loud blocks go as sound, the quiet ones of a pause as silence. Built from the signal's
// own construction, never from what a station made of it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/common/gsm_reference.h"

namespace stream_signals {

using gsm_reference::Bytes;

struct Signal {
    std::string name;
    Bytes pcm;                // every block of the stream, 640 bytes each
    std::vector<bool> sound;  // per block: a sound block (else a silence)
    bool steadyTone;          // its sound arrives at the level it went in
    double hertz;             // the tone that is captured before the transmission starts
    double hertz2;
};

// A failing row names its signal.
inline void PrintTo(const Signal& signal, std::ostream* os) { *os << signal.name; }

// A tone (or a DTMF pair) of 12 blocks, a pause of 4 blocks of digital silence, 12 more blocks of
// the tone running on.
inline Signal Tone(const std::string& name, double hertz, int amplitude, double hertz2 = 0) {
    Signal s{name, {}, {}, hertz2 == 0, hertz, hertz2};
    s.pcm = gsm_reference::TonePcm(12, hertz, amplitude, hertz2);
    s.pcm.resize(s.pcm.size() + 4 * gsm_reference::kPcm, 0);
    const Bytes more = gsm_reference::TonePcm(12, hertz, amplitude, hertz2, 16 * 320);
    s.pcm.insert(s.pcm.end(), more.begin(), more.end());
    s.sound.assign(12, true);
    s.sound.resize(16, false);
    s.sound.resize(28, true);
    return s;
}

// Speech-like sound: three voiced stretches with pauses after them.
inline Signal Speech() {
    const std::vector<int> voiced{10, 7, 12};
    constexpr int pause = 3;
    Signal s{"speech with pauses", gsm_reference::SpeechWithPauses(voiced, pause, 3), {}, false, 140, 0};
    for (int blocks : voiced) {
        s.sound.insert(s.sound.end(), static_cast<size_t>(blocks), true);
        s.sound.insert(s.sound.end(), static_cast<size_t>(pause), false);
    }
    return s;
}

inline std::vector<Signal> All() {
    return {Tone("1000 Hz tone", 1000, 8000), Tone("1750 Hz tone", 1750, 8000),
            Tone("DTMF 697 and 1209 Hz", 697, 6000, 1209), Speech()};
}

// The block b of a signal.
inline Bytes Block(const Bytes& pcm, size_t b) {
    return Bytes(pcm.begin() + static_cast<long>(b * gsm_reference::kPcm),
                 pcm.begin() + static_cast<long>((b + 1) * gsm_reference::kPcm));
}

// Each steady stretch of sound (blocks in a row) of a played signal against the same stretch of
// the input, in dB, leaving out the first block of each, where the decoder settles.
inline std::vector<double> StretchLevels(const Bytes& input, const Bytes& played, const std::vector<bool>& sound) {
    std::vector<double> levels;
    size_t b = 0;
    while (b < sound.size()) {
        if (!sound[b]) {
            ++b;
            continue;
        }
        size_t end = b;
        while (end < sound.size() && sound[end]) ++end;
        if (end - b > 2)
            levels.push_back(gsm_reference::LevelDb(gsm_reference::Rms(played, b + 1, end),
                                                    gsm_reference::Rms(input, b + 1, end)));
        b = end;
    }
    return levels;
}

// A playback of the signal's stream, block for block: each sound block the reference decode of the
// encode of the input, and each steady stretch of a tone within 1 dB of its input level.
inline void ExpectPlayedAsReference(const Signal& signal, const Bytes& playback) {
    const Bytes reference = gsm_reference::ReferenceStreamPlayback(signal.pcm, signal.sound);
    size_t sound = 0;
    for (size_t b = 0; b < signal.sound.size(); ++b) {
        if (!signal.sound[b]) continue;
        EXPECT_EQ(Block(playback, b), Block(reference, sound)) << "block " << b << " is not the reference decode of its input";
        ++sound;
    }
    if (!signal.steadyTone) return;
    for (const double db : StretchLevels(signal.pcm, playback, signal.sound))
        EXPECT_NEAR(db, 0.0, 1.0) << "a steady stretch of the tone is not at its input level";
}

}  // namespace stream_signals
