// libgsm itself in the two-frame packing of wave files, and a speech-like test signal: the
// reference that the codec and the playout tests compare against.
#pragma once

#include <gsm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace gsm_reference {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPcm = 640;
constexpr uint32_t kGsm = 65;

// A speech-like test signal: two tones with a slow swell, plus noise.
inline Bytes VoiceLikePcm(int blocks, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    Bytes out;
    for (int i = 0; i < blocks * 320; ++i) {
        const double t = i / 8000.0;
        const double v = 6000 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                         2500 * std::sin(2 * M_PI * 1230 * t) + noise(rng);
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>(s >> 8));
    }
    return out;
}

inline gsm Wav49State() {
    gsm g = gsm_create();
    int on = 1;
    gsm_option(g, GSM_OPT_WAV49, &on);
    return g;
}

// libgsm used directly as wave files pack it: 160 samples to out, 160 to out + 32.
inline Bytes ReferenceEncode(const Bytes& pcm) {
    gsm g = Wav49State();
    Bytes out(pcm.size() / kPcm * kGsm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < pcm.size() / kPcm; ++b) {
        std::memcpy(s.data(), pcm.data() + b * kPcm, kPcm);
        gsm_encode(g, s.data(), out.data() + b * kGsm);
        gsm_encode(g, s.data() + 160, out.data() + b * kGsm + 32);
    }
    gsm_destroy(g);
    return out;
}

// Decoding reads from in and in + 33.
inline Bytes ReferenceDecode(Bytes gsmBytes) {
    gsm g = Wav49State();
    Bytes out(gsmBytes.size() / kGsm * kPcm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < gsmBytes.size() / kGsm; ++b) {
        gsm_decode(g, gsmBytes.data() + b * kGsm, s.data());
        gsm_decode(g, gsmBytes.data() + b * kGsm + 33, s.data() + 160);
        std::memcpy(out.data() + b * kPcm, s.data(), kPcm);
    }
    gsm_destroy(g);
    return out;
}

// The stations' stream rule: a sound block whose predecessor in the stream was not a sound block
// is coded from a fresh state, by the encoder and by the decoder alike. sound[i] says whether block
// i of the stream went as a sound block; pcm holds every block of the stream, sound or not.
// ReferenceStreamEncode gives the GSM blocks of the sound blocks, in their order.
inline Bytes ReferenceStreamEncode(const Bytes& pcm, const std::vector<bool>& sound) {
    Bytes out;
    gsm g = nullptr;
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < sound.size() && (b + 1) * kPcm <= pcm.size(); ++b) {
        if (!sound[b]) {
            if (g != nullptr) gsm_destroy(g);
            g = nullptr;
            continue;
        }
        if (g == nullptr) g = Wav49State();
        std::memcpy(s.data(), pcm.data() + b * kPcm, kPcm);
        out.resize(out.size() + kGsm);
        gsm_encode(g, s.data(), out.data() + out.size() - kGsm);
        gsm_encode(g, s.data() + 160, out.data() + out.size() - kGsm + 32);
    }
    if (g != nullptr) gsm_destroy(g);
    return out;
}

// The decode of the sound blocks of such a stream (gsmBytes: the sound blocks alone, in order),
// each run of them from a fresh state; the PCM of the sound blocks in their order.
inline Bytes ReferenceStreamDecode(const Bytes& gsmBytes, const std::vector<bool>& sound) {
    Bytes out;
    gsm g = nullptr;
    std::vector<gsm_signal> s(320);
    size_t next = 0;
    for (size_t b = 0; b < sound.size() && next + kGsm <= gsmBytes.size(); ++b) {
        if (!sound[b]) {
            if (g != nullptr) gsm_destroy(g);
            g = nullptr;
            continue;
        }
        if (g == nullptr) g = Wav49State();
        Bytes block(gsmBytes.begin() + static_cast<long>(next), gsmBytes.begin() + static_cast<long>(next + kGsm));
        gsm_decode(g, block.data(), s.data());
        gsm_decode(g, block.data() + 33, s.data() + 160);
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(s.data()),
                   reinterpret_cast<const uint8_t*>(s.data()) + kPcm);
        next += kGsm;
    }
    if (g != nullptr) gsm_destroy(g);
    return out;
}

// What the far end plays for the sound blocks of a captured stream: the decode of the encode.
inline Bytes ReferenceStreamPlayback(const Bytes& pcm, const std::vector<bool>& sound) {
    return ReferenceStreamDecode(ReferenceStreamEncode(pcm, sound), sound);
}

// Test signals, 16-bit PCM at 8000 Hz: one tone, or two at once (a DTMF pair), each of amplitude
// `amplitude`, with its phase running on from sample `from`.
inline Bytes TonePcm(int blocks, double hertz, int amplitude, double hertz2 = 0, long from = 0) {
    Bytes out;
    for (long i = from; i < from + blocks * 320L; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = amplitude * std::sin(2 * M_PI * hertz * t);
        if (hertz2 > 0) v += amplitude * std::sin(2 * M_PI * hertz2 * t);
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>(s >> 8));
    }
    return out;
}

// Speech-like sound with pauses: a voiced stretch (a 140 Hz voice of harmonics that fall off,
// its loudness swelling at a syllable rate) for each entry of `voiced`, that many blocks long, each
// followed by `pause` blocks of near silence (a faint noise, well below any silence threshold).
inline Bytes SpeechWithPauses(const std::vector<int>& voiced, int pause, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> faint(-40, 40);
    Bytes out;
    long i = 0;
    auto put = [&out](double v) {
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -32000.0, 32000.0))));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>(s >> 8));
    };
    for (int blocks : voiced) {
        for (int n = 0; n < blocks * 320; ++n, ++i) {
            const double t = static_cast<double>(i) / 8000.0;
            double v = 0;
            for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 140 * h * t + h) / h;
            put(3500 * v * (0.75 + 0.25 * std::sin(2 * M_PI * 4 * t)));
        }
        for (int n = 0; n < pause * 320; ++n, ++i) put(faint(rng));
    }
    return out;
}

// RMS of blocks [from, to) of 16-bit PCM, and the level of one signal against another in dB.
inline double Rms(const Bytes& pcm, size_t fromBlock, size_t toBlock) {
    double sum = 0;
    size_t n = 0;
    for (size_t at = fromBlock * kPcm; at + 1 < toBlock * kPcm && at + 1 < pcm.size(); at += 2) {
        const double v = static_cast<int16_t>(static_cast<uint16_t>(pcm[at] | (pcm[at + 1] << 8)));
        sum += v * v;
        ++n;
    }
    return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}
inline double LevelDb(double rms, double reference) { return 20 * std::log10(rms / reference); }

}  // namespace gsm_reference
