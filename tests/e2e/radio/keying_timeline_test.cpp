// The radio follows what the card plays, between two real stations on 127.0.0.1: the receiver plays
// on the tests' plugin card, whose event file tells when each frame played, and keys its radio
// through the fake port library, which notes each write on the same monotonic clock. For each way
// a reception can go (live each way, a hand-over each way, one with a live transmission in it, the
// link lost, the end lost, the UDP path stopped or paused, the announcement) the timeline must
// show: keyed before the first frame plays, nothing played unkeyed, released within 50 ms of the
// last frame, never keyed longer than the jitter queue's depth and a block without audio; and the
// card must have played every block as libgsm codes the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/clock_card_config.h"
#include "tests/common/gsm_reference.h"
#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/radio/keying_timeline.h"
#include "tests/e2e/voice/announcement_file.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;
using keying_timeline::Timeline;

constexpr uint8_t kFinish = 255;
constexpr int kBoundMs = 60000;
// After the release: long enough for a watchdog's key-up (twice its gap of 1.728 s) to show.
constexpr int kSettledMs = 4000;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A voice station whose radio is keyed through the port's PTT line. A receiver plays on the plugin
// card; a sender keeps the file-backed card, whose capture reads the test's signal in whole blocks,
// as the reference of its input codes it.
class KeyedStation : public VoiceStation {
public:
    KeyedStation(LinkSettings settings, bool receives) : VoiceStation(Keyed(settings)) {
        if (!receives) return;
        alsa_test::ClockCardSettings card;
        card.events = Folder().File("events.txt");
        card.playbackFile = PlaybackPath();
        Folder().Write("asound.conf", alsa_test::ClockCardDefault(CLOCK_CARD_PLUGIN_PATH, card));
    }

    Timeline Record() const {
        return Timeline(keying_timeline::PlayedStretches(FileBytes("events.txt")),
                        keying_timeline::Keyings(FileBytes("icentr_timed.log")));
    }

    // Released now, and no PTT write for quietMs.
    bool SettledReleased(int quietMs) const {
        const auto keyings = keying_timeline::Keyings(FileBytes("icentr_timed.log"));
        return !keyings.empty() && keyings.back().to != keying_timeline::kOpen &&
               NowNs() - keyings.back().to > int64_t(quietMs) * 1'000'000;
    }

private:
    static LinkSettings Keyed(LinkSettings settings) {
        settings.txMode = 2;  // the parallel port's PTT line
        return settings;
    }
};

// How many blocks of the reference the playback holds bit-exact, in their order from the first:
// each found after the one before it (a receiver may put comfort noise between them).
size_t BlocksPlayedInOrder(const Bytes& played, const Bytes& reference) {
    auto from = played.begin();
    size_t blocks = 0;
    for (size_t at = 0; at + kBlockBytes <= reference.size(); at += kBlockBytes, ++blocks) {
        const auto block = reference.begin() + long(at);
        const auto found = std::search(from, played.end(), block, block + kBlockBytes);
        if (found == played.end()) break;
        from = found + kBlockBytes;
    }
    return blocks;
}

// The rules of the timeline, each breach its own failure; and the reference played bit-exact.
void ExpectKeyedForWhatPlayed(const KeyedStation& receiver, const std::string& logs) {
    const Timeline timeline = receiver.Record();
    std::cout << timeline.Describe() << "\n";
    const std::vector<std::string> faults = timeline.Faults();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    if (!faults.empty()) ADD_FAILURE() << timeline.Describe() << "\n" << logs;
}

// Speech behind one block of loud tone, on which VOX starts (a block VOX does not send): the
// speech alone starts it a block or two late, as its level swells.
Bytes VoxSpeech(int blocks, unsigned seed) {
    Bytes signal = Tone(1);
    const Bytes speech = Speech(blocks, seed);
    signal.insert(signal.end(), speech.begin(), speech.end());
    return signal;
}

void ExpectPlayedBitExact(const KeyedStation& receiver, const Bytes& reference, size_t blocks, const std::string& what) {
    const Bytes played = receiver.Played();
    const size_t heard = BlocksPlayedInOrder(played, reference);
    EXPECT_EQ(heard, blocks) << what << ": " << heard << " of its " << blocks
                             << " blocks played as the libgsm reference of the input (in order), of "
                             << played.size() / kBlockBytes << " blocks played";
}

// A pair whose UDP link runs through a relay and whose TCP link through a proxy, each of which a
// case may disturb in the direction of the receiver.
class KeyingTimeline : public ::testing::Test {
protected:
    KeyingTimeline() {
        relay = std::make_unique<UdpRelay>(pair.server.port2, [this](RelayDirection d, const uint8_t* data, int size) {
            const bool toReceiver = (d == RelayDirection::ToServer) == serverReceives;
            AudioRecorder& recorder = d == RelayDirection::ToServer ? toServer : toClient;
            if (!toReceiver) return recorder.Note(data, size);
            if (AudioRecorder::IsAudio(data, size)) audioSeen = true;
            if (udpStopAfter > 0 && soundToReceiver >= udpStopAfter) return false;
            if (dropFinish && size == 1 && data[0] == kFinish) return false;
            if (AudioRecorder::IsSound(data, size) && ++soundToReceiver == pauseAfter) {
                // Everything behind this block waits in the relay's sockets meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            return recorder.Note(data, size);
        });
        proxy = std::make_unique<TcpProxy>(pair.server.port1, [this](TcpDirection d, const uint8_t* message, size_t size) {
            const bool toReceiver = (d == TcpDirection::ToServer) == serverReceives;
            return !(toReceiver && dropFinish && size == 1 && message[0] == kFinish);
        });
        pair.client.serverPort1 = proxy->Port();
        pair.client.serverPort2 = relay->Port();
    }

    void MakeStations(bool receiverIsServer) {
        serverReceives = receiverIsServer;
        server = std::make_unique<KeyedStation>(pair.server, receiverIsServer);
        client = std::make_unique<KeyedStation>(pair.client, !receiverIsServer);
    }
    KeyedStation& Receiver() { return serverReceives ? *server : *client; }
    KeyedStation& Sender() { return serverReceives ? *client : *server; }
    AudioRecorder& ToReceiver() { return serverReceives ? toServer : toClient; }
    TcpDirection TowardsReceiver() const { return serverReceives ? TcpDirection::ToServer : TcpDirection::ToClient; }

    void StartLinked() {
        ASSERT_TRUE(StartLinkedPair(*server, *client, kStartBoundMs)) << Logs();
        // The link-up line is logged before the link counts as up; each side's flag comes after.
        ASSERT_TRUE(WaitUntil([&] { return toServer.FlagSeen() && toClient.FlagSeen(); }, kStartBoundMs)) << Logs();
    }

    // The receiver's radio released and left alone for a while; then both stations stop.
    void SettleAndStop() {
        EXPECT_TRUE(WaitUntil([&] { return Receiver().SettledReleased(kSettledMs); }, kBoundMs))
            << "the receiver's radio did not settle released\n" << Receiver().Record().Describe();
        logs = Logs();
        if (client->Running()) {
            EXPECT_TRUE(client->Terminate(20000));
        }
        if (server->Running()) {
            EXPECT_TRUE(server->Terminate(20000));
        }
    }

    std::string Logs() const {
        return "--- server:\n" + server->Log("ITSLOG") + "\n--- client:\n" + client->Log("ITSLOG") +
               client->Log("ITCLOG");
    }

    PairSettings pair = FreePairSettings();
    std::atomic<bool> serverReceives{true};
    std::atomic<bool> audioSeen{false};
    std::atomic<int> soundToReceiver{0};  // sound blocks the relay passed on to the receiver
    std::atomic<int> udpStopAfter{0};     // that many passed, the UDP path to the receiver stops
    std::atomic<int> pauseAfter{0};       // after that one, the UDP path holds everything for pauseMs
    std::atomic<int> pauseMs{0};
    std::atomic<bool> dropFinish{false};  // R_FINISH never reaches the receiver, by TCP or UDP
    AudioRecorder toServer;
    AudioRecorder toClient;
    std::unique_ptr<UdpRelay> relay;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<KeyedStation> server;
    std::unique_ptr<KeyedStation> client;
    std::string logs;
};

// A live transmission and what happens to it on the way.
enum class Mishap { None, SenderKilled, FinishLost, UdpStopped, UdpPaused };

struct LiveCase {
    const char* name;
    bool serverReceives;
    Mishap mishap;
};

void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.name; }

class LiveKeying : public KeyingTimeline, public ::testing::WithParamInterface<LiveCase> {};

// Speech of 3 s by VOX; a mishap strikes a second in (25 blocks to the receiver).
TEST_P(LiveKeying, TheRadioFollowsWhatTheCardPlays) {
    constexpr int kSpeechBlocks = 75;
    constexpr int kMishapAfter = 25;
    const LiveCase& c = GetParam();
    MakeStations(c.serverReceives);
    if (c.mishap == Mishap::FinishLost) dropFinish = true;
    if (c.mishap == Mishap::UdpStopped) udpStopAfter = kMishapAfter;
    if (c.mishap == Mishap::UdpPaused) {
        pauseMs = 200;
        pauseAfter = kMishapAfter;
    }
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    const Bytes speech = VoxSpeech(kSpeechBlocks, 41);
    Sender().AppendCapture(speech);
    if (c.mishap == Mishap::SenderKilled) {
        ASSERT_TRUE(WaitUntil([&] { return soundToReceiver >= kMishapAfter; }, kBoundMs)) << Logs();
        Sender().Kill();
    } else {
        // R_FINISH goes by TCP once VOX has ended; the proxy notes it also where it drops it.
        ASSERT_TRUE(WaitUntil([&] { return !proxy->TimesOf(TowardsReceiver(), kFinish).empty(); }, kBoundMs)) << Logs();
    }
    ASSERT_NO_FATAL_FAILURE(SettleAndStop());
    const Bytes reference = VoxToneReference(speech);
    // The receiver plays whatever reached it; all of it, unless the link lost the rest.
    const size_t blocks = c.mishap == Mishap::SenderKilled || c.mishap == Mishap::UdpStopped
                              ? size_t(soundToReceiver.load())
                              : reference.size() / kBlockBytes;
    ExpectPlayedBitExact(Receiver(), reference, blocks, "the speech");
    ExpectKeyedForWhatPlayed(Receiver(), logs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveKeying,
    ::testing::Values(LiveCase{"ClientToServer", true, Mishap::None}, LiveCase{"ServerToClient", false, Mishap::None},
                      LiveCase{"SenderKilledClientToServer", true, Mishap::SenderKilled},
                      LiveCase{"SenderKilledServerToClient", false, Mishap::SenderKilled},
                      LiveCase{"FinishLostClientToServer", true, Mishap::FinishLost},
                      LiveCase{"FinishLostServerToClient", false, Mishap::FinishLost},
                      LiveCase{"UdpStoppedClientToServer", true, Mishap::UdpStopped},
                      LiveCase{"UdpPausedClientToServer", true, Mishap::UdpPaused}),
    [](const auto& row) { return std::string(row.param.name); });

struct HandOverCase {
    const char* name;
    bool clientStores;
    bool withLive;  // a live transmission starts as the hand-over begins
};

void PrintTo(const HandOverCase& c, std::ostream* out) { *out << c.name; }

class HandOverKeying : public KeyingTimeline, public ::testing::WithParamInterface<HandOverCase> {};

// The storing side holds speech while the far station is down and hands it over when the far
// station comes back: 2 s alone, or 12 s with a live transmission of 3 s, made as the hand-over
// begins, behind it. The stored records come 10 ms apart: 12 s of them fill the receiver's queue
// of 200 blocks, so the live part meets a full queue.
TEST_P(HandOverKeying, TheRadioFollowsWhatTheCardPlays) {
    const HandOverCase& c = GetParam();
    const Bytes stored = VoxSpeech(c.withLive ? 300 : 50, 43);
    const Bytes live = c.withLive ? VoxSpeech(75, 47) : Bytes();
    MakeStations(c.clientStores);
    const std::string thread = c.clientStores ? "UdpReadThread2" : "UdpReadThread";
    Sender().ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(Sender().WaitForLog("ITSLOG", thread + ": SendUDPInRecBuffer =0", kStartBoundMs)) << Logs();
    ASSERT_TRUE(Receiver().Terminate(20000));

    Sender().AppendCapture(stored);
    ASSERT_TRUE(WaitUntil([&] { return Sender().CaptureReadToEnd(); }, kBoundMs)) << Logs();
    // VOX ends the stored transmission after its quiet history and its hang time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    audioSeen = false;
    std::unique_ptr<KeyedStation>& far = c.clientStores ? server : client;
    far = std::make_unique<KeyedStation>(c.clientStores ? pair.server : pair.client, true);
    ASSERT_TRUE(far->Start());
    if (c.withLive) {
        ASSERT_TRUE(WaitUntil([&] { return audioSeen.load(); }, kBoundMs)) << Logs();
        Sender().AppendCapture(live);
    }
    ASSERT_TRUE(WaitUntil([&] { return !ToReceiver().Commands().empty() && ToReceiver().Ended(kQuietMs); }, kBoundMs))
        << Logs();
    ASSERT_NO_FATAL_FAILURE(SettleAndStop());
    const Bytes storedReference = VoxToneReference(stored);
    ExpectPlayedBitExact(Receiver(), storedReference, storedReference.size() / kBlockBytes, "the stored speech");
    if (c.withLive) {
        // The live part after the stored one, in the same order check.
        const Bytes liveReference = VoxToneReference(live);
        Bytes both = storedReference;
        both.insert(both.end(), liveReference.begin(), liveReference.end());
        ExpectPlayedBitExact(Receiver(), both, both.size() / kBlockBytes, "the stored then the live speech");
    }
    ExpectKeyedForWhatPlayed(Receiver(), logs);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOverKeying,
                         ::testing::Values(HandOverCase{"ClientToServer", true, false},
                                           HandOverCase{"ServerToClient", false, false},
                                           HandOverCase{"WithLiveClientToServer", true, true},
                                           HandOverCase{"WithLiveServerToClient", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The client's announcement, handed to the server at the link-up and played over its radio once the
// interval of a minute has passed.
TEST_F(KeyingTimeline, TheAnnouncementFollowsWhatTheCardPlays) {
    constexpr int kAnnouncementBoundMs = 150000;
    Bytes decoded;
    const Bytes file = AnnouncementFile(decoded);
    MakeStations(true);
    client->PutFile("adv.ad", std::string(file.begin(), file.end()));
    client->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::OwnAdvOnAt, 1).U8(OptionsImage::OwnAdvIntervalAt, 1); });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(WaitUntil([&] { return !server->Record().KeyingSpans().empty(); }, kAnnouncementBoundMs)) << Logs();
    ASSERT_NO_FATAL_FAILURE(SettleAndStop());
    ExpectPlayedBitExact(*server, decoded, decoded.size() / kBlockBytes, "the announcement");
    ExpectKeyedForWhatPlayed(*server, logs);
}

}  // namespace
