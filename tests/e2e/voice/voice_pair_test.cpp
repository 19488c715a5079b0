// Live voice between two real stations on 127.0.0.1, each a copy of the program in its own folder
// whose sound card is a file-backed ALSA `default`. A signal appended to one station's capture
// input starts a transmission by VOX; a relay between the two UDP sockets keeps every datagram the
// sender really sent. The receiver's playback must hold exactly the libgsm decode of the sent
// blocks, one decoder state from its first block, with comfort noise of its level for each silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/common/gsm_reference.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;

// The signal of one transmission: a tone that starts VOX, speech, a pause below the silence
// threshold, more speech. Silence follows (the capture file ends), and VOX ends the transmission.
struct Transmission {
    int toneBlocks = 10;
    int speechBlocks = 25;
    int pauseBlocks = 8;

    Bytes Signal(unsigned seed) const {
        Bytes pcm = voice_test::Tone(toneBlocks);
        for (const Bytes& part : {voice_test::Speech(speechBlocks, seed), voice_test::QuietNoise(pauseBlocks),
                                  voice_test::Speech(speechBlocks, seed + 1)})
            pcm.insert(pcm.end(), part.begin(), part.end());
        return pcm;
    }
    int LoudBlocks() const { return toneBlocks + 2 * speechBlocks; }
};

int16_t SampleAt(const Bytes& pcm, size_t byte) {
    return static_cast<int16_t>(pcm[byte] | (pcm[byte + 1] << 8));
}

// Compares a receiver's playback with what its peer sent: each sound command is the next block of
// one libgsm decoder, each silence a block of comfort noise within +-level/2 that is not plain zero.
// The end of the transmission (R_FINISH over TCP) adds the receiver's own silences: one on a
// server, two on a client.
void ExpectPlayedAsSent(std::vector<AudioRecorder::Command> sent, const Bytes& played, int finishSilences,
                        const Transmission& transmission, const std::string& direction) {
    SCOPED_TRACE(direction);
    Bytes gsm;
    int silences = 0;
    for (const auto& command : sent) {
        if (command.code == kSilence) ++silences;
        else gsm.insert(gsm.end(), command.block.begin(), command.block.end());
    }
    const Bytes decoded = gsm_reference::ReferenceDecode(gsm);
    const int sounds = static_cast<int>(decoded.size()) / kBlockBytes;
    // VOX starts with the tone's first block, which is not yet sent; the pause and the hang time
    // went as silences.
    EXPECT_GE(sounds, transmission.LoudBlocks() - 2);
    EXPECT_LE(sounds, transmission.LoudBlocks() + 1);
    EXPECT_GE(silences, transmission.pauseBlocks + kVoxQuietBlocks);
    ASSERT_FALSE(sent.empty());
    ASSERT_NE(sent.front().code, kSilence) << "a VOX transmission begins with sound";
    for (int i = 0; i < finishSilences; ++i) sent.push_back({kSilence, {}, {}});

    // Aligned on the first decoded block: what came before it in the file was played before the
    // transmission.
    const auto first = std::search(played.begin(), played.end(), decoded.begin(), decoded.begin() + kBlockBytes);
    ASSERT_NE(first, played.end()) << "the first block sent is not in the playback of " << played.size() << " bytes";
    const size_t start = static_cast<size_t>(first - played.begin());
    EXPECT_EQ(start, 0u) << "played before the transmission";
    ASSERT_EQ(played.size() - start, sent.size() * kBlockBytes) << "every command sent is played once";

    const int half = voice_test::kComfortNoiseLevel / 2;
    size_t sound = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const size_t at = start + i * kBlockBytes;
        if (sent[i].code != kSilence) {
            EXPECT_EQ(std::memcmp(played.data() + at, decoded.data() + sound * kBlockBytes, kBlockBytes), 0)
                << "block " << i << " (sound block " << sound << ") differs from the decode";
            ++sound;
            continue;
        }
        int peak = 0;
        for (size_t b = at; b < at + kBlockBytes; b += 2) peak = std::max(peak, std::abs(int{SampleAt(played, b)}));
        EXPECT_LE(peak, half) << "silence block " << i << " louder than the comfort noise";
        EXPECT_GT(peak, 0) << "silence block " << i << " is plain zero, not comfort noise";
    }
}

class VoicePair : public ::testing::Test {
protected:
    void SetUp() override {
        relay = std::make_unique<UdpRelay>(pair.server.port2, [this](RelayDirection d, const uint8_t* data, int size) {
            return (d == RelayDirection::ToServer ? toServer : toClient).Note(data, size);
        });
        pair.client.serverPort2 = relay->Port();
        server = std::make_unique<VoiceStation>(pair.server);
        client = std::make_unique<VoiceStation>(pair.client);
        ASSERT_TRUE(voice_test::StartLinkedPair(*server, *client, kStartBoundMs))
            << "--- server:\n" << server->Log("ITSLOG") << "\n--- client:\n" << client->Log("ITCLOG");
        // The link-up line is logged before the link counts as up; each side's flag comes after.
        ASSERT_TRUE(WaitUntil([&] { return toServer.FlagSeen() && toClient.FlagSeen(); }, kStartBoundMs));
    }

    // Both programs end the normal way, which passes the last played audio to the files.
    void StopPair() {
        EXPECT_TRUE(client->Terminate(20000));
        EXPECT_TRUE(server->Terminate(20000));
    }

    PairSettings pair = FreePairSettings();
    AudioRecorder toServer;
    AudioRecorder toClient;
    std::unique_ptr<UdpRelay> relay;
    std::unique_ptr<VoiceStation> server;
    std::unique_ptr<VoiceStation> client;
};

// Generous bounds for a loaded machine; the transmission itself lasts about 4.5 s.
constexpr int kTransmissionBoundMs = 40000;

TEST_F(VoicePair, AVoxTransmissionEachWayPlaysAsTheDecodeOfTheBlocksSent) {
    const Transmission transmission;

    client->AppendCapture(transmission.Signal(11));
    ASSERT_TRUE(WaitUntil([&] { return toServer.Ended(kQuietMs); }, kTransmissionBoundMs))
        << toServer.Commands().size() << " commands to the server\n" << client->Log("ITCLOG");
    EXPECT_TRUE(toClient.Commands().empty()) << "the server sent audio while it heard silence";

    server->AppendCapture(transmission.Signal(21));
    ASSERT_TRUE(WaitUntil([&] { return toClient.Ended(kQuietMs); }, kTransmissionBoundMs))
        << toClient.Commands().size() << " commands to the client\n" << server->Log("ITSLOG");

    StopPair();
    const auto sentToServer = toServer.Commands();
    const auto sentToClient = toClient.Commands();
    ExpectPlayedAsSent(sentToServer, server->Played(), 1, transmission, "client to server");
    ExpectPlayedAsSent(sentToClient, client->Played(), 2, transmission, "server to client");
}

}  // namespace
