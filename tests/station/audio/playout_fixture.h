// The output side opened over the file-backed sound device double, with the playout thread left
// out unless a test starts it: a test then drives the queue, the start rule and the refill step by
// hand. GSM blocks and their expected decode come from libgsm itself.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "tests/common/gsm_reference.h"
#include "tests/common/row_name.h"
#include "tests/common/temp_folder.h"

namespace playout_test {

using gsm_reference::Bytes;
constexpr size_t Pcm = 640;
constexpr size_t Gsm = 65;

inline Bytes VoiceLikePcm(int blocks, unsigned seed = 7) { return gsm_reference::VoiceLikePcm(blocks, seed); }
inline Bytes GsmEncode(const Bytes& pcm) { return gsm_reference::ReferenceEncode(pcm); }
inline Bytes GsmDecode(const Bytes& blocks) { return gsm_reference::ReferenceDecode(blocks); }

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
        // What the device of an earlier test handed back names headers that are gone (and whose
        // addresses the new ones may reuse); OutInit forgets them the same way.
        OutThreadQueue.Reset();
        SetAudioErrorReporter([this](const std::string& text) {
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
        SetAudioErrorReporter({});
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
