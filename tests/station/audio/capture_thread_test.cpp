// The capture side with its thread and a file-backed input device: the start, the stop sequence
// and restarts while a transmission runs, and a device that cannot be opened.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "tests/station/audio/transmit_fixture.h"

namespace {

using namespace transmit_test;

class CaptureThreadTest : public TransmitTest {
protected:
    void SetUp() override {
        TransmitTest::SetUp();
        // A minute of loud tone: the device keeps delivering sound for every cycle of a test.
        std::ofstream capture(folder.File("capture.raw"), std::ios::binary);
        for (int k = 0; k < 1500; ++k) {
            const Bytes block = ToneBlock(3000, k);
            capture.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
        capture.close();
        setup.captureFile = folder.File("capture.raw");
        setup.playbackFile = folder.File("playback.raw");
        platform::SetPcmOpenerForTests(platform::FilePcmOpener(setup));
    }
    void TearDown() override {
        if (InThreadHandle.joinable()) FinishACMRec();
        platform::SetPcmOpenerForTests(nullptr);
        TransmitTest::TearDown();
    }
    // The start-up's steps around StartCapture.
    void StartAsTheStationDoes() {
        StartCapture();
        CheckAudioSettings();
        SrcFill = 0;
        SamplesRecorded = 0;
        InConvertFlags = platform::kConvertBlockAlign | platform::kConvertStart;
        RecMode = WMU_RecordON;
    }
    size_t SoundLastCount() {
        size_t n = 0;
        for (const Bytes& d : link.Datagrams()) n += d.size() == 66 && d[0] == StreamSoundLast;
        return n;
    }
    platform::FilePcmSetup setup;
};

TEST_F(CaptureThreadTest, StopSequenceAndTwoRestartsWhileTransmitting) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        StartAsTheStationDoes();
        ASSERT_EQ(AllocBuff, CaptureBufferCount) << "cycle " << cycle;
        if (cycle == 0) StartACMRec();
        ASSERT_EQ(Recording, 1);
        const size_t before = link.Datagrams().size();
        ASSERT_TRUE(WaitFor([&] { return link.Datagrams().size() >= before + 5; })) << "cycle " << cycle;
        EXPECT_GT(InputLevel, 1500) << "the tone's level reaches the meters";

        const size_t lastBefore = SoundLastCount();
        RequestRecordOff();
        ASSERT_TRUE(WaitFor([] { return RecMode == WMU_RecordOFFDONE; })) << "cycle " << cycle;
        FinishACMRec();
        EXPECT_EQ(RecMode, WMU_StopCompleted) << "cycle " << cycle;
        EXPECT_EQ(AllocBuff, 0) << "cycle " << cycle;
        EXPECT_EQ(InBuf, 0) << "cycle " << cycle;
        EXPECT_EQ(hWaveIn, nullptr) << "cycle " << cycle;
        EXPECT_EQ(hInStream, nullptr) << "cycle " << cycle;
        EXPECT_EQ(SrcBuffer, nullptr) << "cycle " << cycle;
        EXPECT_FALSE(InThreadHandle.joinable()) << "cycle " << cycle;
        EXPECT_EQ(VoxOn, 0);
        // Both flushes ran while the transmission went on: each ends in a last block.
        EXPECT_EQ(SoundLastCount(), lastBefore + 2) << "cycle " << cycle;
        for (const Bytes& d : link.Datagrams()) ASSERT_TRUE(d.size() == 66 || d.size() == 1);
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(ServerLog().find("FinishACMRec error"), std::string::npos);
}

TEST_F(CaptureThreadTest, FinishWithoutAnyReturnedBufferStillReleasesEverything) {
    StartAsTheStationDoes();
    ASSERT_EQ(AllocBuff, CaptureBufferCount);
    // A stopped device returns nothing: its buffers are put back after the reset, but none comes
    // back again, so the flush never comes and the wait runs out.
    ResetCapture();
    WaitFor([] { return false; }, 100);
    FinishACMRec();
    EXPECT_EQ(RecMode, WMU_StopCompleted);
    EXPECT_EQ(AllocBuff, 0);
    EXPECT_EQ(hWaveIn, nullptr);
    EXPECT_FALSE(InThreadHandle.joinable());
    EXPECT_NE(ServerLog().find("FinishACMRec error: RecMode != WMU_RecordOFFDONE"), std::string::npos);
    // A new start finds the device free.
    StartAsTheStationDoes();
    EXPECT_EQ(AllocBuff, CaptureBufferCount);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CaptureThreadTest, ADeviceThatCannotOpenIsReportedAndTheStationRunsOn) {
    setup.openResult = platform::kMmAllocated;
    platform::SetPcmOpenerForTests(platform::FilePcmOpener(setup));
    StartAsTheStationDoes();
    EXPECT_EQ(Errors(), std::vector<std::string>{"Unable to open In device"});
    EXPECT_EQ(hWaveIn, nullptr);
    EXPECT_EQ(SrcBuffer, nullptr);
    FinishACMRec();
    EXPECT_EQ(RecMode, WMU_StopCompleted);
    EXPECT_FALSE(InThreadHandle.joinable());
    EXPECT_EQ(AllocBuff, 0);
}

}  // namespace
