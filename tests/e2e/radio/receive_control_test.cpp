// Receive control on a started station, worked where its operator works it (a private X server):
// in each receive mode the operator's own action begins a transmission and ends it, and the far
// station, wired to its radio through the fake port library, keys the radio, plays the voice and
// releases the radio after the end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/radio/windowed_pair.h"

namespace {

using namespace windowed_pair;

constexpr int kRxRightMouseButton = 4;
constexpr int kRxF11 = 5;
constexpr int kRightButton = 3;

struct Source {
    const char* name;
    int rxMode;
    Operation operation;
};

const Source kSources[] = {
    // The right button held on a bare part of the window, over no control: the application's
    // watch sees what reaches the window itself.
    {"RightMouseButton", kRxRightMouseButton,
     {[](const StationWindow& w) { w.Press(Control::Bare, kRightButton); },
      [](const StationWindow& w) { w.Release(kRightButton); },
      [](const StationWindow& w) { w.Release(kRightButton); }}},
    {"F11", kRxF11,
     {[](const StationWindow& w) { w.PressKey("F11"); }, [](const StationWindow& w) { w.ReleaseKey("F11"); },
      [](const StationWindow& w) { w.ReleaseKey("F11"); }}},
    // "PTT  START" is enabled a moment after the link-up: a click before that is simply made again.
    {"ManualButtons", voice_test::kRxManual,
     {[](const StationWindow& w) { w.Click(Control::ManualStart); }, nullptr,
      [](const StationWindow& w) { w.Click(Control::ManualStop); }}},
};

// The case's name alone in the test's listing.
void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

class ReceiveControl : public WindowedPair, public ::testing::WithParamInterface<Source> {
protected:
    ReceiveControl() : WindowedPair(GetParam().rxMode) {}
};

TEST_P(ReceiveControl, TheOperatorsActionTransmitsToTheFarRadio) { TransmitAndCheck(GetParam().operation); }

INSTANTIATE_TEST_SUITE_P(Modes, ReceiveControl, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& source) { return std::string(source.param.name); });

}  // namespace
