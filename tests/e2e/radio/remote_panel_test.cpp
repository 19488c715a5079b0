// The client's REMOTE panel, pressed with the mouse on the station's own window (a private X
// server): the server station, wired to its radio through the fake port library, keys the radio
// while the operator holds PTT and releases it once the voice has drained after the release;
// F1 to F3 pulse their lines; CALL keys the radio for a moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/radio/radio_station.h"
#include "tests/e2e/station_window.h"
#include "tests/station/options/options_image.h"

namespace {

constexpr int kStartBoundMs = 30000;
constexpr int kStepBoundMs = 20000;
// The link-up enables the REMOTE buttons on the GUI thread a moment after its log line: a press
// that found them still disabled does nothing, and is made again.
constexpr int kPressAnswerMs = 3000;
// Speech for longer than the test may take to press and hold the button: a capture that has
// run dry sends nothing, and the far station releases its radio when no voice comes.
constexpr int kSpeechBlocks = 1500;

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The writes to the data port at or after sinceNs, in their order.
std::vector<TimedPortCall> DataWritesSince(const RadioStation& station, int64_t sinceNs) {
    std::vector<TimedPortCall> writes;
    for (const TimedPortCall& call : station.TimedCalls())
        if (call.ns >= sinceNs && call.write && call.port == kDataPort) writes.push_back(call);
    return writes;
}

std::vector<int> DataValuesSince(const RadioStation& station, int64_t sinceNs) {
    std::vector<int> values;
    for (const TimedPortCall& call : DataWritesSince(station, sinceNs)) values.push_back(call.value);
    return values;
}

// The first write of value to the data port at or after sinceNs; 0 when none.
int64_t FirstDataWrite(const RadioStation& station, int value, int64_t sinceNs) {
    for (const TimedPortCall& call : DataWritesSince(station, sinceNs))
        if (call.value == value) return call.ns;
    return 0;
}

std::string Logs(const RadioStation& server, const voice_test::VoiceStation& client) {
    return "--- server:\n" + server.Log("ITSLOG") + "\n--- client:\n" + client.Log("ITCLOG") +
           "\n--- client output:\n" + client.Output();
}

class RemotePanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clientDisplay_.Start(kStartBoundMs) && serverDisplay_.Start(kStartBoundMs)) << "no private X server";
        // The F lines work only where both stations allow them.
        for (voice_test::VoiceStation* station : {static_cast<voice_test::VoiceStation*>(&server_), &client_})
            station->ChangeOptions([](OptionsImage& image) { image.U8(OptionsImage::FControlEnabledAt, 1); });
        client_.ShowOn(clientDisplay_.Name());
        server_.ShowOn(serverDisplay_.Name());
        ASSERT_TRUE(voice_test::StartLinkedPair(server_, client_, kStartBoundMs)) << Logs(server_, client_);
        ASSERT_TRUE(clientWindow_.Find(kStartBoundMs)) << "the client's window was not found\n" << Logs(server_, client_);
        ASSERT_TRUE(serverWindow_.Find(kStartBoundMs)) << "the server's window was not found\n" << Logs(server_, client_);
    }
    void TearDown() override {
        EXPECT_TRUE(client_.Terminate(20000));
        EXPECT_TRUE(server_.Terminate(20000));
        EXPECT_EQ(server_.LastDataWrite(), 0) << "the server's radio stayed keyed";
    }

    // Presses the control (and releases it again unless `hold`) until answered(the time of the
    // press) comes true; that time, or 0 when no press was answered.
    int64_t PressUntil(Control control, bool hold, const std::function<bool(int64_t)>& answered) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepBoundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const int64_t pressed = MonotonicNs();
            clientWindow_.Press(control);
            if (!hold) clientWindow_.Release();
            if (WaitUntil([&] { return answered(pressed); }, kPressAnswerMs)) return pressed;
            if (hold) clientWindow_.Release();
        }
        return 0;
    }
    // Until the server's radio port is written `value`.
    int64_t PressUntilWritten(Control control, int value, bool hold) {
        return PressUntil(control, hold, [&](int64_t pressed) { return FirstDataWrite(server_, value, pressed) != 0; });
    }

    const PairSettings pair_ = FreePairSettings();
    // Each station on a display of its own: without a window manager the windows would overlap.
    XDisplay clientDisplay_;
    XDisplay serverDisplay_;
    RadioStation server_{pair_.server};
    voice_test::VoiceStation client_{pair_.client, voice_test::kRxManual};
    StationWindow clientWindow_{clientDisplay_};
    StationWindow serverWindow_{serverDisplay_};
};

TEST_F(RemotePanel, HoldingPttKeysTheFarRadioUntilTheVoiceHasDrained) {
    // The capture device reads on all the time, at the pace of real time: the speech is under way
    // when the button goes down, as a live microphone's sound is.
    client_.AppendCapture(voice_test::Speech(kSpeechBlocks, 23));
    const int64_t pressed = PressUntilWritten(Control::RemotePtt, 1, true);
    ASSERT_NE(pressed, 0) << "the server's radio was not keyed\n" << Logs(server_, client_);
    const int64_t keyed = FirstDataWrite(server_, 1, pressed);
    EXPECT_TRUE(WaitUntil([&] { return VoicePlayed(server_); }, kStepBoundMs)) << "no voice played\n"
                                                                              << Logs(server_, client_);
    EXPECT_EQ(server_.LastDataWrite(), 1) << "released while the button was held";

    const int64_t released = MonotonicNs();
    clientWindow_.Release();
    ASSERT_TRUE(WaitUntil([&] { return FirstDataWrite(server_, 0, released) != 0; }, kStepBoundMs))
        << "the server's radio stayed keyed\n" << Logs(server_, client_);
    const int64_t unkeyed = FirstDataWrite(server_, 0, released);

    const std::vector<int> values = DataValuesSince(server_, pressed);
    EXPECT_EQ(Collapsed(values), (std::vector<int>{1, 0})) << Logs(server_, client_);
    // For the record only: the machine is shared, so the delays bound nothing.
    std::printf("keying %.1f ms after the press, release %.1f ms after the button came up\n",
                static_cast<double>(keyed - pressed) / 1e6, static_cast<double>(unkeyed - released) / 1e6);
}

TEST_F(RemotePanel, EachFButtonPulsesItsLineOfTheFarRadio) {
    const struct {
        Control button;
        int line;  // the data port's bit of the line
    } cases[] = {{Control::RemoteF1, 2}, {Control::RemoteF2, 4}, {Control::RemoteF3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int64_t pressed = PressUntilWritten(c.button, c.line, false);
        ASSERT_NE(pressed, 0) << "the line was not raised\n" << Logs(server_, client_);
        // Then the PTT bit alone, which is off: the radio is not keyed.
        ASSERT_TRUE(WaitUntil([&] { return server_.LastDataWrite() == 0; }, kStepBoundMs)) << Logs(server_, client_);
        const std::vector<int> values = DataValuesSince(server_, pressed);
        EXPECT_EQ(values, (std::vector<int>{c.line, 0}));
    }
}

TEST_F(RemotePanel, CallKeysTheFarRadioForAMoment) {
    const int64_t pressed = PressUntilWritten(Control::RemoteCall, 1, false);
    ASSERT_NE(pressed, 0) << "the far radio was not keyed\n" << Logs(server_, client_);
    ASSERT_TRUE(WaitUntil([&] { return server_.LastDataWrite() == 0; }, kStepBoundMs)) << Logs(server_, client_);
    const int64_t keyed = FirstDataWrite(server_, 1, pressed);
    const int64_t released = FirstDataWrite(server_, 0, keyed);
    const std::vector<int> values = DataValuesSince(server_, pressed);
    EXPECT_EQ(values, (std::vector<int>{1, 0}));
    // Keyed for 700 ms at least; a slow machine only makes it longer.
    EXPECT_GE(released - keyed, int64_t{700} * 1000 * 1000);
}

// OUT OFF on the client mutes the server's audio: the server's THIS panel shows it, and its answer
// changes the client's REMOTE panel; OUT ON opens both again.
TEST_F(RemotePanel, TheMuteButtonMutesTheFarAudioAndBothPanelsShowIt) {
    const auto shown = [&](Mark mark) {
        return clientWindow_.MarkShown(Control::RemoteMicMark) == mark && serverWindow_.MarkShown(Control::ThisMicMark) == mark;
    };
    ASSERT_TRUE(WaitUntil([&] { return shown(Mark::Open); }, kStepBoundMs));
    for (const Mark next : {Mark::Muted, Mark::Open}) {
        SCOPED_TRACE(next == Mark::Muted ? "mute" : "open");
        const int64_t pressed = PressUntil(Control::RemoteMic, false, [&](int64_t) {
            return clientWindow_.MarkShown(Control::RemoteMicMark) == next;
        });
        ASSERT_NE(pressed, 0) << "the client's panel did not change\n" << Logs(server_, client_);
        EXPECT_TRUE(WaitUntil([&] { return shown(next); }, kStepBoundMs)) << Logs(server_, client_);
    }
}

}  // namespace
