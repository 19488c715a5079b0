// The road of one transmission between two real stations on 127.0.0.1, each wired to its radio
// through the fake parallel-port library: the sending station's radio receives (its status port
// goes over the threshold), the far station keys its own radio, plays the voice and releases the
// radio once the end has come and its queue has drained; then the other way. A sender frozen
// mid-transmission sends no end: the receiver's playout watchdog ends the reception by itself. A
// transmission whose audio is lost on the way arrives as its start and end alone, and keys
// nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/e2e/net/tcp_proxy.h"
#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/radio/radio_station.h"

namespace {

constexpr int kStartBoundMs = 30000;
constexpr int kStepBoundMs = 20000;
constexpr int kSpeechBlocks = 40;
std::string Logs(const RadioStation& server, const RadioStation& client) {
    return "--- server:\n" + server.Log("ITSLOG") + "\n--- client:\n" + client.Log("ITCLOG");
}

// One transmission from `sender`, whose radio receives speech, to `receiver`.
void ExpectTransmission(const RadioStation& sender, const RadioStation& receiver, unsigned seed,
                        const std::string& logs) {
    const size_t senderWrites = sender.DataWrites().size();
    const size_t receiverWrites = receiver.DataWrites().size();
    const int64_t since = LatestCallNs(sender);

    sender.AppendCapture(voice_test::Speech(kSpeechBlocks, seed));
    sender.SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return receiver.LastDataWrite() == 1; }, kStepBoundMs)) << "the far radio was not keyed\n"
                                                                                   << logs;
    EXPECT_TRUE(WaitUntil([&] { return VoicePlayed(receiver); }, kStepBoundMs)) << "no voice played\n" << logs;
    // The threshold itself is not over it: the radio has stopped receiving.
    sender.SetStatus(kStatusThreshold);
    ASSERT_TRUE(WaitUntil([&] { return receiver.LastDataWrite() == 0; }, kStepBoundMs)) << "the far radio stayed keyed\n"
                                                                                   << logs;

    const std::vector<int> received = receiver.DataWrites();
    EXPECT_EQ(Collapsed({received.begin() + static_cast<long>(receiverWrites), received.end()}),
              (std::vector<int>{1, 0}));
    const std::vector<int> sent = sender.DataWrites();
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(senderWrites), sent.end(), 1), 0)
        << "the sending station keyed its own radio";

    // Across the two processes, on the one monotonic clock: the far radio is keyed after the
    // radio began to receive, and released after it stopped.
    const auto times = FindKeyingTimes(sender, receiver, since);
    ASSERT_TRUE(times.has_value());
    EXPECT_GT(times->keyed, times->began);
    EXPECT_GT(times->released, times->stopped);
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
    EXPECT_EQ(server.LastDataWrite(), 0);
    EXPECT_EQ(client.LastDataWrite(), 0);
}

// Freezes a station (SIGSTOP) for its lifetime: its TCP link stays open, but nothing more comes.
class Frozen {
public:
    explicit Frozen(const RadioStation& station) : pid_(station.Pid()) { ::kill(pid_, SIGSTOP); }
    ~Frozen() { ::kill(pid_, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    int pid_;
};

TEST(RadioRoad, ASenderThatFallsSilentMidTransmissionLeavesTheFarRadioReleased) {
    const PairSettings pair = FreePairSettings();
    RadioStation server(pair.server);
    RadioStation client(pair.client);
    ASSERT_TRUE(voice_test::StartLinkedPair(server, client, kStartBoundMs)) << Logs(server, client);
    client.AppendCapture(voice_test::Speech(4 * kSpeechBlocks, 17));
    client.SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return server.LastDataWrite() == 1; }, kStepBoundMs)) << Logs(server, client);
    {
        // Neither R_FINISH nor a lost link: only the watchdog can end the reception.
        const Frozen frozen(client);
        EXPECT_TRUE(WaitUntil([&] { return server.LastDataWrite() == 0; }, kStepBoundMs))
            << "the far radio stayed keyed\n" << Logs(server, client);
        EXPECT_TRUE(server.Running());
        EXPECT_EQ(LinkStation::Count(server.Log("ITSLOG"), "CLI_Disconn"), 0) << server.Log("ITSLOG");
    }
    client.SetStatus(0);
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));
}

// The UDP link loses the client's audio while TCP works: the server hears the client's
// transmission only as R_COMMAND_ABON_RX_ON and R_FINISH. Its radio stays unkeyed for it, and the
// next transmission, whose audio arrives, keys it once.
TEST(RadioRoad, ATransmissionWhoseAudioIsLostKeysNothingAtTheFarEnd) {
    constexpr uint8_t kRxOn = 21;
    constexpr uint8_t kKeyedAnswer = 19;  // R_COMMAND_ABON_PTT_ON_OK: the server keyed its radio
    constexpr uint8_t kFinish = 255;
    PairSettings pair = FreePairSettings();
    std::atomic<bool> loseAudio{true};
    UdpRelay relay(pair.server.port2, [&](RelayDirection direction, const uint8_t* data, int size) {
        const bool audio = size > 0 && (data[0] == 1 || data[0] == 2 || data[0] == 4);
        return !(loseAudio && direction == RelayDirection::ToServer && audio);
    });
    TcpProxy proxy(pair.server.port1);
    pair.client.serverPort1 = proxy.Port();
    pair.client.serverPort2 = relay.Port();
    RadioStation server(pair.server);
    RadioStation client(pair.client);
    ASSERT_TRUE(voice_test::StartLinkedPair(server, client, kStartBoundMs)) << Logs(server, client);
    const size_t serverWrites = server.DataWrites().size();

    client.AppendCapture(voice_test::Speech(kSpeechBlocks, 19));
    client.SetStatus(kStatusThreshold + 1);
    ASSERT_TRUE(WaitUntil([&] { return !proxy.TimesOf(TcpDirection::ToServer, kRxOn).empty(); }, kStepBoundMs))
        << Logs(server, client);
    client.SetStatus(kStatusThreshold);
    ASSERT_TRUE(WaitUntil([&] { return !proxy.TimesOf(TcpDirection::ToServer, kFinish).empty(); }, kStepBoundMs))
        << Logs(server, client);
    // A radio keyed for the lost transmission is keyed at the next status tick and held until the
    // playout watchdog's gap (1.728 s) has passed. The wait of twice that gap can only miss such a
    // keying on a very slow machine; it never fails a station that keys nothing.
    EXPECT_FALSE(WaitUntil([&] { return !proxy.TimesOf(TcpDirection::ToClient, kKeyedAnswer).empty(); }, 3456))
        << "the far radio was keyed for a transmission without audio\n" << Logs(server, client);
    std::vector<int> writes = server.DataWrites();
    EXPECT_EQ(std::count(writes.begin() + static_cast<long>(serverWrites), writes.end(), 1), 0);

    loseAudio = false;
    ExpectTransmission(client, server, 23, Logs(server, client));
    writes = server.DataWrites();
    EXPECT_EQ(Collapsed({writes.begin() + static_cast<long>(serverWrites), writes.end()}), (std::vector<int>{1, 0}));
    EXPECT_FALSE(proxy.Garbled());
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));
}

}  // namespace
