// The capture side with its thread and a file-backed input device: the start, the stop sequence
// and restarts while a transmission runs, and a device that cannot be opened.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "platform/audio/pcm_file.h"
#include "platform/audio/pcm_port.h"
#include "platform/audio/wave_out.h"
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

// The threads of this process that run at a real-time policy, from the kernel's own view of them.
int RealtimeThreads() {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');
        if (name == std::string::npos) continue;
        std::istringstream fields(line.substr(name + 2));
        std::string field;
        // After the name: the state is field 3 of the line and the policy field 41.
        for (int index = 3; index <= 41 && fields >> field; ++index)
            if (index == 41 && field != "0") ++count;
    }
    ::closedir(tasks);
    return count;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(CaptureThreadTest, WhileCaptureRunsBothDeviceWorkersHaveTheGrantedPriorityAndLoseItAtTheEnd) {
    // An output device opened before the capture and closed after it, as the station's start-up and
    // shutdown have it: its worker is raised by the start and put back by the end.
    platform::ThreadMessageQueue outQueue;
    std::unique_ptr<platform::WaveOut> output;
    ASSERT_EQ(platform::OpenWaveOut(output, 0, platform::PcmFormat8k16Mono(), outQueue), platform::kMmNoError);
    ASSERT_EQ(RealtimeThreads(), 0);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        StartAsTheStationDoes();
        ASSERT_EQ(AllocBuff, CaptureBufferCount);
        const std::string log = ServerLog();
        const size_t realtime = Occurrences(log, "Sound workers: real-time priority 5 granted");
        EXPECT_EQ(realtime + Occurrences(log, "Sound workers: nice ") +
                      Occurrences(log, "Sound workers: no higher priority granted, they run at normal priority"),
                  size_t(cycle))
            << "one line for each start:\n" << log;
        // The two device workers are the only real-time threads, when real time was granted.
        EXPECT_EQ(RealtimeThreads(), realtime != 0 ? 2 : 0) << log;
        FinishACMRec();
        EXPECT_EQ(RealtimeThreads(), 0) << "cycle " << cycle << ": the output's worker still runs";
    }
    EXPECT_EQ(output->Close(), platform::kMmNoError);
    EXPECT_TRUE(Errors().empty());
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
    EXPECT_EQ(ServerLog().find("FinishACMRec error"), std::string::npos) << "nothing was there to flush";
}

}  // namespace
