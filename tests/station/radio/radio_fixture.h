// The radio routines without a window or sockets: a recording link stands in for the peer, the
// port library is a pair of functions that record what is written and answer scripted reads, a
// test clock drives the day counts, and the logs go to a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "station/audio/reception_events.h"
#include "station/audio/transmission.h"
#include "station/radio/port_library.h"
#include "station/radio/ptt.h"
#include "station/radio/radio_view.h"
#include "station/radio/reception_keying.h"
#include "station/relay_globals.h"
#include "tests/station/audio/transmit_fixture.h"

namespace radio_test {

// What the fake port saw: every data-port write, with the PTT state at the moment of the write.
struct PortWrite {
    uint16_t port;
    uint16_t value;
    bool operator==(const PortWrite&) const = default;
};
inline std::vector<PortWrite> Writes;
inline std::vector<int16_t> StatusReads;  // answered in turn, the last one repeating
inline size_t NextRead = 0;
inline bool PortThrows = false;

inline void FakeOut32(uint16_t port, uint16_t value) {
    Writes.push_back({port, value});
    if (PortThrows) throw std::runtime_error("port fault");
}

inline int16_t FakeInp32(uint16_t) {
    if (PortThrows) throw std::runtime_error("port fault");
    if (StatusReads.empty()) return 0;
    const int16_t v = StatusReads[std::min(NextRead, StatusReads.size() - 1)];
    ++NextRead;
    return v;
}

// The THIS panel as the routines change it.
class RecordingView final : public RadioView {
public:
    void TxChanged() override { ++txChanges; }
    void FLineShown(int line) override { fLines.push_back(line); }
    void MuteChanged() override { ++muteChanges; }
    int txChanges = 0;
    int muteChanges = 0;
    std::vector<int> fLines;
};

class RadioTest : public transmit_test::TransmitTest {
protected:
    void SetUp() override {
        TransmitTest::SetUp();
        pOut32Func = FakeOut32;
        pInp32Func = FakeInp32;
        SetRadioView(&view);
        platform::SetMonotonicClockForTests([this] { return now; });
        Fresh();
    }
    // The settings, the radio's state, the link and every record as a new test has them; the
    // table tests start each row with it.
    void Fresh() {
        SetDefaultSettings();
        MemoLogOn = 0;
        ServerMode = 0;
        TXOn = 0;
        // The reception owner keys through the PTT routines, as BeginWork installs them, and
        // starts each row with no request and no reception.
        InstallReceptionKeying();
        ReleasePttForStop();
        ScrollLockState = 0;
        Recording = 0;
        Writes.clear();
        StatusReads.clear();
        NextRead = 0;
        PortThrows = false;
        view = RecordingView();
        link.Reset();
    }
    void TearDown() override {
        platform::SetMonotonicClockForTests({});
        SetRadioKeyAction(nullptr);
        SetRadioView(nullptr);
        pOut32Func = nullptr;
        pInp32Func = nullptr;
        TXOn = 0;
        TransmitTest::TearDown();
    }
    std::vector<uint16_t> Values() const {
        std::vector<uint16_t> out;
        for (const PortWrite& w : Writes) out.push_back(w.value);
        return out;
    }
    std::string ClientLog() { return folder.Read("cli.log"); }
    // Moves the test clock on by seconds.
    void Advance(double seconds) { now += seconds / 86400.0; }

    double now = 1000.0;
    RecordingView view;
};

}  // namespace radio_test
