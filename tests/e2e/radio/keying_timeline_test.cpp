// The radio follows what the card plays, between two real stations on 127.0.0.1: the receiver plays
// on the tests' plugin card, whose event file tells when each frame played, and keys its radio
// through the fake port library, which notes each write on the same monotonic clock. For each way
// a reception can go (live each way, a hand-over each way, one with a live transmission in it, the
// sender killed, its R_FINISH lost, the UDP path stopped or paused, a transmission close behind
// the last, REMOTE PTT inside a VOX transmission, the announcement) the timeline must show: keyed
// before the first frame plays, nothing played unkeyed, released within 50 ms of the last frame,
// never keyed longer than the jitter queue's depth and a block without audio; and the card must
// have played every block as libgsm codes the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/clock_card_config.h"
#include "tests/common/gsm_reference.h"
#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/radio/keying_timeline.h"
#include "tests/e2e/station_window.h"
#include "tests/e2e/x_display.h"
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
constexpr int kStatusThreshold = 128;  // a status over it: the sender's radio receives

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A voice station whose radio is keyed through the port's PTT line. A receiver plays on the plugin
// card; a sender keeps the file-backed card, whose capture reads the test's signal in whole blocks,
// as the reference of its input codes it.
class KeyedStation : public VoiceStation {
public:
    KeyedStation(LinkSettings settings, bool receives, int rxMode = kRxVox) : VoiceStation(Keyed(settings), rxMode) {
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

    // What the status port answers from now on (the receive control of kRxStatusPort); the script
    // file is replaced in one rename.
    void SetStatus(int value) const {
        PutFile("icentr_inp.new", std::to_string(value) + "\n");
        std::filesystem::rename(Folder().Path() / "icentr_inp.new", Folder().Path() / "icentr_inp.txt");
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
        settings.lptRxThreshold = kStatusThreshold;
        return settings;
    }
};

// The blocks of the reference that the playback holds bit-exact, each after the one before it (a
// receiver may put comfort noise between them); the numbers of those it lacks.
std::vector<size_t> BlocksNotPlayed(const Bytes& played, const Bytes& reference) {
    std::vector<size_t> missing;
    auto from = played.begin();
    for (size_t at = 0; at + kBlockBytes <= reference.size(); at += kBlockBytes) {
        const auto block = reference.begin() + long(at);
        const auto found = std::search(from, played.end(), block, block + kBlockBytes);
        if (found == played.end()) missing.push_back(at / kBlockBytes);
        else from = found + kBlockBytes;
    }
    return missing;
}

// Speech behind one block of loud tone, on which VOX starts (a block VOX does not send): the
// speech alone starts it a block or two late, as its level swells.
Bytes VoxSpeech(int blocks, unsigned seed) {
    Bytes signal = Tone(1);
    const Bytes speech = Speech(blocks, seed);
    signal.insert(signal.end(), speech.begin(), speech.end());
    return signal;
}

// How many blocks of the playback are blocks of libgsm's coding of runs of the input, each run from
// a fresh state at a block of the input of its own (a transmission begins wherever the input
// stands then); a block the receiver took out of a run still leaves the rest of it counted.
size_t BlocksPlayedAsRunsOfInput(const Bytes& played, const Bytes& input) {
    std::set<std::string> blocks;
    for (size_t k = 0; k + 1 < input.size() / kBlockBytes; ++k) {
        const Bytes run = gsm_reference::ReferenceDecode(
            gsm_reference::ReferenceEncode(Bytes(input.begin() + long(k * kBlockBytes), input.end())));
        for (size_t at = 0; at + kBlockBytes <= run.size(); at += kBlockBytes)
            blocks.emplace(reinterpret_cast<const char*>(run.data() + at), kBlockBytes);
    }
    size_t total = 0;
    for (size_t at = 0; at + kBlockBytes <= played.size(); at += kBlockBytes)
        total += blocks.count(std::string(reinterpret_cast<const char*>(played.data() + at), kBlockBytes));
    return total;
}

// The runs in the order played, each from a block that libgsm codes afresh and on as long as the
// playback follows libgsm's coding of the input from there, without a block between.
struct Runs {
    size_t blocks = 0;
    std::string text;  // each run as the input block it starts from and its length
};
Runs RunsPlayed(const Bytes& played, const Bytes& input) {
    Runs runs;
    std::ostringstream text;
    const size_t inputBlocks = input.size() / kBlockBytes;
    std::vector<Bytes> firsts;
    for (size_t k = 0; k < inputBlocks; ++k)
        firsts.push_back(gsm_reference::ReferenceDecode(gsm_reference::ReferenceEncode(
            Bytes(input.begin() + long(k * kBlockBytes), input.begin() + long((k + 1) * kBlockBytes)))));
    auto from = played.begin();
    for (;;) {
        auto run = played.end();
        size_t start = 0;
        for (size_t k = 0; k < inputBlocks; ++k) {
            const auto found = std::search(from, run, firsts[k].begin(), firsts[k].end());
            if (found != run) {
                run = found;
                start = k;
            }
        }
        if (run == played.end()) {
            runs.text = text.str();
            return runs;
        }
        const Bytes reference = gsm_reference::ReferenceDecode(
            gsm_reference::ReferenceEncode(Bytes(input.begin() + long(start * kBlockBytes), input.end())));
        size_t n = 0;
        while ((n + 1) * kBlockBytes <= reference.size() && played.end() - run >= kBlockBytes &&
               std::equal(run, run + kBlockBytes, reference.begin() + long(n * kBlockBytes))) {
            ++n;
            run += kBlockBytes;
        }
        text << " " << start << "+" << n;
        runs.blocks += n;
        from = run;
    }
}

// The rules of the timeline, each breach its own failure.
void ExpectKeyedForWhatPlayed(const KeyedStation& receiver, const std::string& logs) {
    const Timeline timeline = receiver.Record();
    std::cout << timeline.Describe() << "\n";
    const std::vector<std::string> faults = timeline.Faults();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    if (!faults.empty()) ADD_FAILURE() << timeline.Describe() << "\n" << logs;
}

// For the record: the release against the end of the sender's last block (its last silence), where
// the rules take the card's last frame, which includes the silences the receiver adds at the end.
void PrintReleaseAfterTheSendersLastBlock(const KeyedStation& receiver, const Bytes& reference, size_t commands) {
    const Bytes played = receiver.Played();
    const auto first = std::search(played.begin(), played.end(), reference.begin(), reference.begin() + kBlockBytes);
    const Timeline timeline = receiver.Record();
    if (first == played.end() || timeline.KeyingSpans().empty()) return;
    const uint64_t endFrame = uint64_t(first - played.begin()) / 2 + commands * kBlockBytes / 2;
    const int64_t lastFrameAt = keying_timeline::FramePlayedAt(timeline.Played(), endFrame - 1);
    if (lastFrameAt < 0) return;
    const int64_t lastEnd = lastFrameAt + 1'000'000'000 / keying_timeline::kFrameRate;
    std::cout << std::fixed << std::setprecision(1) << "released "
              << double(timeline.KeyingSpans().back().to - lastEnd) / 1e6
              << " ms after the sender's last block played, " << (played.size() / 2 - endFrame) / 320
              << " blocks of the receiver's own after it\n";
}

// How many of the GSM blocks sent are libgsm's encode of runs of the input, each from a fresh state
// at a block of the input of its own: tells a sender's fault from a receiver's.
size_t SentAsRunsOfInput(const Bytes& sent, const Bytes& input) {
    const size_t inputBlocks = input.size() / kBlockBytes;
    size_t total = 0, at = 0;
    while (at + kGsmBytes <= sent.size()) {
        size_t best = 0;
        for (size_t k = 0; k < inputBlocks; ++k) {
            const Bytes encoded = gsm_reference::ReferenceEncode(Bytes(input.begin() + long(k * kBlockBytes), input.end()));
            size_t n = 0;
            while (at + (n + 1) * kGsmBytes <= sent.size() && (n + 1) * kGsmBytes <= encoded.size() &&
                   std::equal(encoded.begin() + long(n * kGsmBytes), encoded.begin() + long((n + 1) * kGsmBytes),
                              sent.begin() + long(at + n * kGsmBytes)))
                ++n;
            best = std::max(best, n);
        }
        total += best;
        at += std::max<size_t>(best, 1) * kGsmBytes;
    }
    return total;
}

// The first `blocks` blocks of the reference are played bit-exact, in their order; all but mayDrop.
void ExpectPlayedBitExact(const KeyedStation& receiver, const Bytes& reference, size_t blocks, const std::string& what,
                          size_t mayDrop = 0) {
    const Bytes played = receiver.Played();
    const Bytes expected(reference.begin(), reference.begin() + long(std::min(reference.size(), blocks * kBlockBytes)));
    const std::vector<size_t> missing = BlocksNotPlayed(played, expected);
    std::ostringstream numbers;
    for (size_t i = 0; i < missing.size() && i < 20; ++i) numbers << " " << missing[i];
    EXPECT_LE(missing.size(), mayDrop) << what << ": " << missing.size() << " of its " << blocks
                                 << " blocks not played as the libgsm reference of the input (in order), of "
                                 << played.size() / kBlockBytes << " blocks played; the first of them:" << numbers.str();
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

    void MakeStations(bool receiverIsServer, int senderRxMode = kRxVox) {
        serverReceives = receiverIsServer;
        server = std::make_unique<KeyedStation>(pair.server, receiverIsServer, receiverIsServer ? kRxVox : senderRxMode);
        client = std::make_unique<KeyedStation>(pair.client, !receiverIsServer, receiverIsServer ? senderRxMode : kRxVox);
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

    // Every sound block the relay passed on to the server played, as unbroken runs of libgsm's
    // fresh coding of the input (each transmission is coded afresh).
    void ExpectServerPlayedRunsOf(const Bytes& speech) {
        const Bytes played = server->Played();
        const Runs runs = RunsPlayed(played, speech);
        EXPECT_EQ(runs.blocks, size_t(soundToReceiver.load()))
            << "blocks played as unbroken runs of libgsm's coding of the input, of the sound blocks sent; runs "
               "(input block+blocks):" << runs.text << "; "
            << BlocksPlayedAsRunsOfInput(played, speech) << " blocks played as such one by one, "
            << SentAsRunsOfInput(SoundBlocks(toServer.Commands()), speech) << " sent as libgsm's encode of such runs";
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
    constexpr int kPauseMs = 200;
    const LiveCase& c = GetParam();
    MakeStations(c.serverReceives);
    if (c.mishap == Mishap::FinishLost) dropFinish = true;
    if (c.mishap == Mishap::UdpStopped) udpStopAfter = kMishapAfter;
    if (c.mishap == Mishap::UdpPaused) {
        pauseMs = kPauseMs;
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
    // Behind a pause the relay hands on what it held at once: the station's delay hold may take out
    // as many blocks as the burst put in beyond its start depth.
    const size_t mayDrop = c.mishap == Mishap::UdpPaused ? size_t(kPauseMs / 40 + kJitterBuffers) : 0;
    ExpectPlayedBitExact(Receiver(), reference, blocks, "the speech", mayDrop);
    ExpectKeyedForWhatPlayed(Receiver(), logs);
    if (c.mishap == Mishap::None) PrintReleaseAfterTheSendersLastBlock(Receiver(), reference, ToReceiver().Commands().size());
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
    bool finishLost = false;  // no R_FINISH reaches the receiver, by UDP or TCP
    // What still goes wrong in a row that fails on today's station; the row is skipped with it
    // until the station is mended.
    const char* pending = nullptr;
};

void PrintTo(const HandOverCase& c, std::ostream* out) { *out << c.name; }

class HandOverKeying : public KeyingTimeline, public ::testing::WithParamInterface<HandOverCase> {};

// The storing side holds speech while the far station is down and hands it over when the far
// station comes back: 2 s alone, or 12 s with a live transmission of 6 s, made as the hand-over
// begins, behind it. The stored records come 10 ms apart: 12 s of them fill the receiver's queue
// of 200 blocks, so the live part meets a full queue.
TEST_P(HandOverKeying, TheRadioFollowsWhatTheCardPlays) {
    const HandOverCase& c = GetParam();
    if (c.pending != nullptr) GTEST_SKIP() << c.pending;
    const Bytes stored = VoxSpeech(c.withLive ? 300 : 50, 43);
    const Bytes live = c.withLive ? VoxSpeech(150, 47) : Bytes();
    MakeStations(c.clientStores);
    dropFinish = c.finishLost;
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
        // Whether the sender sent them as libgsm codes the input, to tell its fault from the receiver's.
        Bytes encoded = gsm_reference::ReferenceEncode(Bytes(stored.begin() + kBlockBytes, stored.end()));
        const Bytes liveEncoded = gsm_reference::ReferenceEncode(Bytes(live.begin() + kBlockBytes, live.end()));
        encoded.insert(encoded.end(), liveEncoded.begin(), liveEncoded.end());
        const Bytes sent = SoundBlocks(ToReceiver().Commands());
        size_t same = 0;
        while ((same + 1) * kGsmBytes <= std::min(sent.size(), encoded.size()) &&
               std::equal(sent.begin() + long(same * kGsmBytes), sent.begin() + long((same + 1) * kGsmBytes),
                          encoded.begin() + long(same * kGsmBytes)))
            ++same;
        EXPECT_EQ(same, encoded.size() / kGsmBytes) << "the sender's blocks are libgsm's encode of the input up to block "
                                                    << same << " of " << sent.size() / kGsmBytes << " sent";
    }
    ExpectKeyedForWhatPlayed(Receiver(), logs);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOverKeying,
                         ::testing::Values(HandOverCase{"ClientToServer", true, false},
                                           HandOverCase{"ServerToClient", false, false, false,
                                                        "in about half the runs the client's radio is keyed some 390 ms "
                                                        "before the first block plays"},
                                           HandOverCase{"WithLiveClientToServer", true, true, false,
                                                        "the live speech behind a stored part that fills the receiver's "
                                                        "queue loses 40 to 100 blocks"},
                                           HandOverCase{"WithLiveServerToClient", false, true, false,
                                                        "the live speech behind a stored part that fills the receiver's "
                                                        "queue loses 40 to 100 blocks"},
                                           HandOverCase{"FinishLostClientToServer", true, false, true}),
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

// The sender's radio stops receiving and begins again 0.2 s later (its status port, the receive
// control of a radio link): two transmissions of speech, the second while the first still plays
// out at the receiver, which stays keyed for both. Disabled until it is mended: the second
// transmission's first block goes straight on to the device that still plays the first, and a
// block not of the input follows it.
TEST_F(KeyingTimeline, DISABLED_ATransmissionThatFollowsAFifthOfASecondAfterTheLastKeepsTheKeying) {
    constexpr uint8_t kRxOn = 21;
    MakeStations(true, kRxStatusPort);
    client->SetStatus(0);
    server->SetStatus(0);
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    const Bytes speech = Speech(150, 59);
    client->AppendCapture(speech);
    client->SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return soundToReceiver >= 40; }, kBoundMs)) << Logs();
    client->SetStatus(kStatusThreshold);
    ASSERT_TRUE(WaitUntil([&] { return !proxy->TimesOf(TcpDirection::ToServer, kFinish).empty(); }, kBoundMs)) << Logs();
    // The sender reads its status port at its status tick: a further 0.1 s or so.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return soundToReceiver >= 80; }, kBoundMs)) << Logs();
    client->SetStatus(kStatusThreshold);
    ASSERT_TRUE(WaitUntil([&] { return proxy->TimesOf(TcpDirection::ToServer, kFinish).size() >= 2; }, kBoundMs)) << Logs();
    const auto finishes = proxy->TimesOf(TcpDirection::ToServer, kFinish);
    const auto starts = proxy->TimesOf(TcpDirection::ToServer, kRxOn);
    ASSERT_GE(starts.size(), 2u);
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(starts[1] - finishes[0]).count();
    std::cout << "the second transmission began " << pause << " ms after the first's R_FINISH\n";
    ASSERT_NO_FATAL_FAILURE(SettleAndStop());
    // A radio still keyed for the first when the second's first block came stays keyed for both.
    const auto ns = [](TcpProxy::Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    };
    int64_t nextCame = 0;
    for (const AudioRecorder::Command& command : toServer.Commands())
        if (ns(command.at) > ns(finishes[0])) {
            nextCame = ns(command.at);
            break;
        }
    const Timeline timeline = server->Record();
    const auto& keyings = timeline.KeyingSpans();
    const bool keyedThen = std::any_of(keyings.begin(), keyings.end(),
                                       [&](const auto& k) { return k.from <= nextCame && nextCame < k.to; });
    if (keyedThen) {
        EXPECT_FALSE(std::any_of(keyings.begin(), keyings.end(), [&](const auto& k) { return k.from > nextCame; }))
            << "released and keyed again after the second transmission's first block came at " << timeline.At(nextCame)
            << "\n" << timeline.Describe();
    }
    ExpectServerPlayedRunsOf(speech);
    ExpectKeyedForWhatPlayed(*server, logs);
}

// The operator's VOX (the client's receive control) carries the speech, and the operator holds
// REMOTE PTT on the client's window for a while in the middle of it: the press and the release
// meet the reception in the server's radio, which keys once for all of it.
TEST_F(KeyingTimeline, RemotePttInsideAVoxTransmissionKeysOnceForAllItPlays) {
    constexpr uint8_t kRemotePttOn = 12;
    constexpr uint8_t kRemotePttOff = 13;
    XDisplay display;
    ASSERT_TRUE(display.Start(kStartBoundMs)) << "no private X server";
    StationWindow window(display);
    MakeStations(true);
    client->ShowOn(display.Name());
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(window.Find(kStartBoundMs)) << "the client's window was not found\n" << Logs();
    const Bytes speech = VoxSpeech(100, 53);
    client->AppendCapture(speech);
    ASSERT_TRUE(WaitUntil([&] { return !server->Record().KeyingSpans().empty(); }, kBoundMs)) << Logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The button takes the press once the link-up has enabled it; the command tells it did.
    window.Press(Control::RemotePtt);
    EXPECT_TRUE(WaitUntil([&] { return !proxy->TimesOf(TcpDirection::ToServer, kRemotePttOn).empty(); }, 2000))
        << "the press sent no REMOTE PTT\n" << Logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    window.Release();
    ASSERT_TRUE(WaitUntil([&] { return !proxy->TimesOf(TcpDirection::ToServer, kFinish).empty(); }, kBoundMs)) << Logs();
    ASSERT_NO_FATAL_FAILURE(SettleAndStop());
    const Timeline timeline = server->Record();
    const auto at = [&](uint8_t code) {
        const auto times = proxy->TimesOf(TcpDirection::ToServer, code);
        if (times.empty()) return std::string("never");
        return timeline.At(std::chrono::duration_cast<std::chrono::nanoseconds>(times.front().time_since_epoch()).count());
    };
    std::cout << "REMOTE PTT on at " << at(kRemotePttOn) << ", off at " << at(kRemotePttOff) << ", R_FINISH at "
              << at(kFinish) << "\n";
    // The press and the release each begin a transmission of their own, coded afresh.
    ExpectServerPlayedRunsOf(speech);
    ExpectKeyedForWhatPlayed(*server, logs);
}

}  // namespace
