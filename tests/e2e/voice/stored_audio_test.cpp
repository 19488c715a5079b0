// Stored audio between two real stations on 127.0.0.1 with file-backed sound cards and the fake
// port library: a transmission the client made while the server was down reaches the server at the
// next link-up, and an announcement file of the client goes to the server at the link-up and is
// played over the server's radio when its interval has passed. A relay between the UDP sockets
// keeps what the client sent; each playback must hold the libgsm decode of those blocks once. A
// proxy on the TCP link notes the commands around the audio, with their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/gsm_reference.h"
#include "tests/common/rfile_image.h"
#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/voice/announcement_file.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/stored_audio_pair.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;
using stored_audio_test::StoredAudioPair;

const std::string kKeyed = "Out32 888 1";
const std::string kReleased = "Out32 888 0";
constexpr uint8_t kOutOff = 14;
constexpr uint8_t kOutOn = 15;
constexpr uint8_t kAdvPlayOn = 132;
constexpr uint8_t kAdvPlayOff = 133;

// The libgsm decode of the sound blocks among the commands, in their order.
Bytes DecodeOfSoundBlocks(const std::vector<AudioRecorder::Command>& commands) {
    return gsm_reference::ReferenceDecode(SoundBlocks(commands));
}

// A tone found in a playback (as its reference) arrives within 1 dB of its level at the input,
// leaving out its first block, where the decoder settles.
void ExpectToneAtInputLevel(const Bytes& played, const Bytes& reference, const Bytes& input, const std::string& what) {
    const auto at = std::search(played.begin(), played.end(), reference.begin(), reference.end());
    ASSERT_NE(at, played.end()) << what << " is not in the playback";
    const Bytes heard(at, at + static_cast<long>(reference.size()));
    const size_t blocks = reference.size() / kBlockBytes;
    const Bytes sent(input.end() - static_cast<long>(reference.size()), input.end());
    EXPECT_NEAR(gsm_reference::LevelDb(gsm_reference::Rms(heard, 1, blocks), gsm_reference::Rms(sent, 1, blocks)), 0.0,
                1.0)
        << what << " is not at its input level";
}

// The radio was keyed and released after it (the station unkeys it once at its start too).
bool KeyedThenReleased(const std::vector<std::string>& writes) {
    const auto keyed = std::find(writes.begin(), writes.end(), kKeyed);
    return keyed != writes.end() && std::find(keyed, writes.end(), kReleased) != writes.end() &&
           writes.back() == kReleased;
}

// Generous bounds for a loaded machine.
constexpr int kHandOverBoundMs = 60000;

TEST_F(StoredAudioPair, ATransmissionMadeWhileTheServerIsDownIsHandedOverAtTheNextLinkUp) {
    client->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    // At the first link-up the client's buffer holds too little to hand over.
    ASSERT_TRUE(client->WaitForLog("ITSLOG", "UdpReadThread2: SendUDPInRecBuffer =0", kStartBoundMs)) << Logs();
    ASSERT_TRUE(server->Terminate(20000));

    // 3 s of tone while nobody listens; the client stores it. The server comes back (a new copy
    // on the same ports) only after the tone and VOX's hang time have passed, so the stored
    // transmission is whole; a later start would only hand over what was stored by then.
    const Bytes storedTone = Tone(75);
    client->AppendCapture(storedTone);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_TRUE(toServer.Commands().empty()) << "audio went out while the server was down";
    auto restarted = std::make_unique<VoiceStation>(pair.server);
    server.swap(restarted);
    restarted.reset();
    const size_t echoesBefore = Echoes().size();
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(client->WaitForLog("ITCLOG", "UdpReadThread2: connected to", kHandOverBoundMs, 2)) << Logs();
    ASSERT_TRUE(WaitUntil([&] { return toServer.Ended(kQuietMs); }, kHandOverBoundMs))
        << toServer.Commands().size() << " commands to the server\n" << Logs();
    const auto handedOver = toServer.Commands();
    // What the server must play, from the input: the tone after the block that started VOX, from a
    // fresh state.
    const Bytes decoded = VoxToneReference(storedTone);
    EXPECT_EQ(SoundBlocks(handedOver), gsm_reference::ReferenceEncode(Bytes(storedTone.begin() + kBlockBytes, storedTone.end())))
        << "the stored blocks are not the reference encode of the input";
    // The server is told to key its radio before the first stored record, which follow 10 ms apart.
    EXPECT_EQ(keyedBeforeAudio, 1) << "the radio command did not come before the first stored record";
    // Measured from the echo that the client's link-up waits for: the relay passed it on before
    // the hand-over could begin, so a relay that noted the first records late cannot shorten the
    // span. The link-up waits 100 ms before its hand-over.
    const std::vector<Clock::time_point> echoTimes = Echoes();
    ASSERT_GT(echoTimes.size(), echoesBefore) << "no echo of the restarted server went by";
    EXPECT_GE(handedOver.back().at - echoTimes[echoesBefore],
              std::chrono::milliseconds(100) + std::chrono::milliseconds(10) * static_cast<int>(handedOver.size() - 1));
    EXPECT_FALSE(proxy.Garbled());
    EXPECT_EQ(LinkStation::Count(client->Log("ITSLOG"), "SendUDPInRecBuffer =0"), 1)
        << "the second link-up handed nothing over";
    // The hand-over keys the server's radio; its status tick releases it once the queue ran dry.
    ASSERT_TRUE(WaitUntil([&] { return KeyedThenReleased(server->PortWrites()); }, kHandOverBoundMs)) << Logs();

    // The buffer was emptied: the next transmission goes out live, once.
    const Bytes liveTone = Tone(25, 700);
    client->AppendCapture(liveTone);
    ASSERT_TRUE(WaitUntil([&] { return toServer.Commands().size() > handedOver.size() && toServer.Ended(kQuietMs); },
                          kHandOverBoundMs)) << Logs();
    const auto all = toServer.Commands();
    const std::vector<AudioRecorder::Command> live(all.begin() + static_cast<long>(handedOver.size()), all.end());
    EXPECT_LE(DecodeOfSoundBlocks(live).size(), 27u * kBlockBytes) << "the stored tone went again";

    EXPECT_TRUE(client->Terminate(20000));
    EXPECT_TRUE(server->Terminate(20000));
    const Bytes played = server->Played();
    EXPECT_EQ(Occurrences(played, decoded), 1) << "the stored tone is not played once as the decode of its input";
    // The live tone follows a reception that ended: it starts another stream.
    EXPECT_EQ(Occurrences(played, VoxToneReference(liveTone)), 1)
        << "the live tone is not played once as the decode of its input";
    ExpectToneAtInputLevel(played, decoded, storedTone, "the stored tone");
}

// The interval is one minute: the first playback comes about a minute after the login.
constexpr int kAnnouncementBoundMs = 150000;

TEST_F(StoredAudioPair, TheClientsAnnouncementGoesToTheServerAndIsPlayedOverItsRadio) {
    Bytes decoded;
    const Bytes file = AnnouncementFile(decoded);
    client->PutFile("adv.ad", std::string(file.begin(), file.end()));
    client->ChangeOptions([](OptionsImage& o) {
        o.U8(OptionsImage::OwnAdvOnAt, 1).U8(OptionsImage::OwnAdvIntervalAt, 1);
    });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(WaitUntil([&] { return server->FileBytes("adv.adv").size() == file.size(); }, kStartBoundMs)) << Logs();
    EXPECT_TRUE(server->FileBytes("adv.adv") == std::string(file.begin(), file.end()));

    ASSERT_TRUE(WaitUntil([&] { return KeyedThenReleased(server->PortWrites()); }, kAnnouncementBoundMs)) << Logs();
    // The far station is muted and shown the announcement before it plays, and set free after.
    ASSERT_TRUE(WaitUntil([&] { return !proxy.TimesOf(TcpDirection::ToClient, kAdvPlayOff).empty(); }, kStartBoundMs))
        << Logs();
    std::vector<uint8_t> around;
    std::vector<TcpProxy::Clock::time_point> times;
    for (const TcpProxy::Message& m : proxy.Messages()) {
        if (m.direction != TcpDirection::ToClient) continue;
        if (m.code == kOutOn || m.code == kOutOff || m.code == kAdvPlayOn || m.code == kAdvPlayOff) {
            around.push_back(m.code);
            times.push_back(m.at);
        }
    }
    ASSERT_EQ(around, (std::vector<uint8_t>{kOutOn, kAdvPlayOn, kOutOff, kAdvPlayOff}));
    // The release waits for the queue to drain: at least the tone's playing time, less the blocks
    // queued before the playout starts.
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(40) * (40 - kJitterBuffers));
    EXPECT_FALSE(proxy.Garbled());
    EXPECT_TRUE(client->Terminate(20000));
    EXPECT_TRUE(server->Terminate(20000));
    EXPECT_EQ(Occurrences(server->Played(), decoded), 1) << "the announcement is not played as its decode";
    ExpectToneAtInputLevel(server->Played(), decoded, Tone(40, 600), "the announcement's tone");
    EXPECT_TRUE(toServer.Commands().empty()) << "the client sent audio while it heard silence";
}

// The loud stretches of a playback, each as the rough frequency of its tone in hertz (by its zero
// crossings, which the codec's distortion adds to). Comfort noise stays far below the loudness.
std::vector<int> ToneBursts(const Bytes& played) {
    constexpr int kLoud = 4000;
    constexpr int kGapSamples = 800;  // 100 ms without a loud sample ends a stretch
    std::vector<int> bursts;
    const size_t count = played.size() / 2;
    auto sample = [&](size_t i) { return static_cast<int16_t>(played[2 * i] | (played[2 * i + 1] << 8)); };
    size_t i = 0;
    while (i < count) {
        while (i < count && std::abs(sample(i)) < kLoud) ++i;
        if (i >= count) break;
        const size_t start = i;
        size_t lastLoud = i;
        int crossings = 0;
        for (; i < count && i - lastLoud < kGapSamples; ++i) {
            if (std::abs(sample(i)) >= kLoud) lastLoud = i;
            if (i > start && (sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
        }
        const double seconds = static_cast<double>(lastLoud - start + 1) / 8000;
        if (seconds > 0.5) bursts.push_back(static_cast<int>(crossings / 2 / seconds));
    }
    return bursts;
}

// Three intervals of one minute each: the third playback comes about three minutes after the login.
constexpr int kRotationBoundMs = 330000;

TEST_F(StoredAudioPair, TheAnnouncementsPlayInTurnTheBaseFileTwiceThenTheThirdVariant) {
    Bytes decoded;
    const Bytes file = AnnouncementFile(decoded);
    Bytes variantDecoded;
    const Bytes variant = AnnouncementFile(variantDecoded, 1300);
    client->PutFile("adv.ad", std::string(file.begin(), file.end()));
    client->ChangeOptions([](OptionsImage& o) {
        o.U8(OptionsImage::OwnAdvOnAt, 1).U8(OptionsImage::OwnAdvIntervalAt, 1);
    });
    // No second variant: its turn plays the base file again.
    server->PutFile("adv.adv3", std::string(variant.begin(), variant.end()));
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    auto playedThird = [&] {
        const std::vector<int> bursts = ToneBursts(server->Played());
        return std::any_of(bursts.begin(), bursts.end(), [](int hertz) { return hertz >= 950; });
    };
    ASSERT_TRUE(WaitUntil(playedThird, kRotationBoundMs))
        << ::testing::PrintToString(ToneBursts(server->Played())) << "\n" << Logs();
    // The variant's playback ends and its radio is released before the stations stop.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> writes = server->PortWrites();
        return KeyedThenReleased(writes) && std::count(writes.begin(), writes.end(), kKeyed) >= 3;
    }, kStartBoundMs)) << Logs();
    EXPECT_TRUE(client->Terminate(20000));
    EXPECT_TRUE(server->Terminate(20000));
    // Each stretch as the file whose tone it is nearest to: the base file's 600 Hz, the variant's 1300.
    std::vector<int> files;
    for (const int hertz : ToneBursts(server->Played())) files.push_back(hertz < 950 ? 1 : 3);
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(std::vector<int>(files.begin(), files.begin() + 3), (std::vector<int>{1, 1, 3}));
    // Each playback starts its decoder afresh: each is the decode of its file alone.
    EXPECT_GE(Occurrences(server->Played(), decoded), 2) << "the base file is not played twice as its decode";
    EXPECT_GE(Occurrences(server->Played(), variantDecoded), 1) << "the variant is not played as its decode";
    const std::vector<std::string> writes = server->PortWrites();
    EXPECT_EQ(static_cast<size_t>(std::count(writes.begin(), writes.end(), kKeyed)), files.size())
        << "the radio is keyed more than once for a playback: " << ::testing::PrintToString(writes);
}

}  // namespace
