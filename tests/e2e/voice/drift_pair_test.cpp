// The delay of a long transmission between two real stations whose sound cards run on clocks that
// differ: each station's ALSA `default` is the tests' plugin card (a card on its own clock), the
// sender's 1 % fast. The sender then captures 1.01 blocks for each block the receiver's card plays,
// so without care the receiver's queue, and its delay, grow by a block every four seconds.
//
// The receiver's own part of the delay is what its queue holds: from the moment a block reached it
// (a relay between the UDP sockets stamps each command on the monotonic clock) to the moment its
// card played it (from the card's event file, clock_card_station.h). Its change from the first
// sound block to the last is what the test bounds; the sender's part, which a loaded machine moves
// by its capture worker's lateness, is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/clock_card_station.h"

namespace {

using namespace voice_test;

constexpr double kSenderFactor = 1.01;

TEST(DriftPair, TheDelayOfATransmissionFromAFastCardStaysNearItsStart) {
    PairSettings pair = FreePairSettings();
    AudioRecorder toServer;
    UdpRelay relay(pair.server.port2, [&](RelayDirection d, const uint8_t* data, int size) {
        return d == RelayDirection::ToServer ? toServer.Note(data, size) : true;
    });
    pair.client.serverPort2 = relay.Port();
    ClockCardStation server(pair.server, 1.0, CLOCK_CARD_PLUGIN_PATH);
    ClockCardStation client(pair.client, kSenderFactor, CLOCK_CARD_PLUGIN_PATH);
    ASSERT_TRUE(StartLinkedPair(server, client, 30000))
        << "--- server:\n" << server.Log("ITSLOG") << "\n--- client:\n" << client.Log("ITCLOG");

    // 52 stretches of 12 blocks: 25 s of audio, in which the fast card gains six blocks.
    const Bytes signal = DriftTransmission(52);
    client.AppendCapture(signal);
    ASSERT_TRUE(WaitUntil([&] { return client.CaptureReadToEnd(); }, 60000)) << client.Log("ITCLOG");
    // VOX ends the transmission and the receiver plays out its queue: its card stops growing.
    size_t lastSize = 0;
    int steadyPolls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t size = server.Played().size();
            steadyPolls = size == lastSize ? steadyPolls + 1 : 0;
            lastSize = size;
            return steadyPolls >= 30;  // 1.5 s without a frame played
        },
        30000));
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));

    const std::string events = server.Events();
    const auto [firstLoud, endLoud] = LoudSpan(server.Played(), 2000);
    ASSERT_GT(endLoud, firstLoud) << "nothing loud was played";
    const double firstHeard = PlayedAtMicros(events, firstLoud), endHeard = PlayedAtMicros(events, endLoud);
    ASSERT_TRUE(firstHeard >= 0 && endHeard > firstHeard) << events;
    const auto commands = toServer.Commands();
    const auto isSound = [](const AudioRecorder::Command& c) { return c.code != kSilence; };
    const auto firstSound = std::find_if(commands.begin(), commands.end(), isSound);
    const auto lastSound = std::find_if(commands.rbegin(), commands.rend(), isSound);
    ASSERT_NE(firstSound, commands.end()) << "no sound block crossed the relay";
    const auto micros = [](Clock::time_point at) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
    };
    // The loud span ends with the last block's end: its start was a block earlier.
    const double startDelayMs = (firstHeard - micros(firstSound->at)) / 1000.0;
    const double endDelayMs = (endHeard - 40000.0 - micros(lastSound->at)) / 1000.0;
    const double changeMs = endDelayMs - startDelayMs;
    // Without the hold the delay grows by the blocks the fast card gained, about 250 ms, and by
    // every gap of an underrun. With it the queue stays within two or three blocks of its start.
    EXPECT_LE(changeMs, 130.0) << "the receiver's delay went from " << startDelayMs << " ms to " << endDelayMs
                               << " ms over the transmission\n" << events << server.Log("ITSLOG");
    EXPECT_GE(changeMs, -40.0) << "more was dropped than the fast card gained";
    EXPECT_NE(server.Log("ITSLOG").find("block(s) dropped to hold the delay"), std::string::npos)
        << server.Log("ITSLOG");
    RecordProperty("delay_start_ms", std::to_string(startDelayMs));
    RecordProperty("delay_change_ms", std::to_string(changeMs));
}

}  // namespace
