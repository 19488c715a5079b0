// The playout queue in front of the file-backed output device: the start rule, the refill of a
// returned buffer, the wait for free slots, and the audio that reaches the device.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/gui.h"
#include "tests/station/audio/playout_fixture.h"

namespace {

using namespace playout_test;
using namespace std::chrono_literals;

// Queues n blocks of the golden stream through the decoder.
void DecodeBlocks(const Bytes& blocks, int first, int n) {
    for (int b = first; b < first + n; ++b) ASSERT_EQ(Decode(blocks.data() + b * Gsm), 1);
}

struct StartCase {
    const char* name;
    uint8_t playing;
    int blocks;
    bool starts;
};

constexpr StartCase StartCases[] = {
    {"a new reception waits with 2 blocks", 0, 2, false},
    {"a new reception waits with 3 blocks", 0, 3, false},
    {"a new reception waits with 4 blocks", 0, 4, false},
    {"the fifth block starts a new reception", 0, 5, true},
    {"a playing reception waits with 2 blocks", 1, 2, false},
    {"the third block restarts a playing reception", 1, 3, true},
    {"a playing reception started at 3 keeps 4", 1, 4, true},
    {"a playing reception started at 3 keeps 5", 1, 5, true},
    {"a playing reception started at 3 keeps 8 in the device and the queue", 1, 8, true},
};

class PlayoutStartRule : public PlayoutTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlayoutStartRule, StartsWithTheRightBlock) {
    const StartCase& row = GetParam();
    ASSERT_EQ(OutOpen(), 1);
    Playing = row.playing;
    const Bytes blocks = GsmEncode(VoiceLikePcm(row.blocks));
    DecodeBlocks(blocks, 0, row.blocks);
    if (!row.starts) {
        EXPECT_EQ(OutMode, WMU_PlayOFF);
        EXPECT_EQ(OutAllocatedBuffers, 0u);
        EXPECT_EQ(OutQueuedSlots, uint32_t(row.blocks));
        EXPECT_EQ(Playing, row.playing);
        return;
    }
    EXPECT_EQ(OutMode, WMU_PlayON);
    // Every queued block goes to the device, as many as it has buffers.
    const int toDevice = std::min(row.blocks, OutHeaderCount);
    EXPECT_EQ(OutAllocatedBuffers, uint32_t(toDevice)) << "the queued blocks go to the device";
    EXPECT_EQ(OutQueuedSlots, uint32_t(row.blocks - toDevice));
    EXPECT_EQ(OutFreeSlots, uint32_t(OutSlotCount - row.blocks + toDevice));
    EXPECT_EQ(Playing, 1);
    // The blocks went to the device's buffers in order; the rest wait at the head of the queue.
    const Bytes pcm = GsmDecode(blocks);
    for (int k = 0; k < toDevice; ++k) {
        EXPECT_EQ(OutHeaderIdle[k], 0) << "buffer " << k;
        EXPECT_TRUE(std::equal(OutHeaders[k]->data, OutHeaders[k]->data + Pcm, pcm.begin() + k * Pcm)) << "buffer " << k;
    }
    if (row.blocks > toDevice) {
        EXPECT_EQ(Slot(0), Bytes(pcm.begin() + toDevice * Pcm, pcm.begin() + (toDevice + 1) * Pcm));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlayoutStartRule, ::testing::ValuesIn(StartCases), RowName());

// The playout thread's step, fed with the buffers the device really hands back.
TEST_F(PlayoutTest, ReturnedBufferIsRefilledFromTheHeadAndBlocksQueuedWhilePlayingGoStraightOn) {
    ASSERT_EQ(OutOpen(), 1);
    Playing = 1;
    constexpr int kFirst = OutHeaderCount + 2;
    const Bytes blocks = GsmEncode(VoiceLikePcm(kFirst + 1));
    const Bytes pcm = GsmDecode(blocks);
    DecodeBlocks(blocks, 0, kFirst);
    ASSERT_EQ(OutMode, WMU_PlayON);
    ASSERT_EQ(OutQueuedSlots, 2u);

    for (int k = 0; k < 2; ++k) {
        platform::WaveHeader* header = NextReturned();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header, OutHeaders[k]) << "the device returns them in order";
        OutBufferDone(header);
        EXPECT_EQ(OutAllocatedBuffers, uint32_t(OutHeaderCount)) << "refilled at once";
        EXPECT_TRUE(std::equal(header->data, header->data + Pcm, pcm.begin() + (OutHeaderCount + k) * Pcm));
        EXPECT_EQ(OutQueuedSlots, uint32_t(1 - k));
    }
    // The queue is empty: the next returned buffer stays idle, and the device still plays.
    platform::WaveHeader* header = NextReturned();
    ASSERT_NE(header, nullptr);
    OutBufferDone(header);
    EXPECT_EQ(OutMode, WMU_PlayON);
    EXPECT_EQ(OutAllocatedBuffers, uint32_t(OutHeaderCount - 1));
    EXPECT_EQ(OutHeaderIdle[header->user], 1);

    // A block queued now goes straight on to the idle buffer.
    DecodeBlocks(blocks, kFirst, 1);
    EXPECT_EQ(OutQueuedSlots, 0u);
    EXPECT_EQ(OutAllocatedBuffers, uint32_t(OutHeaderCount));
    EXPECT_TRUE(std::equal(header->data, header->data + Pcm, pcm.begin() + kFirst * Pcm));

    // Once the device has handed every buffer back with nothing queued, it has run dry: with
    // Playing set, three queued blocks are needed to start again.
    for (int k = 0; k < OutHeaderCount; ++k) {
        platform::WaveHeader* back = NextReturned();
        ASSERT_NE(back, nullptr);
        OutBufferDone(back);
    }
    EXPECT_EQ(OutMode, WMU_PlayOFF);
    EXPECT_EQ(OutAllocatedBuffers, 0u);
    DecodeBlocks(blocks, 0, 2);
    EXPECT_EQ(OutMode, WMU_PlayOFF);
    EXPECT_EQ(OutQueuedSlots, 2u);
}

TEST_F(PlayoutTest, FullQueueHasNoFreeSlotAndAStalledDeviceTimesTheWaitOut) {
    JitterBuffers = 1000;  // the device is never started
    ASSERT_EQ(OutOpen(), 1);
    {
        platform::CriticalSectionGuard guard(OutLock);
        for (int slot = 0; slot < OutSlotCount - 1; ++slot) MarkOutSlotQueued(FindFreeOutSlot());
        EXPECT_EQ(FindFreeOutSlot(), OutSlotCount - 1);
        MarkOutSlotQueued(FindFreeOutSlot());
        EXPECT_EQ(FindFreeOutSlot(), NoFreeOutSlot) << "200 on a full queue, never 199";
        TakeOutHead();
    }
    ASSERT_EQ(OutFreeSlots, 1u);
    // Nothing plays: the block waits 200 steps of 20 ms and is then skipped, but still recorded.
    const Bytes block = GsmEncode(VoiceLikePcm(1));
    EXPECT_EQ(Decode(block.data()), 1);
    EXPECT_EQ(OutQueuedSlots, uint32_t(OutSlotCount - 1));
    EXPECT_NE(folder.Read("server.log").find("OUT Time-out of FreeOutBuffer"), std::string::npos);
    Bytes record(66);
    RecBufferInst->Rewind();
    ASSERT_EQ(RecBufferInst->Read(record.data(), 66), 66);
    EXPECT_EQ(record[0], 1);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), record.begin() + 1));
}

TEST_F(PlayoutTest, WaitEndsAsSoonAsTwoSlotsAreFree) {
    ASSERT_EQ(OutOpen(), 1);
    {
        platform::CriticalSectionGuard guard(OutLock);
        for (int slot = 0; slot < OutSlotCount; ++slot) MarkOutSlotQueued(slot);
    }
    std::thread device([] {
        std::this_thread::sleep_for(100ms);
        platform::CriticalSectionGuard guard(OutLock);
        TakeOutHead();
        TakeOutHead();
    });
    EXPECT_EQ(WaitFreeOutBuffer(), 0);
    device.join();
    EXPECT_EQ(folder.Read("server.log").find("Time-out"), std::string::npos);
}

// Through the playout thread and the device into the file: a reception of 20 blocks plays whole,
// in order, exactly as libgsm decodes it (auto-level off).
TEST_F(PlayoutTest, ReceptionPlaysIntoTheDeviceExactlyAsDecoded) {
    OutInit();
    ASSERT_NE(hWaveOut.load(), nullptr);
    const Bytes blocks = GsmEncode(VoiceLikePcm(20, 3));
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(Decode(blocks.data() + b * Gsm), 1);
        if (b == 3) {
            EXPECT_EQ(OutMode, WMU_PlayOFF) << "prebuffering";
        }
        if (b == 4) {
            EXPECT_EQ(OutMode, WMU_PlayON);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((OutQueuedSlots > 0 || OutAllocatedBuffers > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(OutQueuedSlots, 0u);
    EXPECT_EQ(OutAllocatedBuffers, 0u);
    EXPECT_EQ(OutMode, WMU_PlayOFF) << "the last returned buffer found the queue empty";
    OutFinish();
    EXPECT_EQ(hWaveOut.load(), nullptr);
    EXPECT_FALSE(OutThreadHandle.joinable());
    const std::string played = folder.Read("playback.raw");
    EXPECT_EQ(Bytes(played.begin(), played.end()), GsmDecode(blocks));
}

TEST_F(PlayoutTest, DeviceThatCannotOpenIsReportedAndNothingIsQueued) {
    platform::SetPcmOpenerForTests(platform::FilePcmOpener({"", "", platform::kMmNoDriver, "no sound card"}));
    EXPECT_EQ(OutOpen(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{"Невозможно открыть устройство вывода"});
    EXPECT_EQ(WaitFreeOutBuffer(), 200) << "no queue: skipped at once";
    int16_t fill = 10000;
    EXPECT_TRUE(FillSilence(&fill)) << "skipped as on a full queue";
    EXPECT_FALSE(OutStart());
    EXPECT_EQ(OutQueuedSlots, 0u);
}

}  // namespace
