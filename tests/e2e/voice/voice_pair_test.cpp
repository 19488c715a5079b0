// Live voice between two real stations on 127.0.0.1, each a copy of the program in its own folder
// whose sound card is a file-backed ALSA `default`. A signal appended to one station's capture
// input starts a transmission by VOX; a relay between the two UDP sockets keeps the commands the
// sender sent. The receiver's playback must hold exactly the libgsm decode of the libgsm encode of
// the captured input, each run of sound from a fresh state, with comfort noise for each silence.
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

// The signal of one transmission, in parts: a 1000 Hz tone that starts VOX, a 1750 Hz tone, a
// DTMF pair and speech, each after a pause below the silence threshold. Silence follows (the
// capture file ends), and VOX ends the transmission.
struct Part {
    Bytes pcm;
    bool sound;   // its blocks go as sound blocks, else as silences
    bool steady;  // a steady tone: it arrives at its input level
};

std::vector<Part> TransmissionParts(unsigned seed) {
    const auto pause = [](int blocks) { return Part{voice_test::QuietNoise(blocks), false, false}; };
    return {Part{voice_test::Tone(12, 1000, 16000), true, true},
            pause(4),
            Part{voice_test::Tone(15, 1750, 8000), true, true},
            pause(4),
            Part{gsm_reference::TonePcm(12, 697, 6000, 1209), true, false},
            pause(4),
            Part{voice_test::Speech(20, seed), true, false},
            pause(8),
            Part{voice_test::Speech(20, seed + 1), true, false}};
}

Bytes Signal(const std::vector<Part>& parts) {
    Bytes pcm;
    for (const Part& part : parts) pcm.insert(pcm.end(), part.pcm.begin(), part.pcm.end());
    return pcm;
}

int16_t SampleAt(const Bytes& pcm, size_t byte) {
    return static_cast<int16_t>(pcm[byte] | (pcm[byte + 1] << 8));
}

// Compares a receiver's playback with the input of its peer's transmission. The stream that the
// input makes: VOX starts on the first block, which is not sent; then every block of the signal,
// loud ones as sound, quiet ones as silences, then the capture's silence until VOX ends. Each
// sound block must be played as the libgsm decode of the libgsm encode of the input under the
// stream rule (each run of sound from a fresh state); each silence as comfort noise within
// +-level/2 that is not plain zero; each steady tone within 1 dB of its input level. The end of
// the transmission (R_FINISH over TCP) adds the receiver's own silences: one on a server, two on
// a client. The transmission's playback begins at block `from` of the played file; the block
// after it is given back.
size_t ExpectPlayedAsInput(const std::vector<AudioRecorder::Command>& sent, const Bytes& played, size_t from,
                           int finishSilences, const std::vector<Part>& parts, const std::string& direction) {
    SCOPED_TRACE(direction);
    Bytes input;
    std::vector<bool> sound;
    std::vector<std::pair<size_t, size_t>> steady;  // stretches of the stream, in blocks
    for (const Part& part : parts) {
        const size_t blocks = part.pcm.size() / kBlockBytes;
        const size_t skip = input.empty() && sound.empty() ? 1 : 0;  // the block that starts VOX
        input.insert(input.end(), part.pcm.begin() + static_cast<long>(skip * kBlockBytes), part.pcm.end());
        if (part.steady) steady.emplace_back(sound.size(), sound.size() + blocks - skip);
        sound.insert(sound.end(), blocks - skip, part.sound);
    }
    EXPECT_GE(sent.size(), sound.size() + kVoxQuietBlocks) << "the transmission is short";
    if (sent.size() < sound.size()) return played.size() / kBlockBytes;
    for (size_t i = sound.size(); i < sent.size(); ++i) sound.push_back(false);
    input.resize(sound.size() * kBlockBytes, 0);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].code != kSilence, sound[i]) << "command " << i << " is not what its input block makes";
        if ((sent[i].code != kSilence) != sound[i]) return played.size() / kBlockBytes;
    }
    const Bytes reference = gsm_reference::ReferenceStreamPlayback(input, sound);
    for (int i = 0; i < finishSilences; ++i) sound.push_back(false);

    const auto begin = played.begin() + static_cast<long>(std::min(played.size(), from * kBlockBytes));
    const auto first = std::search(begin, played.end(), reference.begin(), reference.begin() + kBlockBytes);
    EXPECT_NE(first, played.end()) << "the first block of the input's reference is not in the playback of "
                                   << played.size() << " bytes";
    const size_t start = static_cast<size_t>(first - played.begin());
    EXPECT_EQ(start, from * kBlockBytes) << "played before the transmission";
    EXPECT_GE(played.size(), start + sound.size() * kBlockBytes) << "a command sent is not played";
    if (first == played.end() || played.size() < start + sound.size() * kBlockBytes) return played.size() / kBlockBytes;

    const int half = voice_test::kComfortNoiseLevel / 2;
    size_t next = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        const size_t at = start + i * kBlockBytes;
        if (sound[i]) {
            EXPECT_EQ(std::memcmp(played.data() + at, reference.data() + next * kBlockBytes, kBlockBytes), 0)
                << "block " << i << " (sound block " << next << ") differs from the reference decode of the input";
            ++next;
            continue;
        }
        int peak = 0;
        for (size_t b = at; b < at + kBlockBytes; b += 2) peak = std::max(peak, std::abs(int{SampleAt(played, b)}));
        EXPECT_LE(peak, half) << "silence block " << i << " louder than the comfort noise";
        EXPECT_GT(peak, 0) << "silence block " << i << " is plain zero, not comfort noise";
    }
    // Leaving out each tone's first block, where the decoder settles.
    const Bytes heard(played.begin() + static_cast<long>(start), played.end());
    for (const auto& [tone, end] : steady)
        EXPECT_NEAR(gsm_reference::LevelDb(gsm_reference::Rms(heard, tone + 1, end), gsm_reference::Rms(input, tone + 1, end)),
                    0.0, 1.0)
            << "the tone of blocks " << tone << " to " << end << " is not at its input level";
    return start / kBlockBytes + sound.size();
}

// A receiver whose queue runs dry before the end of the transmission reaches it (its R_FINISH over
// TCP late behind the last datagram on a loaded machine) keeps its card fed with comfort noise
// meanwhile, so a few blocks of comfort noise may follow a transmission's last one; anything else
// there, or more than a second of it, is played where nothing was sent.
constexpr size_t kLateEndBlocks = 25;
void ExpectOnlyComfortNoiseAfter(const Bytes& played, size_t endBlock, const std::string& what) {
    const size_t blocks = played.size() / kBlockBytes;
    EXPECT_EQ(played.size() % kBlockBytes, 0u) << what << ": a part of a block played";
    EXPECT_GE(blocks, endBlock) << what << ": short";
    EXPECT_LE(blocks, endBlock + kLateEndBlocks) << what << ": " << blocks - endBlock << " blocks more";
    const int half = voice_test::kComfortNoiseLevel / 2;
    for (size_t block = endBlock; block < blocks; ++block) {
        int peak = 0;
        for (size_t b = block * kBlockBytes; b < (block + 1) * kBlockBytes; b += 2)
            peak = std::max(peak, std::abs(int{SampleAt(played, b)}));
        EXPECT_TRUE(peak > 0 && peak <= half) << what << ": block " << block << " after the end is not comfort noise";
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

// Each way a transmission of tones, DTMF and speech; then a second one to the server, which starts
// after the R_FINISH of the first.
TEST_F(VoicePair, VoxTransmissionsEachWayPlayAsTheReferenceDecodeOfTheirInput) {
    const std::vector<Part> toServerParts = TransmissionParts(11);
    const std::vector<Part> toClientParts = TransmissionParts(21);
    const std::vector<Part> againParts{Part{voice_test::Tone(10, 1750, 16000), true, true},
                                       Part{voice_test::QuietNoise(4), false, false},
                                       Part{voice_test::Speech(10, 31), true, false}};

    client->AppendCapture(Signal(toServerParts));
    ASSERT_TRUE(WaitUntil([&] { return toServer.Ended(kQuietMs); }, kTransmissionBoundMs))
        << toServer.Commands().size() << " commands to the server\n" << client->Log("ITCLOG");
    EXPECT_TRUE(toClient.Commands().empty()) << "the server sent audio while it heard silence";

    server->AppendCapture(Signal(toClientParts));
    ASSERT_TRUE(WaitUntil([&] { return toClient.Ended(kQuietMs); }, kTransmissionBoundMs))
        << toClient.Commands().size() << " commands to the client\n" << server->Log("ITSLOG");

    // The first transmission is parted from the second by the input: what the client sent before
    // its second signal. A pause of its own under load (its silences stalled for longer than
    // kQuietMs) would otherwise put the first one's last silences in front of the second.
    const auto firstToServer = toServer.Commands();
    client->AppendCapture(Signal(againParts));
    ASSERT_TRUE(WaitUntil([&] { return toServer.Commands().size() > firstToServer.size() && toServer.Ended(kQuietMs); },
                          kTransmissionBoundMs))
        << toServer.Commands().size() << " commands to the server\n" << client->Log("ITCLOG");

    StopPair();
    const auto allToServer = toServer.Commands();
    const std::vector<AudioRecorder::Command> againToServer(allToServer.begin() + static_cast<long>(firstToServer.size()),
                                                            allToServer.end());
    const Bytes playedByServer = server->Played();
    const size_t next = ExpectPlayedAsInput(firstToServer, playedByServer, 0, 1, toServerParts, "client to server");
    ExpectPlayedAsInput(againToServer, playedByServer, next, 1, againParts, "client to server, again");
    ExpectOnlyComfortNoiseAfter(playedByServer, firstToServer.size() + againToServer.size() + 2,
                                "the server after the two transmissions");
    const Bytes playedByClient = client->Played();
    const size_t end = ExpectPlayedAsInput(toClient.Commands(), playedByClient, 0, 2, toClientParts, "server to client");
    ExpectOnlyComfortNoiseAfter(playedByClient, end, "the client after the transmission");
}

}  // namespace
