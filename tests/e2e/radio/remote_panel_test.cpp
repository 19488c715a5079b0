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

#include "tests/e2e/radio/windowed_pair.h"

namespace {

using namespace windowed_pair;

class RemotePanel : public WindowedPair {
protected:
    RemotePanel() : WindowedPair(voice_test::kRxManual) {}
};

TEST_F(RemotePanel, HoldingPttKeysTheFarRadioUntilTheVoiceHasDrained) {
    const WindowAct release = [](const StationWindow& window) { window.Release(); };
    TransmitAndCheck({[](const StationWindow& window) { window.Press(Control::RemotePtt); }, release, release});
}

TEST_F(RemotePanel, EachFButtonPulsesItsLineOfTheFarRadio) {
    const struct {
        Control button;
        int line;  // the data port's bit of the line
    } cases[] = {{Control::RemoteF1, 2}, {Control::RemoteF2, 4}, {Control::RemoteF3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int64_t pressed = PressUntilWritten(c.button, c.line, false);
        ASSERT_NE(pressed, 0) << "the line was not raised\n" << Logs();
        // Then the PTT bit alone, which is off: the radio is not keyed.
        ASSERT_TRUE(WaitUntil([&] { return server_.LastDataWrite() == 0; }, kStepBoundMs)) << Logs();
        const std::vector<int> values = DataValuesSince(server_, pressed);
        EXPECT_EQ(values, (std::vector<int>{c.line, 0}));
    }
}

TEST_F(RemotePanel, CallKeysTheFarRadioForAMoment) {
    const int64_t pressed = PressUntilWritten(Control::RemoteCall, 1, false);
    ASSERT_NE(pressed, 0) << "the far radio was not keyed\n" << Logs();
    ASSERT_TRUE(WaitUntil([&] { return server_.LastDataWrite() == 0; }, kStepBoundMs)) << Logs();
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
        ASSERT_NE(pressed, 0) << "the client's panel did not change\n" << Logs();
        EXPECT_TRUE(WaitUntil([&] { return shown(next); }, kStepBoundMs)) << Logs();
    }
}

}  // namespace
