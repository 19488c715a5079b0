// The wave-in device over ALSA's file-backed capture: order, pacing, reset and restart, and the
// owner's handler on the device's worker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/wave_in.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace platform;
using namespace audio_test;


void Queue(WaveIn& in, Buffers& b) { PrepareAndQueue(in, b, &WaveIn::AddBuffer); }

TEST(WaveInAlsa, FillsTheBuffersInTurnWithTheFileAudioNoSoonerThanItsTime) {
    constexpr int kBlocks = 10;
    AlsaFileConfig alsa(NumberedBlocks(kBlocks, 100));
    ThreadMessageQueue queue;
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
    Buffers b(4);
    Queue(*in, b);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(in->Start(), kMmNoError);
    for (int k = 0; k < kBlocks + 1; ++k) {
        WaveHeader* h = NextReturned(queue, kWaveInData);
        ASSERT_NE(h, nullptr) << "block " << k;
        EXPECT_EQ(h->user, static_cast<uintptr_t>(k % 4)) << "buffers come back in the order queued";
        EXPECT_EQ(h->bytesRecorded, kBlockBytes);
        EXPECT_EQ(h->flags & (kWaveHeaderDone | kWaveHeaderInQueue), kWaveHeaderDone);
        // Past the end of the file the capture is silence.
        EXPECT_EQ(BlockValue(h->data), k < kBlocks ? 100 + k : 0) << "block " << k;
        if (k == kBlocks - 1) {
            EXPECT_GE(MsSince(start), kBlocks * 40 * 9 / 10) << "delivered faster than spoken";
        }
        ASSERT_EQ(in->AddBuffer(*h), kMmNoError);
    }
    EXPECT_EQ(in->Reset(), kMmNoError);
    EXPECT_EQ(in->Close(), kMmNoError);
}

TEST(WaveInAlsa, ResetHandsBackEveryBufferAtOnceAndCaptureWaitsForTheNextStart) {
    AlsaFileConfig alsa(NumberedBlocks(50, 1));
    ThreadMessageQueue queue;
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
    Buffers b(8);
    Queue(*in, b);
    ASSERT_EQ(in->Start(), kMmNoError);
    WaveHeader* first = NextReturned(queue, kWaveInData);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->user, 0u);

    ASSERT_EQ(in->Reset(), kMmNoError);
    // Every other buffer is already back when the reset returns: nothing to wait for.
    for (uintptr_t want = 1; want < 8; ++want) {
        WaveHeader* h = NextReturned(queue, kWaveInData, 0);
        ASSERT_NE(h, nullptr) << "buffer " << want << " not returned by the reset";
        EXPECT_EQ(h->user, want);
        EXPECT_EQ(h->bytesRecorded, 0u);
        EXPECT_EQ(h->flags & kWaveHeaderInQueue, 0u);
    }

    // Stopped by the reset: a buffer added now stays until capture starts again.
    ASSERT_EQ(in->AddBuffer(*first), kMmNoError);
    EXPECT_EQ(NextReturned(queue, kWaveInData, 200), nullptr);
    ASSERT_EQ(in->Start(), kMmNoError);
    WaveHeader* again = NextReturned(queue, kWaveInData);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(in->Close(), kMmNoError);
}

// What a handler on the device's worker was given, in turn.
struct HandedBack {
    std::thread::id thread;
    uintptr_t user = 0;
    int value = 0;
    uint32_t bytes = 0;
};

TEST(WaveInAlsa, AHandlerGetsEveryBufferOnTheWorkerInOrderAndMayQueueItAgainFromThere) {
    constexpr int kBlocks = 10;
    AlsaFileConfig alsa(NumberedBlocks(kBlocks, 100));
    ThreadMessageQueue queue;
    // Declared before the device: its close at the end of the test still calls the handler.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HandedBack> got;
    bool requeue = true;
    int withDevice = 4;
    Buffers b(4);
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
    WaveIn& device = *in;
    in->HandBackOnWorker([&](WaveHeader& h) {
        std::lock_guard lock(mutex);
        got.push_back({std::this_thread::get_id(), h.user, BlockValue(h.data), h.bytesRecorded});
        --withDevice;
        // The device's own operations, called from its worker inside the handler.
        if (requeue) {
            EXPECT_EQ(device.AddBuffer(h), kMmNoError);
            ++withDevice;
        }
        changed.notify_all();
    });
    Queue(*in, b);
    ASSERT_EQ(in->Start(), kMmNoError);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= kBlocks; }));
        requeue = false;
    }
    // The reset's buffers reach the handler too, also on the worker.
    ASSERT_EQ(in->Reset(), kMmNoError);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return withDevice == 0; }));
    EXPECT_EQ(NextReturned(queue, kWaveInData, 0), nullptr) << "nothing is posted to the thread queue";
    ASSERT_GE(got.size(), size_t{kBlocks});
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].thread, got[0].thread) << "buffer " << k;
        if (k < kBlocks) {
            EXPECT_EQ(got[k].user, k % 4) << "in the order queued";
            EXPECT_EQ(got[k].value, 100 + int(k));
            EXPECT_EQ(got[k].bytes, kBlockBytes);
        }
    }
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    lock.unlock();
    EXPECT_EQ(in->Close(), kMmNoError);
}

TEST(WaveInAlsa, CloseAndUnprepareAreRefusedWhileBuffersAreQueued) {
    AlsaFileConfig alsa(NumberedBlocks(5, 1));
    ThreadMessageQueue queue;
    auto in = OpenDefaultIn(queue);
    ASSERT_TRUE(in);
    Buffers b(2);
    EXPECT_EQ(in->AddBuffer(b.headers[0]), kWaveUnprepared);
    Queue(*in, b);
    EXPECT_EQ(in->Close(), kWaveStillPlaying);
    EXPECT_EQ(in->UnprepareHeader(b.headers[0]), kWaveStillPlaying);
    EXPECT_EQ(in->AddBuffer(b.headers[0]), kWaveStillPlaying) << "a buffer is queued once";
    ASSERT_EQ(in->Reset(), kMmNoError);
    EXPECT_EQ(in->UnprepareHeader(b.headers[0]), kMmNoError);
    EXPECT_EQ(in->Close(), kMmNoError);
    EXPECT_EQ(in->AddBuffer(b.headers[1]), kMmInvalHandle);
    EXPECT_EQ(in->Reset(), kMmInvalHandle);
}

}  // namespace
