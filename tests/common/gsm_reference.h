// libgsm itself in the two-frame packing of wave files, and a speech-like test signal: the
// reference that the codec and the playout tests compare against.
#pragma once

#include <gsm.h>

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

}  // namespace gsm_reference
