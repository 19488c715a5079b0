// The radio keyed for everything a reception plays, between two real stations on 127.0.0.1: each
// station's sound card is the tests' plugin card, whose event file tells when each stretch of
// playback began and when it ran dry, and the fake port library notes each write with the time of
// the same monotonic clock. Every stretch the receiver's card played must lie inside a keying of
// its radio, and the radio must be released within 50 ms of the stretch's end: for live audio, a
// stored transmission handed over each way, and one handed over while the far station transmits
// live, whose two parts must both arrive whole as the libgsm reference of their input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/gsm_reference.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/radio/keying_timeline.h"
#include "tests/e2e/voice/announcement_file.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/common/clock_card_config.h"
#include "tests/e2e/voice/voice_station.h"

namespace {

using namespace voice_test;

constexpr int kDataPort = 888;
constexpr int64_t kReleaseBoundNs = 50'000'000;
constexpr int kHandOverBoundMs = 60000;

using keying_timeline::Span;
using keying_timeline::Stretch;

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
    std::string Events() const { return Folder().Exists("events.txt") ? Folder().Read("events.txt") : ""; }

    std::vector<Span> Keyings() const {
        return keying_timeline::Keyings(Folder().Exists("icentr_timed.log") ? Folder().Read("icentr_timed.log") : "");
    }
    std::vector<Stretch> PlayedStretches() const { return keying_timeline::PlayedStretches(Events()); }

private:
    static LinkSettings Keyed(LinkSettings settings) {
        settings.txMode = 2;  // the parallel port's PTT line
        return settings;
    }
};

template <typename Spans>
std::string Describe(const Spans& spans, int64_t origin) {
    std::ostringstream text;
    for (const auto& s : spans)
        text << " [" << (s.from - origin) / 1000000 << " ms, "
             << (s.to == keying_timeline::kOpen ? std::string("open") : std::to_string((s.to - origin) / 1000000) + " ms") << "]";
    return text.str();
}

// Every stretch played lies inside one keying, which ends within the bound of the last stretch in it;
// no keying holds nothing played.
void ExpectKeyedForAllItPlayed(const KeyedStation& receiver, const std::string& logs) {
    const std::vector<Stretch> played = receiver.PlayedStretches();
    const std::vector<Span> keyings = receiver.Keyings();
    ASSERT_FALSE(played.empty()) << "the receiver played nothing\n" << logs;
    const int64_t origin = played.front().from;
    const std::string seen = "played:" + Describe(played, origin) + "\nkeyed:" + Describe(keyings, origin);
    std::vector<int64_t> lastEndIn(keyings.size(), -1);
    for (const Stretch& stretch : played) {
        const auto keying = std::find_if(keyings.begin(), keyings.end(),
                                         [&](const Span& k) { return k.from < stretch.from && stretch.to <= k.to; });
        ASSERT_NE(keying, keyings.end()) << "a stretch played while the radio was not keyed\n" << seen;
        int64_t& last = lastEndIn[size_t(keying - keyings.begin())];
        last = std::max(last, stretch.to);
    }
    for (size_t k = 0; k < keyings.size(); ++k) {
        // A keying again after the playout had ended, or one for nothing heard.
        EXPECT_GE(lastEndIn[k], 0) << "the radio was keyed while nothing played\n" << seen;
        if (lastEndIn[k] >= 0) {
            EXPECT_LE(keyings[k].to - lastEndIn[k], kReleaseBoundNs) << "the radio was released late\n" << seen;
        }
    }
}

// What the receiver's card played and when, and what the receiver logged of its playout, for a
// failure of the comparison with the reference: a late block the queue covered, a stretch that ran
// dry.
std::string PlayoutSeen(const KeyedStation& receiver, const Bytes& reference) {
    const std::vector<Stretch> played = receiver.PlayedStretches();
    std::string seen = "\n" + std::to_string(receiver.Played().size()) + " bytes played, the reference is " +
                       std::to_string(reference.size()) + "\nplayed:" +
                       Describe(played, played.empty() ? 0 : played.front().from) + "\nits playout log:";
    std::istringstream log(receiver.Log("ITSLOG") + receiver.Log("ITCLOG"));
    for (std::string line; std::getline(log, line);)
        if (line.find("Playout") != std::string::npos || line.find("OUT") != std::string::npos ||
            line.find("waveOut") != std::string::npos || line.find("received audio") != std::string::npos)
            seen += "\n" + line;
    return seen;
}

// The radio has been keyed and is released now.
bool Released(const KeyedStation& station) {
    const std::vector<Span> keyings = station.Keyings();
    return !keyings.empty() && keyings.back().to != keying_timeline::kOpen;
}

// The first occurrence of samples in played, or npos.
size_t Find(const Bytes& played, const Bytes& samples) {
    const auto at = std::search(played.begin(), played.end(), samples.begin(), samples.end());
    return at == played.end() ? std::string::npos : size_t(at - played.begin());
}

// A pair whose UDP link runs through a relay that notes the audio each way.
class ReceptionKeying : public ::testing::Test {
protected:
    ReceptionKeying() {
        relay = std::make_unique<UdpRelay>(pair.server.port2, [this](RelayDirection d, const uint8_t* data, int size) {
            if (AudioRecorder::IsAudio(data, size)) audioSeen = true;
            return (d == RelayDirection::ToServer ? toServer : toClient).Note(data, size);
        });
        pair.client.serverPort2 = relay->Port();
    }

    // The receiving side plays on the plugin card.
    void MakeStations(bool serverReceives) {
        server = std::make_unique<KeyedStation>(pair.server, serverReceives);
        client = std::make_unique<KeyedStation>(pair.client, !serverReceives);
    }

    void StartLinked() {
        ASSERT_TRUE(StartLinkedPair(*server, *client, kStartBoundMs)) << Logs();
        // The link-up line is logged before the link counts as up; each side's flag comes after.
        ASSERT_TRUE(WaitUntil([&] { return toServer.FlagSeen() && toClient.FlagSeen(); }, kStartBoundMs)) << Logs();
    }

    std::string Logs() const {
        return "--- server:\n" + server->Log("ITSLOG") + "\n--- client:\n" + client->Log("ITSLOG") +
               client->Log("ITCLOG");
    }

    // The storing side holds `stored` while the far station is down, and hands it over when the
    // far station comes back; with `live`, the storing side transmits that too as soon as the
    // hand-over has begun. Returns once the far station has played it out.
    void HandOver(bool clientStores, const Bytes& stored, const Bytes& live) {
        std::unique_ptr<KeyedStation>& storing = clientStores ? client : server;
        std::unique_ptr<KeyedStation>& far = clientStores ? server : client;
        const LinkSettings farSettings = clientStores ? pair.server : pair.client;
        const std::string thread = clientStores ? "UdpReadThread2" : "UdpReadThread";
        MakeStations(clientStores);
        storing->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::RecBufferEnabledAt, 1); });
        ASSERT_NO_FATAL_FAILURE(StartLinked());
        ASSERT_TRUE(storing->WaitForLog("ITSLOG", thread + ": SendUDPInRecBuffer =0", kStartBoundMs)) << Logs();
        ASSERT_TRUE(far->Terminate(20000));

        storing->AppendCapture(stored);
        ASSERT_TRUE(WaitUntil([&] { return storing->CaptureReadToEnd(); }, kHandOverBoundMs)) << Logs();
        // VOX ends the stored transmission after its quiet history and its hang time.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        audioSeen = false;
        auto restarted = std::make_unique<KeyedStation>(farSettings, true);
        far.swap(restarted);
        restarted.reset();
        ASSERT_TRUE(far->Start());
        if (!live.empty()) {
            ASSERT_TRUE(WaitUntil([&] { return audioSeen.load(); }, kHandOverBoundMs)) << Logs();
            storing->AppendCapture(live);
        }
        AudioRecorder& toFar = clientStores ? toServer : toClient;
        ASSERT_TRUE(WaitUntil([&] { return !toFar.Commands().empty() && toFar.Ended(kQuietMs); }, kHandOverBoundMs))
            << Logs();
        ASSERT_TRUE(far->WaitForPlayoutEnd(1500, kHandOverBoundMs)) << Logs();
    }

    PairSettings pair = FreePairSettings();
    std::atomic<bool> audioSeen{false};
    AudioRecorder toServer;
    AudioRecorder toClient;
    std::unique_ptr<UdpRelay> relay;
    std::unique_ptr<KeyedStation> server;
    std::unique_ptr<KeyedStation> client;
};

TEST_F(ReceptionKeying, LiveAudioPlaysOnlyIntoAKeyedRadio) {
    MakeStations(true);
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    const Bytes tone = Tone(25, 900);
    client->AppendCapture(tone);
    ASSERT_TRUE(WaitUntil([&] { return !toServer.Commands().empty() && toServer.Ended(kQuietMs); }, kHandOverBoundMs))
        << Logs();
    ASSERT_TRUE(server->WaitForPlayoutEnd(1500, kHandOverBoundMs)) << Logs();
    ASSERT_TRUE(WaitUntil([&] { return Released(*server); }, kStartBoundMs)) << Logs();
    const std::string logs = Logs();
    EXPECT_TRUE(client->Terminate(20000));
    EXPECT_TRUE(server->Terminate(20000));
    const Bytes reference = VoxToneReference(tone);
    EXPECT_EQ(Occurrences(server->Played(), reference), 1)
        << "the tone is not played as its reference\n" << logs << PlayoutSeen(*server, reference);
    ExpectKeyedForAllItPlayed(*server, logs);
}

// The client's announcement, handed to the server at the link-up and played over its radio once the
// interval of a minute has passed.
TEST_F(ReceptionKeying, AnAnnouncementPlaysOnlyIntoAKeyedRadio) {
    constexpr int kAnnouncementBoundMs = 150000;
    Bytes decoded;
    const Bytes file = AnnouncementFile(decoded);
    MakeStations(true);
    client->PutFile("adv.ad", std::string(file.begin(), file.end()));
    client->ChangeOptions([](OptionsImage& o) { o.U8(OptionsImage::OwnAdvOnAt, 1).U8(OptionsImage::OwnAdvIntervalAt, 1); });
    ASSERT_NO_FATAL_FAILURE(StartLinked());
    ASSERT_TRUE(WaitUntil([&] { return Released(*server); }, kAnnouncementBoundMs)) << Logs();
    ASSERT_TRUE(server->WaitForPlayoutEnd(1500, kHandOverBoundMs)) << Logs();
    const std::string logs = Logs();
    EXPECT_TRUE(client->Terminate(20000));
    EXPECT_TRUE(server->Terminate(20000));
    EXPECT_EQ(Occurrences(server->Played(), decoded), 1)
        << "the announcement is not played as its decode" << PlayoutSeen(*server, decoded);
    ExpectKeyedForAllItPlayed(*server, logs);
}

struct Direction {
    const char* name;
    bool clientStores;
};

void PrintTo(const Direction& d, std::ostream* out) { *out << d.name; }

class StoredReceptionKeying : public ReceptionKeying, public ::testing::WithParamInterface<Direction> {
protected:
    KeyedStation& Far() { return GetParam().clientStores ? *server : *client; }
    KeyedStation& Storing() { return GetParam().clientStores ? *client : *server; }
};

TEST_P(StoredReceptionKeying, AHandOverPlaysOnlyIntoAKeyedRadio) {
    const Bytes stored = Tone(75, 700);
    ASSERT_NO_FATAL_FAILURE(HandOver(GetParam().clientStores, stored, {}));
    ASSERT_TRUE(WaitUntil([&] { return Released(Far()); }, kStartBoundMs)) << Logs();
    const std::string logs = Logs();
    EXPECT_TRUE(Storing().Terminate(20000));
    EXPECT_TRUE(Far().Terminate(20000));
    const Bytes reference = VoxToneReference(stored);
    EXPECT_EQ(Occurrences(Far().Played(), reference), 1)
        << "the stored tone is not played once as its reference" << PlayoutSeen(Far(), reference);
    ExpectKeyedForAllItPlayed(Far(), logs);
}

// The live transmission starts as the hand-over begins and lasts past the moment the hand-over
// has caught up with it: its first part is stored behind the stored transmission, its rest goes
// live.
TEST_P(StoredReceptionKeying, ALiveTransmissionDuringAHandOverFollowsItWholeIntoAKeyedRadio) {
    const Bytes stored = Tone(150, 700);
    const Bytes live = Tone(100, 1100);
    ASSERT_NO_FATAL_FAILURE(HandOver(GetParam().clientStores, stored, live));
    ASSERT_TRUE(WaitUntil([&] { return Released(Far()); }, kStartBoundMs)) << Logs();
    const std::string logs = Logs();
    EXPECT_TRUE(Storing().Terminate(20000));
    EXPECT_TRUE(Far().Terminate(20000));
    const Bytes played = Far().Played();
    const Bytes storedReference = VoxToneReference(stored);
    const Bytes liveReference = VoxToneReference(live);
    EXPECT_EQ(Occurrences(played, storedReference), 1)
        << "the stored tone is not played once as its reference" << PlayoutSeen(Far(), storedReference);
    EXPECT_EQ(Occurrences(played, liveReference), 1)
        << "the live tone is not played once as its reference" << PlayoutSeen(Far(), liveReference);
    EXPECT_LT(Find(played, storedReference), Find(played, liveReference)) << "the live tone came before the stored one";
    ExpectKeyedForAllItPlayed(Far(), logs);
}

INSTANTIATE_TEST_SUITE_P(EachWay, StoredReceptionKeying,
                         ::testing::Values(Direction{"ClientToServer", true}, Direction{"ServerToClient", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
