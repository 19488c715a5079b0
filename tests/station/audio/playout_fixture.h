// The output side opened over the file-backed sound device double, with the playout thread left
// out unless a test starts it: a test then drives the queue, the start rule and the refill step by
// hand. GSM blocks and their expected decode come from libgsm itself.
#pragma once

#include <gtest/gtest.h>

#include <gsm.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "station/audio/audio_errors.h"
#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "tests/common/temp_folder.h"

namespace playout_test {

using Bytes = std::vector<uint8_t>;
constexpr size_t Pcm = 640;
constexpr size_t Gsm = 65;

// A speech-like signal: two tones with a slow swell, and noise.
inline Bytes VoiceLikePcm(int blocks, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    Bytes out;
    for (int i = 0; i < blocks * 320; ++i) {
        const double t = i / 8000.0;
        const double v = 5000 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                         2000 * std::sin(2 * M_PI * 1230 * t) + noise(rng);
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

// libgsm as wave files pack it: a 65-byte block holds two frames, at 0 and at 32 (encode), read
// back from 0 and 33 (decode).
inline Bytes GsmEncode(const Bytes& pcm) {
    gsm g = Wav49State();
    Bytes out(pcm.size() / Pcm * Gsm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < pcm.size() / Pcm; ++b) {
        std::memcpy(s.data(), pcm.data() + b * Pcm, Pcm);
        gsm_encode(g, s.data(), out.data() + b * Gsm);
        gsm_encode(g, s.data() + 160, out.data() + b * Gsm + 32);
    }
    gsm_destroy(g);
    return out;
}

inline Bytes GsmDecode(Bytes blocks) {
    gsm g = Wav49State();
    Bytes out(blocks.size() / Gsm * Pcm);
    std::vector<gsm_signal> s(320);
    for (size_t b = 0; b < blocks.size() / Gsm; ++b) {
        gsm_decode(g, blocks.data() + b * Gsm, s.data());
        gsm_decode(g, blocks.data() + b * Gsm + 33, s.data() + 160);
        std::memcpy(out.data() + b * Pcm, s.data(), Pcm);
    }
    gsm_destroy(g);
    return out;
}

inline int16_t SampleAt(const uint8_t* block, int i) {
    return static_cast<int16_t>(static_cast<uint16_t>(block[2 * i] | (block[2 * i + 1] << 8)));
}

// Decodes one 65-byte block as a receive path does it, under DecodeLock.
inline int Decode(const uint8_t* block, int last = 0) {
    platform::CriticalSectionGuard decode(DecodeLock);
    std::memcpy(OutSrcBuffer, block, Gsm);
    return OutDecompressBuffer(last);
}

// The queue's slot as the device would get it.
inline Bytes Slot(int slot) {
    platform::CriticalSectionGuard guard(OutLock);
    return Bytes(cBuf + slot * Pcm, cBuf + (slot + 1) * Pcm);
}

// The next buffer the device hands back to the playout thread's queue (bounded wait).
inline platform::WaveHeader* NextReturned() {
    platform::ThreadMessage message;
    bool timedOut = false;
    while (OutThreadQueue.GetFor(message, 3000, timedOut))
        if (message.message == platform::kWaveOutDone) return reinterpret_cast<platform::WaveHeader*>(message.lParam);
    return nullptr;
}

// Test names from the rows' texts.
struct RowName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        std::string name = param.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

class PlayoutTest : public ::testing::Test {
protected:
    PlayoutTest() {
        platform::SetPcmOpenerForTests(
            platform::FilePcmOpener({folder.File("capture.raw"), folder.File("playback.raw")}));
        for (const char* name : {"capture.raw", "server.log", "client.log"}) folder.Write(name, "");
        SrvLogFileName = folder.File("server.log");
        CliLogFileName = folder.File("client.log");
        MemoLogOn = 0;
        ShowErrors = 0;
        OutDevN = 0;
        JitterBuffers = 4;
        AutoLevel = 0;
        ComfortNoiseLevel = 100;
        Playing = 0;
        OutGain = 1.0001f;
        LevelSum = 0;
        LevelCount = 0;
        LevelMean = 0;
        SilenceFill = 10000;
        CreateRelayBuffers();
        RecBufferInst->Writing = 0;
        SetAudioErrorReport([this](const std::string& text) {
            std::lock_guard guard(reportsMutex);
            reports.push_back(text);
        });
        OutSrcFmt = platform::Gsm610Format8k();
        OutDstFmt = platform::PcmFormat8k16Mono();
    }

    ~PlayoutTest() override {
        if (OutThreadHandle.joinable()) {
            OutFinish();
        } else {
            // Without the playout thread nothing counts the returned buffers down: release at once.
            OutFreeBuffers();
            OutClose();
        }
        SetAudioErrorReport({});
        platform::SetPcmOpenerForTests({});
        DestroyRelayBuffers();
        OutMode = WMU_PlayOFF;
        Playing = 0;
    }

    std::vector<std::string> Reports() {
        std::lock_guard guard(reportsMutex);
        return reports;
    }

    TempFolder folder;
    std::mutex reportsMutex;
    std::vector<std::string> reports;
};

}  // namespace playout_test
