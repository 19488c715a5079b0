// The received audio's backlog: the ring against a plain queue of the same records, and a receive
// thread fed a stored transmission faster than it plays, whose every block reaches the playout
// queue in order as the queue frees slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

#include "station/audio/playout_queue.h"
#include "station/net/audio_backlog.h"
#include "tests/common/gsm_reference.h"
#include "tests/station/net/udp_link_fixture.h"

namespace {

TEST(AudioBacklogRing, HoldsWhatFitsInOrderAcrossItsWrap) {
    // A small ring, many rounds of pushes and takes: every wrap position is met.
    AudioBacklog backlog(300);
    std::deque<Bytes> model;
    int modelBytes = 0;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 3 != 0) {
            const bool sound = rng() % 4 != 0;
            const uint8_t code = sound ? 1 : 2;
            Bytes block(sound ? 65 : 0);
            for (auto& b : block) b = uint8_t(rng());
            const bool fits = modelBytes + 2 + int(block.size()) <= 300;
            ASSERT_EQ(backlog.Push(code, block.data(), int(block.size())), fits) << "step " << step;
            if (!fits) continue;
            Bytes record(1 + block.size(), code);
            std::copy(block.begin(), block.end(), record.begin() + 1);
            model.push_back(record);
            modelBytes += 1 + int(record.size());
        } else {
            uint8_t record[66] = {};
            const int length = backlog.Take(record);
            if (model.empty()) {
                ASSERT_EQ(length, 0);
                continue;
            }
            ASSERT_EQ(Bytes(record, record + length), model.front()) << "step " << step;
            modelBytes -= 1 + length;
            model.pop_front();
        }
        ASSERT_EQ(backlog.Records(), int(model.size()));
        ASSERT_EQ(backlog.HeadCode(), model.empty() ? 0 : model.front()[0]);
    }
}

class UdpReceivedBacklog : public UdpLinkTest {};

// More blocks than the playout queue and the socket's buffer hold together, sent at twice the
// pace of a hand-over, to a queue whose device does not play: the queue fills, the rest waits, and
// each slot the test takes off the queue (as a device would) lets the next block in.
TEST_F(UdpReceivedBacklog, AStreamFasterThanThePlayoutIsQueuedWholeInOrder) {
    constexpr int Blocks = 450;
    OpenOutputSide();
    JitterBuffers = 100000;  // the device is never started: only the test takes blocks off
    StartThreads();
    TestPeer peer;
    LinkServer(peer);
    const Bytes gsm = gsm_reference::ReferenceEncode(gsm_reference::VoiceLikePcm(Blocks, 3));
    for (int b = 0; b < Blocks; ++b) {
        Bytes datagram{1};
        datagram.insert(datagram.end(), gsm.begin() + b * 65, gsm.begin() + (b + 1) * 65);
        peer.Send(datagram, ServerEnd());
        platform::SleepMs(5);
    }
    Bytes played;
    const double end = platform::MonotonicNow() + 30000 / 86400000.0;
    while (played.size() < size_t(Blocks) * OutSlotBytes && platform::MonotonicNow() < end) {
        platform::SleepMs(5);
        platform::CriticalSectionGuard guard(OutLock);
        while (OutQueuedSlots > 0) {
            played.insert(played.end(), cBuf, cBuf + OutSlotBytes);
            TakeOutHead();
        }
    }
    // The first block is decoded from a fresh state, the rest each from the one before.
    EXPECT_TRUE(played == gsm_reference::ReferenceDecode(gsm))
        << played.size() / OutSlotBytes << " of " << Blocks << " blocks queued, or not as their decode";
    EXPECT_EQ(Count(ClientLog(), "dropped"), 0u) << ClientLog();
    // Worked off at least once; on a loaded machine the receive thread may empty the backlog while
    // datagrams still wait on its socket, and the next of them finds the queue full again.
    EXPECT_GE(Count(ClientLog(), "received audio worked off"), 1u) << ClientLog();
}

}  // namespace
