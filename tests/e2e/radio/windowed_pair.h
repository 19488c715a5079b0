// A linked pair on private X servers, each station showing its real window: the server wired to
// its radio through the fake port library, the client in the receive mode the test asks for and
// worked where its operator works it. What the server's radio port is written tells the test
// whether the client's action reached the far radio.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/radio/radio_station.h"
#include "tests/e2e/station_window.h"

namespace windowed_pair {

constexpr int kStartBoundMs = 30000;
constexpr int kStepBoundMs = 20000;
// Speech for longer than the test may take to press and hold: a capture that has run dry sends
// nothing, and the far station releases its radio when no voice comes.
constexpr int kSpeechBlocks = 1500;

int64_t MonotonicNs();
// The values written to the data port at or after sinceNs, in their order.
std::vector<int> DataValuesSince(const RadioStation& station, int64_t sinceNs);
// The first write of value to the data port at or after sinceNs; 0 when none.
int64_t FirstDataWrite(const RadioStation& station, int value, int64_t sinceNs);

using WindowAct = std::function<void(const StationWindow&)>;

// What the client's operator does to make a transmission: begin it, take back a begin that found
// the station not yet ready (nothing to take back: empty), and end it.
struct Operation {
    WindowAct begin;
    WindowAct undo;
    WindowAct end;
};

class WindowedPair : public ::testing::Test {
protected:
    explicit WindowedPair(int clientRxMode) : client_(pair_.client, clientRxMode) {}
    void SetUp() override;
    void TearDown() override;

    std::string Logs() const;
    // Does `act` on the client's window (and `undo` after it, when given) until answered(the time
    // of the act) comes true; that time, or 0 when no act was answered.
    int64_t ActUntil(const WindowAct& act, const WindowAct& undo, const std::function<bool(int64_t)>& answered);
    // Presses the client's control (and releases it again unless `hold`) until answered.
    int64_t PressUntil(Control control, bool hold, const std::function<bool(int64_t)>& answered);
    // Until the server's radio port is written `value`.
    int64_t PressUntilWritten(Control control, int value, bool hold);
    // One transmission of speech from the client, made by `operation`: the server's radio is
    // keyed, plays the voice and stays keyed until the end, and is released once after it.
    void TransmitAndCheck(const Operation& operation);

    const PairSettings pair_ = FreePairSettings();
    // Each station on a display of its own: without a window manager the windows would overlap.
    XDisplay clientDisplay_;
    XDisplay serverDisplay_;
    RadioStation server_{pair_.server};
    voice_test::VoiceStation client_;
    StationWindow clientWindow_{clientDisplay_};
    StationWindow serverWindow_{serverDisplay_};
};

}  // namespace windowed_pair
