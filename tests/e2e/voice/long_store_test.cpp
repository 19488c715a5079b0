// A full store, about a minute of audio, made while the far station is down, each way: at the next
// link-up the far station hears it whole, as the libgsm decode of the input. Each case takes a
// minute of capture and a minute of playout in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/common/gsm_reference.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/stored_audio_pair.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;
using stored_audio_test::StoredAudioPair;

// A sweep at a steady level, every block loud enough to go as sound: its pitch rises evenly from
// `from` to `to` hertz over the blocks.
Bytes Sweep(int blocks, double from, double to, int amplitude = 12000) {
    const int samples = blocks * kBlockBytes / 2;
    Bytes pcm;
    pcm.reserve(size_t(blocks) * kBlockBytes);
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        phase += 2 * 3.14159265358979 * (from + (to - from) * i / samples) / 8000;
        const auto sample = static_cast<int16_t>(amplitude * std::sin(phase));
        pcm.push_back(uint8_t(sample & 0xFF));
        pcm.push_back(uint8_t((sample >> 8) & 0xFF));
    }
    return pcm;
}

// Blocks of a playback with a sample beyond `level`: what was heard of a loud signal, the comfort
// noise of the silences left out.
int LoudBlocks(const Bytes& played, int level = 2000) {
    int loud = 0;
    for (size_t at = 0; at + kBlockBytes <= played.size(); at += kBlockBytes) {
        bool heard = false;
        for (size_t b = at; b < at + kBlockBytes && !heard; b += 2)
            heard = std::abs(int{static_cast<int16_t>(played[b] | (played[b + 1] << 8))}) > level;
        loud += heard ? 1 : 0;
    }
    return loud;
}

// A store made while the far station is down, each way: a full one of about a minute, and short
// ones whose records arrive in a second or two, before any pace of arrivals could be judged.
struct LongStore {
    const char* name;
    bool clientStores;
    int blocks;
};

void PrintTo(const LongStore& store, std::ostream* out) { *out << store.name; }

class LongStoredTransmission : public StoredAudioPair, public ::testing::WithParamInterface<LongStore> {};

// 1500 blocks of a minute: VOX keeps the first back, the rest and VOX's silences fill all but a
// few hundred bytes of the store.
constexpr int kMinuteBlocks = 1500;
constexpr int kMinuteBoundMs = 150000;

TEST_P(LongStoredTransmission, IsHeardWholeAtTheNextLinkUp) {
    const bool clientStores = GetParam().clientStores;
    std::unique_ptr<VoiceStation>& storing = clientStores ? client : server;
    std::unique_ptr<VoiceStation>& far = clientStores ? server : client;
    const LinkSettings farSettings = clientStores ? pair.server : pair.client;
    const std::string thread = clientStores ? "UdpReadThread2" : "UdpReadThread";
    AudioRecorder& toFar = clientStores ? toServer : toClient;
    storing->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(storing->WaitForLog("ITSLOG", thread + ": SendUDPInRecBuffer =0", kStartBoundMs)) << Logs();
    ASSERT_TRUE(far->Terminate(20000));

    const int blocks = GetParam().blocks;
    const Bytes sweep = Sweep(blocks, 300, 3400);
    storing->AppendCapture(sweep);
    ASSERT_TRUE(WaitUntil([&] { return storing->CaptureReadToEnd(); }, kMinuteBoundMs)) << Logs();
    // VOX ends the transmission after its quiet history and its hang time.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(toFar.Commands().empty()) << "audio went out while the far station was down";

    auto restarted = std::make_unique<VoiceStation>(farSettings);
    far.swap(restarted);
    restarted.reset();
    ASSERT_TRUE(far->Start());
    ASSERT_TRUE(WaitUntil([&] { return toFar.Ended(kQuietMs); }, kMinuteBoundMs))
        << toFar.Commands().size() << " commands to the far station\n" << Logs();
    const auto handedOver = toFar.Commands();
    // The playout runs at the pace of real time, for as long as the audio lasts.
    ASSERT_TRUE(far->WaitForPlayoutEnd(4000, kMinuteBoundMs)) << Logs();
    const std::string farLog = far->Log("ITCLOG");
    const std::string farPlayoutLog = far->Log("ITSLOG");
    EXPECT_TRUE(far->Terminate(20000));
    EXPECT_TRUE(storing->Terminate(20000));

    const Bytes stored(sweep.begin() + kBlockBytes, sweep.end());
    EXPECT_EQ(SoundBlocks(handedOver), gsm_reference::ReferenceEncode(stored))
        << "the stored blocks are not the reference encode of the input";
    const Bytes played = far->Played();
    const int heard = LoudBlocks(played);
    EXPECT_EQ(heard, blocks - 1) << "blocks heard of those stored";
    EXPECT_EQ(Occurrences(played, VoxToneReference(sweep)), 1)
        << "the stored transmission is not played once, whole, as the decode of its input";
    EXPECT_EQ(LinkStation::Count(farPlayoutLog, "a block was dropped"), 0) << farPlayoutLog;
    EXPECT_EQ(LinkStation::Count(farLog, "audio datagrams dropped"), 0) << farLog;
    // For the record: the machine is shared, so the figures bound nothing.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(handedOver.back().at - handedOver.front().at);
    const auto worked = farLog.rfind("received audio worked off");
    std::printf("%s: %d of %d stored blocks heard, the hand-over of %zu records took %lld ms; %s\n", GetParam().name,
                heard, blocks - 1, handedOver.size(), static_cast<long long>(took.count()),
                worked == std::string::npos ? "no backlog logged" : farLog.substr(worked, farLog.find('\r', worked) - worked).c_str());
}

INSTANTIATE_TEST_SUITE_P(EachWay, LongStoredTransmission,
                         ::testing::Values(LongStore{"ClientToServer", true, kMinuteBlocks},
                                           LongStore{"ServerToClient", false, kMinuteBlocks},
                                           LongStore{"ClientToServer3s", true, 75}, LongStore{"ServerToClient3s", false, 75},
                                           LongStore{"ClientToServer6s", true, 150}, LongStore{"ServerToClient6s", false, 150}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
