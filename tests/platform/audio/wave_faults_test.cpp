// What goes wrong below the wave devices: no sound card, a device number that does not exist, a
// refused format, an injected open failure, and a sound system that runs over or fails.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/audio/pcm_file.h"
#include "platform/audio/wave_in.h"
#include "platform/audio/wave_out.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;

// One open attempt: the device number and format passed to both OpenWaveIn and OpenWaveOut, and
// the result code that each of the two must give back.
struct OpenCase {
    const char* name;
    uint32_t device;
    WaveFormat format;
    MmResult result;
};

TEST(WaveOpen, FailsWithACodeAndATextWhenThereIsNoSoundCard) {
    // Held for the whole test, so every open below runs against a sound system that has no card.
    AlsaFileConfig alsa = AlsaFileConfig::WithoutSoundCard();
    LogCapture log;
    WaveFormat gsm = Gsm610Format8k();
    const OpenCase cases[] = {
        {"no sound card behind the default device", 0, PcmFormat8k16Mono(), kMmNoDriver},
        {"a device number nobody listed", 99, PcmFormat8k16Mono(), kMmBadDeviceId},
        {"a format that is not PCM", 0, gsm, kWaveBadFormat},
    };
    // Each case opens both directions on a fresh queue. Both must fail with the case's code, leave
    // their pointer empty and fill in an error text.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadMessageQueue queue;
        std::unique_ptr<WaveIn> in;
        std::unique_ptr<WaveOut> out;
        std::string inError, outError;
        EXPECT_EQ(OpenWaveIn(in, c.device, c.format, queue, &inError), c.result);
        EXPECT_EQ(OpenWaveOut(out, c.device, c.format, queue, &outError), c.result);
        EXPECT_FALSE(in);
        EXPECT_FALSE(out);
        EXPECT_FALSE(inError.empty());
        EXPECT_FALSE(outError.empty());
    }
    // The in line for device 0 can come from the first or third case, and the out line for device
    // 99 from the second.
    EXPECT_TRUE(log.Has("wave in device 0 not opened: "));
    EXPECT_TRUE(log.Has("wave out device 99 not opened: "));
    // None of the sound system's own complaints; a machine without any sound card is told once.
    int noDevice = 0;
    // rfind(kNoSoundDevice, 0) == 0 is a prefix test. Any line that is not the no-device notice
    // must be one of the device's own "not opened" lines.
    for (const std::string& line : log.Lines()) {
        if (line.rfind(kNoSoundDevice, 0) == 0) ++noDevice;
        else EXPECT_NE(line.find(" not opened: "), std::string::npos) << line;
    }
    // Six opens fail here, three cases in two directions, yet the no-device notice may show up at
    // most once.
    EXPECT_LE(noDevice, 1);
}

TEST(WaveOpen, FileDoubleCanBeMadeToFailWithTheCodeAndTextChosen) {
    // The file double is handed the result code and the text to return. The open must pass both
    // through unchanged.
    OpenerForTest opener(FilePcmOpener({"", "", kMmAllocated, "busy elsewhere"}));
    ThreadMessageQueue queue;
    std::unique_ptr<WaveIn> in;
    std::string error;
    EXPECT_EQ(OpenWaveIn(in, 0, PcmFormat8k16Mono(), queue, &error), kMmAllocated);
    EXPECT_EQ(error, "busy elsewhere");
}

// A port that runs over on its second transfer and fails from its fifth on.
class ScriptedPort : public PcmPort {
public:
    // The count lives in the test, not in the port. Reads and writes therefore share one running
    // number, and the test can still read it after the port is gone.
    explicit ScriptedPort(std::atomic<int>& transfers) : transfers_(transfers) {}
    PcmTransfer Read(uint8_t*, uint32_t frames, int) override { return Next(frames); }
    PcmTransfer Write(const uint8_t*, uint32_t frames, int) override { return Next(frames); }
    long Pending() override { return 0; }
    void Drop() override {}

private:
    // Transfers are numbered from 1. Number 2 moves every frame but raises the second field, and
    // numbers 5 and up return -5 with no frames. So transfers 1 to 4 each move a full buffer's
    // worth.
    PcmTransfer Next(uint32_t frames) {
        const int n = ++transfers_;
        if (n >= 5) return {-5, false};  // EIO
        return {static_cast<long>(frames), n == 2};
    }
    std::atomic<int>& transfers_;
};

PcmOpener ScriptedOpener(std::atomic<int>& transfers) {
    // Whatever direction, device or format is asked for, the open succeeds with a fresh
    // ScriptedPort on the shared count.
    return [&transfers](PcmDirection, uint32_t, const WaveFormat&, std::unique_ptr<PcmPort>& port, std::string&) {
        port = std::make_unique<ScriptedPort>(transfers);
        return kMmNoError;
    };
}

TEST(WaveFaults, CaptureOverrunIsLoggedAndAFailingDeviceKeepsItsBuffersUntilTheReset) {
    std::atomic<int> transfers{0};
    OpenerForTest opener(ScriptedOpener(transfers));
    LogCapture log;
    ThreadMessageQueue queue;
    std::unique_ptr<WaveIn> in;
    ASSERT_EQ(OpenWaveIn(in, 0, PcmFormat8k16Mono(), queue), kMmNoError);
    Buffers b(6);
    PrepareAndQueue(*in, b, &WaveIn::AddBuffer);
    ASSERT_EQ(in->Start(), kMmNoError);
    // Transfers 1 to 4 fill buffers 0 to 3 in order; the flagged transfer 2 still delivers its
    // buffer. From transfer 5 on nothing is filled, so buffers 4 and 5 stay with the device.
    for (uintptr_t want = 0; want < 4; ++want) {
        WaveHeader* h = NextReturned(queue, kWaveInData);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->user, want) << "the overrun costs no buffer";
    }
    EXPECT_EQ(NextReturned(queue, kWaveInData, 300), nullptr) << "a failing device fills nothing";
    EXPECT_TRUE(log.Has("capture overrun"));
    EXPECT_TRUE(log.Has("capture fault: "));
    ASSERT_EQ(in->Reset(), kMmNoError);
    // Reset has already posted buffers 4 and 5 when it returns, so a zero wait finds both.
    EXPECT_NE(NextReturned(queue, kWaveInData, 0), nullptr);
    EXPECT_NE(NextReturned(queue, kWaveInData, 0), nullptr);
    EXPECT_EQ(in->Close(), kMmNoError);
}

TEST(WaveFaults, PlaybackUnderrunWhilePlayingIsLoggedAndEveryBufferStillComesBack) {
    std::atomic<int> transfers{0};
    OpenerForTest opener(ScriptedOpener(transfers));
    LogCapture log;
    ThreadMessageQueue queue;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(OpenWaveOut(out, 0, PcmFormat8k16Mono(), queue), kMmNoError);
    Buffers b(6);
    PrepareAndQueue(*out, b, &WaveOut::Write);
    // Even with an underrun on transfer 2 and faults from transfer 5 on, all six written buffers
    // return, in the order written.
    for (uintptr_t want = 0; want < 6; ++want) {
        WaveHeader* h = NextReturned(queue, kWaveOutDone);
        ASSERT_NE(h, nullptr) << "buffer " << want;
        EXPECT_EQ(h->user, want);
    }
    EXPECT_TRUE(log.Has("playback underrun"));
    EXPECT_TRUE(log.Has("playback fault: "));
    EXPECT_EQ(out->Close(), kMmNoError);
}

}  // namespace
