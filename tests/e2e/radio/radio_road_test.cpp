// The road of one transmission between two real stations on 127.0.0.1, each wired to its radio
// through the fake parallel-port library: the sending station's radio receives (its status port
// goes over the threshold), the far station keys its own radio, plays the voice and releases the
// radio once the end has come and its queue has drained; then the other way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/radio/radio_station.h"

namespace {

constexpr int kStartBoundMs = 30000;
constexpr int kStepBoundMs = 20000;
constexpr int kSpeechBlocks = 40;
// The decoded speech is far louder than the receiver's comfort noise (+-50).
constexpr int kVoicePeak = 1000;

std::vector<int> Collapsed(std::vector<int> values) {
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

int LastWrite(const RadioStation& station) {
    const std::vector<int> writes = station.DataWrites();
    return writes.empty() ? -1 : writes.back();
}

bool VoicePlayed(const RadioStation& station) {
    const voice_test::Bytes played = station.Played();
    for (size_t i = 0; i + 1 < played.size(); i += 2)
        if (std::abs(int{static_cast<int16_t>(played[i] | (played[i + 1] << 8))}) > kVoicePeak) return true;
    return false;
}

bool OverThreshold(int value) { return value > kStatusThreshold; }
bool NotOverThreshold(int value) { return value <= kStatusThreshold; }
bool Keyed(int value) { return value == 1; }
bool Released(int value) { return value == 0; }

std::string Logs(const RadioStation& server, const RadioStation& client) {
    return "--- server:\n" + server.Log("ITSLOG") + "\n--- client:\n" + client.Log("ITCLOG");
}

// One transmission from `sender`, whose radio receives speech, to `receiver`.
void ExpectTransmission(const RadioStation& sender, const RadioStation& receiver, unsigned seed,
                        const std::string& logs) {
    const size_t senderWrites = sender.DataWrites().size();
    const size_t receiverWrites = receiver.DataWrites().size();
    const int64_t since = sender.TimedCalls().empty() ? 0 : sender.TimedCalls().back().ns;

    sender.AppendCapture(voice_test::Speech(kSpeechBlocks, seed));
    sender.SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return LastWrite(receiver) == 1; }, kStepBoundMs)) << "the far radio was not keyed\n"
                                                                                   << logs;
    EXPECT_TRUE(WaitUntil([&] { return VoicePlayed(receiver); }, kStepBoundMs)) << "no voice played\n" << logs;
    // The threshold itself is not over it: the radio has stopped receiving.
    sender.SetStatus(kStatusThreshold);
    ASSERT_TRUE(WaitUntil([&] { return LastWrite(receiver) == 0; }, kStepBoundMs)) << "the far radio stayed keyed\n"
                                                                                   << logs;

    const std::vector<int> received = receiver.DataWrites();
    EXPECT_EQ(Collapsed({received.begin() + static_cast<long>(receiverWrites), received.end()}),
              (std::vector<int>{1, 0}));
    const std::vector<int> sent = sender.DataWrites();
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(senderWrites), sent.end(), 1), 0)
        << "the sending station keyed its own radio";

    // Across the two processes, on the one monotonic clock: the far radio is keyed after the
    // radio began to receive, and released after it stopped.
    const auto senderCalls = sender.TimedCalls();
    const auto receiverCalls = receiver.TimedCalls();
    const TimedPortCall* began = FirstCall(senderCalls, since, false, kStatusPort, OverThreshold);
    ASSERT_NE(began, nullptr);
    const TimedPortCall* stopped = FirstCall(senderCalls, began->ns, false, kStatusPort, NotOverThreshold);
    ASSERT_NE(stopped, nullptr);
    const TimedPortCall* keyed = FirstCall(receiverCalls, since, true, kDataPort, Keyed);
    ASSERT_NE(keyed, nullptr);
    const TimedPortCall* released = FirstCall(receiverCalls, keyed->ns, true, kDataPort, Released);
    ASSERT_NE(released, nullptr);
    EXPECT_GT(keyed->ns, began->ns);
    EXPECT_GT(released->ns, stopped->ns);
}

TEST(RadioRoad, AReceivingRadioKeysTheFarRadioBothWays) {
    const PairSettings pair = FreePairSettings();
    RadioStation server(pair.server);
    RadioStation client(pair.client);
    ASSERT_TRUE(voice_test::StartLinkedPair(server, client, kStartBoundMs)) << Logs(server, client);
    {
        SCOPED_TRACE("client to server");
        ExpectTransmission(client, server, 11, Logs(server, client));
    }
    {
        SCOPED_TRACE("server to client");
        ExpectTransmission(server, client, 13, Logs(server, client));
    }
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));
    EXPECT_EQ(LastWrite(server), 0);
    EXPECT_EQ(LastWrite(client), 0);
}

}  // namespace
