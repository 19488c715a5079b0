// Keying through the Scroll Lock key state on a real X server (run under Xvfb): the keyboard's
// Scroll Lock LED follows the keying, whether or not the server's keymap ties the LED to the key.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/keyboard/keyboard.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "tests/station/station_test_main.h"

namespace {

class ScrollLockKeying : public ::testing::Test {
protected:
    void SetUp() override {
        // ctest runs it under Xvfb; a run of every test program offscreen has no X server to ask.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server";
        SetDefaultSettings();
        TXMode = 3;
        ASSERT_TRUE(platform::SetScrollLockState(false));
        ASSERT_EQ(platform::GetScrollLockState(), 0);
        ScrollLockState = platform::GetScrollLockState();
    }
    void TearDown() override {
        platform::SetScrollLockState(false);
        TXOn = 0;
    }
};

TEST_F(ScrollLockKeying, TheLedFollowsTheKeying) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SetPTTOn();
        EXPECT_EQ(platform::GetScrollLockState(), 1);
        EXPECT_EQ(ScrollLockState & 1, 1);
        SetPTTOff();
        EXPECT_EQ(platform::GetScrollLockState(), 0);
        EXPECT_EQ(ScrollLockState & 1, 0);
    }
}

TEST_F(ScrollLockKeying, ALedTurnedOnByHandIsKeptOnByTheKeying) {
    // The station believes the LED is off; someone turned it on meanwhile.
    ASSERT_TRUE(platform::SetScrollLockState(true));
    SetPTTOn();
    EXPECT_EQ(platform::GetScrollLockState(), 1) << "keyed: the LED must be on";
    SetPTTOff();
    EXPECT_EQ(platform::GetScrollLockState(), 0);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer: races are reported for instrumented code only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv) { return RunStationTests(argc, argv); }
