#include "tests/e2e/radio/windowed_pair.h"

#include <chrono>
#include <cstdio>

#include "tests/station/options/options_image.h"

namespace windowed_pair {
namespace {

// The link-up enables the REMOTE buttons on the GUI thread a moment after its log line: an act
// that found them still disabled does nothing, and is made again.
constexpr int kActAnswerMs = 5000;
// Before an act is made again, the far radio's port must have been quiet this long: an answer to
// the act taken back, come late on a loaded machine, would otherwise count for the next.
constexpr int64_t kSettledNs = int64_t{2000} * 1000 * 1000;

std::vector<TimedPortCall> DataWritesSince(const RadioStation& station, int64_t sinceNs) {
    std::vector<TimedPortCall> writes;
    for (const TimedPortCall& call : station.TimedCalls())
        if (call.ns >= sinceNs && call.write && call.port == kDataPort) writes.push_back(call);
    return writes;
}

}  // namespace

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<int> DataValuesSince(const RadioStation& station, int64_t sinceNs) {
    std::vector<int> values;
    for (const TimedPortCall& call : DataWritesSince(station, sinceNs)) values.push_back(call.value);
    return values;
}

int64_t FirstDataWrite(const RadioStation& station, int value, int64_t sinceNs) {
    for (const TimedPortCall& call : DataWritesSince(station, sinceNs))
        if (call.value == value) return call.ns;
    return 0;
}

void WindowedPair::SetUp() {
    ASSERT_TRUE(clientDisplay_.Start(kStartBoundMs) && serverDisplay_.Start(kStartBoundMs)) << "no private X server";
    // The F lines work only where both stations allow them.
    for (voice_test::VoiceStation* station : {static_cast<voice_test::VoiceStation*>(&server_), &client_})
        station->ChangeOptions([](OptionsImage& image) { image.U8(OptionsImage::FControlEnabledAt, 1); });
    client_.ShowOn(clientDisplay_.Name());
    server_.ShowOn(serverDisplay_.Name());
    ASSERT_TRUE(voice_test::StartLinkedPair(server_, client_, kStartBoundMs)) << Logs();
    ASSERT_TRUE(clientWindow_.Find(kStartBoundMs)) << "the client's window was not found\n" << Logs();
    ASSERT_TRUE(serverWindow_.Find(kStartBoundMs)) << "the server's window was not found\n" << Logs();
}

void WindowedPair::TearDown() {
    EXPECT_TRUE(client_.Terminate(20000));
    EXPECT_TRUE(server_.Terminate(20000));
    EXPECT_EQ(server_.LastDataWrite(), 0) << "the server's radio stayed keyed";
}

std::string WindowedPair::Logs() const {
    return "--- server:\n" + server_.Log("ITSLOG") + "\n--- client:\n" + client_.Log("ITCLOG") +
           "\n--- client output:\n" + client_.Output();
}

int64_t WindowedPair::ActUntil(const WindowAct& act, const WindowAct& undo,
                               const std::function<bool(int64_t)>& answered) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepBoundMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int64_t acted = MonotonicNs();
        act(clientWindow_);
        if (WaitUntil([&] { return answered(acted); }, kActAnswerMs)) return acted;
        if (undo) undo(clientWindow_);
        WaitUntil([&] {
            const std::vector<TimedPortCall> writes = DataWritesSince(server_, 0);
            return writes.empty() || (writes.back().value == 0 && MonotonicNs() - writes.back().ns >= kSettledNs);
        }, kStepBoundMs);
    }
    return 0;
}

int64_t WindowedPair::PressUntil(Control control, bool hold, const std::function<bool(int64_t)>& answered) {
    const auto press = [&](const StationWindow& window) {
        window.Press(control);
        if (!hold) window.Release();
    };
    const auto release = [&](const StationWindow& window) {
        if (hold) window.Release();
    };
    return ActUntil(press, release, answered);
}

int64_t WindowedPair::PressUntilWritten(Control control, int value, bool hold) {
    return PressUntil(control, hold, [&](int64_t pressed) { return FirstDataWrite(server_, value, pressed) != 0; });
}

void WindowedPair::TransmitAndCheck(const Operation& operation) {
    // The capture device reads on all the time, at the pace of real time: the speech is under way
    // when the transmission begins, as a live microphone's sound is.
    client_.AppendCapture(voice_test::Speech(kSpeechBlocks, 23));
    const int64_t begun = ActUntil(operation.begin, operation.undo,
                                   [&](int64_t acted) { return FirstDataWrite(server_, 1, acted) != 0; });
    ASSERT_NE(begun, 0) << "the server's radio was not keyed\n" << Logs();
    const int64_t keyed = FirstDataWrite(server_, 1, begun);
    EXPECT_TRUE(WaitUntil([&] { return VoicePlayed(server_); }, kStepBoundMs)) << "no voice played\n" << Logs();
    EXPECT_EQ(server_.LastDataWrite(), 1) << "released before the transmission ended";

    const int64_t ended = MonotonicNs();
    operation.end(clientWindow_);
    ASSERT_TRUE(WaitUntil([&] { return FirstDataWrite(server_, 0, ended) != 0; }, kStepBoundMs))
        << "the server's radio stayed keyed\n" << Logs();
    const int64_t unkeyed = FirstDataWrite(server_, 0, ended);
    EXPECT_EQ(Collapsed(DataValuesSince(server_, begun)), (std::vector<int>{1, 0})) << Logs();
    // For the record only: the machine is shared, so the delays bound nothing.
    std::printf("keyed %.1f ms after the begin, released %.1f ms after the end\n",
                static_cast<double>(keyed - begun) / 1e6, static_cast<double>(unkeyed - ended) / 1e6);
}

}  // namespace windowed_pair
