// What starts and ends a transmission: the status port, the mouse button, F11 and the manual
// buttons. A start shows as R_COMMAND_ABON_RX_ON (21) to the peer, an end as R_FINISH (255).
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/vox.h"
#include "station/radio/receive_control.h"
#include "tests/station/radio/radio_fixture.h"

namespace radio_test {
namespace {

using Codes = std::vector<uint8_t>;

// In RXMode 2 the status read is stored raw in LptRxData, and only a value strictly above
// LptRxThreshold starts a reception (21). Falling to it or below ends one (255). 0x8000 is -32768
// as int16_t, so it never passes the threshold.
TEST_F(RadioTest, StatusPortAboveTheThresholdReceives) {
    struct Case {
        const char* name;
        int16_t status;
        uint8_t recordingBefore;
        uint8_t recordingAfter;
        Codes sent;
    };
    const Case cases[] = {
        {"above the threshold starts", 129, 0, 1, {21}},
        {"equal to the threshold is quiet", 128, 0, 0, {}},
        {"32768 and more read negative and never receive", static_cast<int16_t>(0x8000), 0, 0, {}},
        {"falling back ends the transmission", 100, 1, 0, {255}},
        {"still above while recording starts nothing more", 200, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        RXMode = 2;
        LptRxThreshold = 128;
        StatusReads = {c.status};
        Recording = c.recordingBefore;
        PollReceiveControl();
        EXPECT_EQ(LptRxData, c.status);
        EXPECT_EQ(Recording, c.recordingAfter);
        EXPECT_EQ(link.Commands(), c.sent);
        Recording = 0;
    }
}

// The status fault is caught on each poll and logged under the InfoTimer1 name, and no reception
// starts.
TEST_F(RadioTest, StatusPortFaultIsLoggedEachTick) {
    RXMode = 2;
    PortThrows = true;
    PollReceiveControl();
    PollReceiveControl();
    EXPECT_EQ(transmit_test::TransmitTest::ServerLog().find("InfoTimer1: pInp32Func ERROR") != std::string::npos, true);
    EXPECT_EQ(Recording, 0);
}

// Mode 4 polls MouseEvent and mode 5 polls KeyEvent, and each poll clears the event. 1/2 and 11/12
// are press and release; a release with no start before it sends nothing.
TEST_F(RadioTest, MouseAndF11EventsStartAndEndOnlyWhatTheyStarted) {
    struct Case {
        const char* name;
        int mode;
        std::vector<int32_t> events;  // one per tick
        Codes sent;
    };
    const Case cases[] = {
        {"right button pressed, then released", 4, {1, 2}, {21, 255}},
        {"a release alone (a short click, or the one the stop of work left) ends nothing", 4, {2}, {}},
        {"F11 pressed, then released", 5, {11, 12}, {21, 255}},
        {"an F11 release alone ends nothing", 5, {12, 12}, {}},
        {"other keys are taken and ignored", 5, {'a', 2, 1, 0}, {}},
        {"a second press while recording starts nothing more", 5, {11, 11, 12}, {21, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        RecBufferEnabled = 1;
        RXMode = c.mode;
        // The write position before the events lets a row that sends nothing prove that no silence
        // tail was added to InRecBuffer.
        const int stored = InRecBuffer->WritePos();
        for (int32_t e : c.events) {
            (c.mode == 4 ? MouseEvent : KeyEvent) = e;
            PollReceiveControl();
            EXPECT_EQ(c.mode == 4 ? MouseEvent : KeyEvent, 0) << "the event is taken";
        }
        EXPECT_EQ(link.Commands(), c.sent);
        EXPECT_EQ(Recording, 0);
        if (c.sent.empty()) {
            EXPECT_EQ(InRecBuffer->WritePos(), stored) << "no silence tail was stored";
        }
    }
}

// A manual start suspends VOX. A second press returns false but restarts ManualStartTime, so the
// limit counts from it. PttOffTime is in days; one second short of it the step does nothing, and
// one second past it the step ends the transmission and restores VOX.
TEST_F(RadioTest, ManualTransmissionSuspendsVoxAndEndsAtTheLimit) {
    VoxOn = 1;
    ASSERT_TRUE(StartManualTransmission());
    EXPECT_EQ(Recording, 1);
    EXPECT_EQ(VoxOn, 0);
    EXPECT_EQ(ManualRecording, 1);
    Advance(10);
    EXPECT_FALSE(StartManualTransmission()) << "already running";
    EXPECT_EQ(ManualStartTime, now) << "a second press still restarts the limit";
    Advance(PttOffTime * 86400 - 1);
    EXPECT_FALSE(ManualLimitStep());
    Advance(2);
    EXPECT_TRUE(ManualLimitStep());
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(VoxOn, 1);
    EXPECT_EQ(ManualRecording, 0);
    EXPECT_FALSE(StopManualTransmission()) << "nothing left to stop";
    EXPECT_EQ(link.Commands(), (Codes{21, 255}));
}

// A stop restores VOX at once, and the limit step afterwards has nothing left to end.
TEST_F(RadioTest, ManualStopEndsTheTransmissionAndPutsVoxBack) {
    VoxOn = 1;
    ASSERT_TRUE(StartManualTransmission());
    ASSERT_TRUE(StopManualTransmission());
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(VoxOn, 1);
    EXPECT_FALSE(ManualLimitStep());
}

}  // namespace
}  // namespace radio_test
