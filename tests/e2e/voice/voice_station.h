// A station of the voice tests: a linked station whose sound card is ALSA's `default` made
// file-backed in its own folder (capture reads "capture.raw", playback writes "playback.raw"), with
// the fake parallel-port library, VOX (or the receive control asked for) and auto-level off. The capture file
// starts empty, so the station hears silence until a test appends a signal to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/net/link_station.h"
#include "tests/station/options/options_image.h"

namespace voice_test {

using Bytes = std::vector<uint8_t>;

constexpr int kBlockBytes = 640;       // 40 ms of 16-bit PCM at 8000 Hz
constexpr int kComfortNoiseLevel = 100;  // its samples lie within +-50
constexpr int kJitterBuffers = 4;
constexpr int kRxVox = 1;
constexpr int kRxStatusPort = 2;  // the parallel port's status over its threshold
constexpr int kRxManual = 3;      // the operator's buttons alone

class VoiceStation : public LinkStation {
public:
    explicit VoiceStation(const LinkSettings& settings, int rxMode = kRxVox);

    // Appends PCM to the capture input in one write; the device reads on from where it stands.
    void AppendCapture(const Bytes& pcm) const;
    // Whether the running program has read the capture input to its end (the position of its open
    // file, as the system shows it). When it has, it captures silence at the pace of real time.
    bool CaptureReadToEnd() const;
    // Waits (bounded) until something was played and the playback has then not grown for quietMs:
    // the playout, which runs at the pace of real time, has ended.
    bool WaitForPlayoutEnd(int quietMs, int boundMs) const;
    // What the output device played; whole only once the program has ended (the file-backed
    // playback passes its audio on one sound-system buffer late).
    Bytes Played() const;
    // Sets settings of the options file before the next start.
    void ChangeOptions(const std::function<void(OptionsImage&)>& change) const;
    std::string CapturePath() const { return Folder().File("capture.raw"); }
    std::string PlaybackPath() const { return Folder().File("playback.raw"); }
};

// Starts the server, then the client, and waits (bounded) until the UDP link is up on both sides.
bool StartLinkedPair(VoiceStation& server, VoiceStation& client, int boundMs);

// Test signals, 40 ms blocks of 16-bit PCM: a tone loud enough to start VOX with its first block,
// a quiet noise below the silence threshold, and speech-like sound (two tones with a swell).
Bytes Tone(int blocks, double hertz = 1000, int amplitude = 16000);
Bytes QuietNoise(int blocks, int amplitude = 200, unsigned seed = 5);
Bytes Speech(int blocks, unsigned seed);

// What a receiver must play for the sound of a VOX transmission of `signal`, referenced to the
// input: VOX starts on the signal's first block, which is not sent, and every block after it up
// to the end of the signal is a sound block, coded from a fresh state at its start. The libgsm
// decode of the libgsm encode of those blocks.
Bytes VoxToneReference(const Bytes& signal);

}  // namespace voice_test
