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

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/net/udp_relay.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/clock_card_station.h"

namespace {

using namespace voice_test;

constexpr double kSenderFactor = 1.01;

// The receiver's part of the delay, from the first sound block to the last: when the relay saw each
// and when the receiver's card played the loud audio's start and end.
struct DelayChange {
    double startMs = 0;
    double endMs = 0;
    double Change() const { return endMs - startMs; }
};

::testing::AssertionResult ReceiverDelay(const ClockCardStation& receiver, const AudioRecorder& toReceiver,
                                         DelayChange& delay) {
    const std::string events = receiver.Events();
    const auto [firstLoud, endLoud] = LoudSpan(receiver.Played(), 2000);
    if (endLoud <= firstLoud) return ::testing::AssertionFailure() << "nothing loud was played";
    const double firstHeard = PlayedAtMicros(events, firstLoud), endHeard = PlayedAtMicros(events, endLoud);
    if (!(firstHeard >= 0 && endHeard > firstHeard)) return ::testing::AssertionFailure() << events;
    const auto commands = toReceiver.Commands();
    const auto isSound = [](const AudioRecorder::Command& c) { return c.code != kSilence; };
    const auto firstSound = std::find_if(commands.begin(), commands.end(), isSound);
    const auto lastSound = std::find_if(commands.rbegin(), commands.rend(), isSound);
    if (firstSound == commands.end()) return ::testing::AssertionFailure() << "no sound block crossed the relay";
    const auto micros = [](Clock::time_point at) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
    };
    // The loud span ends with the last block's end: its start was a block earlier.
    delay.startMs = (firstHeard - micros(firstSound->at)) / 1000.0;
    delay.endMs = (endHeard - 40000.0 - micros(lastSound->at)) / 1000.0;
    return ::testing::AssertionSuccess();
}

// The path to the server as a network that stalls: what goes to the server waits while the path
// holds, then goes at `factor` times the pace of the audio until the path has caught up.
class HeldPath {
public:
    explicit HeldPath(double factor) : gapMicros_(int64_t(40000 / factor)) {}
    ~HeldPath() { Stop(); }

    // The relay's filter: every datagram to the server waits here.
    bool Queue(const uint8_t* data, int size) {
        {
            std::lock_guard lock(mutex_);
            queued_.emplace_back(data, data + size);
        }
        changed_.notify_all();
        return false;
    }
    void Start(UdpRelay& relay) {
        thread_ = std::thread([this, &relay] { Run(relay); });
    }
    void Hold(std::chrono::milliseconds length) {
        std::lock_guard lock(mutex_);
        holdUntil_ = Clock::now() + length;
        releasing_ = true;
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run(UdpRelay& relay) {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const Clock::time_point now = Clock::now();
            const Clock::time_point wake =
                !queued_.empty() && holdUntil_ > now ? holdUntil_ : now + std::chrono::milliseconds(50);
            changed_.wait_until(lock, wake, [&] { return stop_ || (!queued_.empty() && Clock::now() >= holdUntil_); });
            if (stop_ || queued_.empty() || Clock::now() < holdUntil_) continue;
            // Caught up: the path is as fast as the loopback again.
            if (queued_.size() <= 1) releasing_ = false;
            const Bytes datagram = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            relay.SendToServer(datagram.data(), int(datagram.size()));
            lock.lock();
            if (releasing_) holdUntil_ = Clock::now() + std::chrono::microseconds(gapMicros_);
        }
    }

    const int64_t gapMicros_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> queued_;
    Clock::time_point holdUntil_{};
    bool releasing_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A hold of the datagrams to the receiver, released at a multiple of real time: the backlog is
// live audio, whose excess the receiver's hold takes back within seconds, not stored audio to be
// kept for the rest of the reception.
class HeldAndReleased : public ::testing::TestWithParam<double> {};

TEST_P(HeldAndReleased, TheReceiversDelayComesBackAfterTheCatchUp) {
    PairSettings pair = FreePairSettings();
    AudioRecorder toServer;
    HeldPath path(GetParam());
    UdpRelay relay(pair.server.port2, [&](RelayDirection d, const uint8_t* data, int size) {
        if (d != RelayDirection::ToServer) return true;
        toServer.Note(data, size);
        return path.Queue(data, size);
    });
    struct StopPath {
        HeldPath& path;
        ~StopPath() { path.Stop(); }
    } stopPath{path};
    path.Start(relay);
    pair.client.serverPort2 = relay.Port();
    ClockCardStation server(pair.server, 1.0, CLOCK_CARD_PLUGIN_PATH);
    ClockCardStation client(pair.client, 1.0, CLOCK_CARD_PLUGIN_PATH);
    ASSERT_TRUE(StartLinkedPair(server, client, 30000))
        << "--- server:\n" << server.Log("ITSLOG") << "\n--- client:\n" << client.Log("ITCLOG");

    // 25 s of audio; the path holds 3 s from 5 s into it, and is caught up well before 10 s ahead
    // of its end.
    const Bytes signal = DriftTransmission(52);
    client.AppendCapture(signal);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    path.Hold(std::chrono::seconds(3));
    ASSERT_TRUE(WaitUntil([&] { return client.CaptureReadToEnd(); }, 60000)) << client.Log("ITCLOG");
    size_t lastSize = 0;
    int steadyPolls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t size = server.Played().size();
            steadyPolls = size == lastSize ? steadyPolls + 1 : 0;
            lastSize = size;
            return steadyPolls >= 30;
        },
        30000));
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));

    DelayChange delay;
    ASSERT_TRUE(ReceiverDelay(server, toServer, delay));
    EXPECT_LE(delay.Change(), 80.0) << "the receiver's delay went from " << delay.startMs << " ms to " << delay.endMs
                                    << " ms over the transmission\n" << server.Log("ITSLOG");
    EXPECT_GE(delay.Change(), -80.0) << "more was dropped than the hold gave";
    RecordProperty("delay_change_ms", std::to_string(delay.Change()));
}

// The receiving station stopped for 20 s in the middle of a transmission: what waited on its socket
// is read at once when it goes on, and its excess is taken back as after any stall.
TEST(StalledReceiver, TheDelayComesBackAfterAStallOfTwentySeconds) {
    PairSettings pair = FreePairSettings();
    AudioRecorder toServer;
    UdpRelay relay(pair.server.port2, [&](RelayDirection d, const uint8_t* data, int size) {
        return d == RelayDirection::ToServer ? toServer.Note(data, size) : true;
    });
    pair.client.serverPort2 = relay.Port();
    ClockCardStation server(pair.server, 1.0, CLOCK_CARD_PLUGIN_PATH);
    ClockCardStation client(pair.client, 1.0, CLOCK_CARD_PLUGIN_PATH);
    ASSERT_TRUE(StartLinkedPair(server, client, 30000))
        << "--- server:\n" << server.Log("ITSLOG") << "\n--- client:\n" << client.Log("ITCLOG");
    // 40 s of audio: the stall from 5 s to 25 s, then 15 s for the hold.
    const Bytes signal = DriftTransmission(83);
    client.AppendCapture(signal);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    ASSERT_EQ(::kill(server.Pid(), SIGCONT), 0);
    ASSERT_TRUE(WaitUntil([&] { return client.CaptureReadToEnd(); }, 60000)) << client.Log("ITCLOG");
    size_t lastSize = 0;
    int steadyPolls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const size_t size = server.Played().size();
            steadyPolls = size == lastSize ? steadyPolls + 1 : 0;
            lastSize = size;
            return steadyPolls >= 30;
        },
        30000));
    EXPECT_TRUE(client.Terminate(20000));
    EXPECT_TRUE(server.Terminate(20000));

    DelayChange delay;
    ASSERT_TRUE(ReceiverDelay(server, toServer, delay));
    EXPECT_LE(delay.Change(), 80.0) << "the receiver's delay went from " << delay.startMs << " ms to " << delay.endMs
                                    << " ms over the transmission\n" << server.Log("ITSLOG") << server.Log("ITCLOG");
    RecordProperty("delay_change_ms", std::to_string(delay.Change()));
}

INSTANTIATE_TEST_SUITE_P(Factor, HeldAndReleased, ::testing::Values(1.6, 2.0),
                         [](const ::testing::TestParamInfo<double>& p) { return "Times" + std::to_string(int(p.param * 10)); });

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
