// The wave-out device over ALSA's file-backed playback: played order and time, pause and restart,
// reset, and the audio that reaches the file.
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/wave_out.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;


// Copies block number `block` of `audio`, kBlockBytes bytes, into the header's data. block must be
// below the audio's block count.
void Fill(WaveHeader& h, const std::vector<uint8_t>& audio, int block) {
    std::copy_n(audio.begin() + block * kBlockBytes, kBlockBytes, h.data);
}

// Two buffers refilled as each comes back, as a playout thread keeps a device fed.
TEST(WaveOutAlsa, PlaysTwoRotatingBuffersInOrderNoSoonerThanTheirTimeIntoTheFile) {
    constexpr int kBlocks = 10;
    // No capture audio is given. What the device plays is collected and read back through Played()
    // at the end.
    AlsaFileConfig alsa({});
    const std::vector<uint8_t> audio = NumberedBlocks(kBlocks, 500);
    ThreadMessageQueue queue;
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
    Buffers b(2);
    const Clock::time_point start = Clock::now();
    // Blocks 0 and 1 are primed into the two buffers before anything has come back.
    for (int k = 0; k < 2; ++k) {
        Fill(b.headers[k], audio, k);
        ASSERT_EQ(out->PrepareHeader(b.headers[k]), kMmNoError);
        ASSERT_EQ(out->Write(b.headers[k]), kMmNoError);
    }
    // Buffer k comes back as user k % 2 and is refilled with block k + 2. Blocks 0 to 9 thus go
    // out in order through two buffers. The last two returns, k = 8 and 9, are not written again.
    for (int k = 0; k < kBlocks; ++k) {
        WaveHeader* h = NextReturned(queue, kWaveOutDone);
        ASSERT_NE(h, nullptr) << "block " << k;
        EXPECT_EQ(h->user, static_cast<uintptr_t>(k % 2));
        EXPECT_EQ(h->flags & (kWaveHeaderDone | kWaveHeaderInQueue), kWaveHeaderDone);
        // A buffer counts as played only once its 40 ms have gone by.
        EXPECT_GE(MsSince(start), (k + 1) * 40 * 9 / 10) << "block " << k << " back before its time";
        // Blocks 8 and 9 are the last ones, so from k = 8 on nothing is left to refill.
        if (k + 2 < kBlocks) {
            Fill(*h, audio, k + 2);
            ASSERT_EQ(out->Write(*h), kMmNoError);
        }
    }
    ASSERT_EQ(out->Close(), kMmNoError);
    // The device is destroyed before its played audio is read, and that audio must equal all ten
    // blocks byte for byte.
    out.reset();
    EXPECT_EQ(alsa.Played(), audio);
}

TEST(WaveOutAlsa, PauseHoldsPlaybackBackUntilRestart) {
    AlsaFileConfig alsa({});
    const std::vector<uint8_t> audio = NumberedBlocks(2, 1);
    ThreadMessageQueue queue;
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
    Buffers b(2);
    for (int k = 0; k < 2; ++k) {
        Fill(b.headers[k], audio, k);
        ASSERT_EQ(out->PrepareHeader(b.headers[k]), kMmNoError);
    }
    ASSERT_EQ(out->Write(b.headers[0]), kMmNoError);
    // The pause comes after the first write, so buffer 0 is held as well. For 250 ms nothing may
    // come back.
    ASSERT_EQ(out->Pause(), kMmNoError);
    ASSERT_EQ(out->Write(b.headers[1]), kMmNoError);
    EXPECT_EQ(NextReturned(queue, kWaveOutDone, 250), nullptr) << "played while paused";

    // Timing starts at the restart. Two 40 ms blocks must take at least 72 ms, which is 80 * 9 /
    // 10, with a tenth of slack.
    const Clock::time_point restart = Clock::now();
    ASSERT_EQ(out->Restart(), kMmNoError);
    WaveHeader* first = NextReturned(queue, kWaveOutDone);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &b.headers[0]);
    WaveHeader* second = NextReturned(queue, kWaveOutDone);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, &b.headers[1]);
    EXPECT_GE(MsSince(restart), 80 * 9 / 10) << "both blocks take their time after the restart";
    EXPECT_EQ(out->Close(), kMmNoError);
}

TEST(WaveOutAlsa, ResetHandsBackEveryBufferAtOnceAndLeavesTheDeviceUnpaused) {
    AlsaFileConfig alsa({});
    ThreadMessageQueue queue;
    auto out = OpenDefaultOut(queue);
    ASSERT_TRUE(out);
    Buffers b(5);
    for (WaveHeader& h : b.headers) ASSERT_EQ(out->PrepareHeader(h), kMmNoError);
    // Pausing before the writes keeps all five buffers queued. Both Close and UnprepareHeader must
    // refuse them with kWaveStillPlaying.
    ASSERT_EQ(out->Pause(), kMmNoError);
    for (WaveHeader& h : b.headers) ASSERT_EQ(out->Write(h), kMmNoError);
    EXPECT_EQ(out->Close(), kWaveStillPlaying);
    EXPECT_EQ(out->UnprepareHeader(b.headers[4]), kWaveStillPlaying);

    // Reset posts all five buffers in the order written before it returns, so each wait uses a
    // zero timeout.
    ASSERT_EQ(out->Reset(), kMmNoError);
    for (uintptr_t want = 0; want < 5; ++want) {
        WaveHeader* h = NextReturned(queue, kWaveOutDone, 0);
        ASSERT_NE(h, nullptr) << "buffer " << want << " not returned by the reset";
        EXPECT_EQ(h->user, want);
        EXPECT_EQ(h->flags & kWaveHeaderInQueue, 0u);
    }
    // The reset ended the pause: a new buffer plays without a restart.
    ASSERT_EQ(out->Write(b.headers[0]), kMmNoError);
    // The default wait applies here, since this buffer has to play for its 40 ms first.
    ASSERT_EQ(NextReturned(queue, kWaveOutDone), &b.headers[0]);
    EXPECT_EQ(out->Close(), kMmNoError);
    // Once the device is closed, any further call is refused with kMmInvalHandle.
    EXPECT_EQ(out->Write(b.headers[1]), kMmInvalHandle);
}

}  // namespace
