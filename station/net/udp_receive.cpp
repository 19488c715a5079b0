// The receive loop of both UDP threads, their start and end, and the linked steps they share.
#include "station/net/udp_receive.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/net/commands.h"
#include "station/net/udp_link.h"
#include "station/audio/playout.h"
#include "station/audio/reception.h"
#include "station/net/file_send.h"
#include "station/net/store_forward.h"
#include "station/net/tcp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/link_controls.h"
#include "station/log.h"
#include "station/options/options_file.h"

namespace {

constexpr uint32_t PollMs = 20;
// How long JoinUdpThreads waits for one thread: a thread busy with a link-up may be inside a file
// send or a hand-over, each bounded by its own time limits.
constexpr uint32_t JoinLimitMs = 10000;

// Written on the GUI thread only (BeginWork, FinishWork).
std::shared_ptr<UdpThreadRecord> threadRecord1;
std::shared_ptr<UdpThreadRecord> threadRecord2;

bool StartThread(std::shared_ptr<UdpThreadRecord>& slot, uint32_t (*procedure)(void*)) {
    // A thread of an earlier start that is still busy leaves at its next turn.
    if (slot != nullptr) slot->Stop = true;
    auto record = std::make_shared<UdpThreadRecord>();
    try {
        std::thread([record, procedure] {
            procedure(record.get());
            record->Finished = true;
        }).detach();
    } catch (const std::system_error&) {
        slot = nullptr;
        return false;
    }
    slot = std::move(record);
    return true;
}

void WaitForThread(std::shared_ptr<UdpThreadRecord>& slot, const char* name) {
    if (slot == nullptr) return;
    const double limit = platform::MonotonicNow() + JoinLimitMs / 86400000.0;
    while (!slot->Finished && platform::MonotonicNow() < limit) platform::SleepMs(5);
    if (!slot->Finished) {
        slot->Stop = true;
        SrvLog(std::string("JoinUdpThreads: ") + name + " still busy, it ends at its next turn");
    }
    slot = nullptr;
}

// Waits ms milliseconds in short steps; false as soon as the thread should stop.
bool WaitWhileRunning(uint32_t ms, const std::atomic<uint8_t>& run, const UdpThreadRecord* self) {
    for (uint32_t waited = 0; waited < ms; waited += 10) {
        if (!KeepsRunning(run, self)) return false;
        DelayMs(10);
    }
    return KeepsRunning(run, self);
}

}  // namespace

bool KeepsRunning(const std::atomic<uint8_t>& run, const UdpThreadRecord* self) {
    return run != 0 && (self == nullptr || !self->Stop);
}

uint32_t RunReceiveLoop(const UdpSide& side, UdpThreadRecord* self) {
    // The receive buffer and the sender of the last datagram belong to the thread.
    std::vector<uint8_t> buffer(UdpDatagramReadSize);
    platform::udp::Endpoint from;
    while (KeepsRunning(*side.Run, self)) {
        const int socket = *side.Socket;
        if (*side.Open && socket != 0 && platform::udp::BytesWaiting(socket) >= 0) {
            // The count of bytes waiting is 0 for an empty datagram too, so the read is tried
            // whenever the call works; it never waits, and an empty datagram is taken and dropped.
            const int size = platform::udp::ReceiveFrom(socket, buffer.data(), int(buffer.size()), from);
            if (size > 0) {
                if (!*side.Link) side.LinkUp(socket, buffer.data(), size, from);
                else side.Linked(socket, buffer.data(), size, self);
            }
        }
        platform::SleepMs(PollMs);
    }
    return 0;
}

bool StartUdpReadThread() { return StartThread(threadRecord1, UdpReadThread); }

bool StartUdpReadThread2() { return StartThread(threadRecord2, UdpReadThread2); }

void JoinUdpThreads() {
    WaitForThread(threadRecord1, "UdpReadThread");
    WaitForThread(threadRecord2, "UdpReadThread2");
}

void ReceiveAudioBlock(const char* thread, const uint8_t* data, int size, int last) {
    if (size != OutBlockSize + 1) {
        CliLog(std::string(thread) + (last ? ": R_SOUND_LAST Block read error " : ": R_SOUND Block read error "));
        return;
    }
    platform::CriticalSectionGuard decode(DecodeLock);
    if (OutSrcBuffer == nullptr) return;  // the playout side is not open
    std::copy(data + 1, data + size, OutSrcBuffer);
    OutDecompressBuffer(last);
}

void ReceiveSilence() {
    platform::CriticalSectionGuard decode(DecodeLock);
    FillSilence(&SilenceFill);
}

void ReceiveAdvOn(const char* thread, const uint8_t* data, int size) {
    const std::optional<uint8_t> interval = ParseRAdvOn(data, size_t(size));
    if (!interval) {
        CliLog(std::string(thread) + ": R_ADV_ON Block read error ");
        return;
    }
    // The options file keeps the interval within 1 to 60 minutes; a peer's value is held to it too.
    PeerAdvInterval = std::clamp<uint8_t>(*interval, 1, 60);
    PeerAdvOn = 1;
    ShowPeerAdvLabel(true);
    if (!WriteOptions()) CliLog(std::string(thread) + ": R_ADV_ON KQ1write error ");
}

void ReceiveAdvOff(const char* thread, const uint8_t*, int size) {
    if (size != 1) {
        CliLog(std::string(thread) + ": R_ADV_OFF Block read error ");
        return;
    }
    PeerAdvOn = 0;
    ShowPeerAdvLabel(false);
    if (!WriteOptions()) CliLog(std::string(thread) + ": R_ADV_OFF KQ1write error ");
}

void EndReception(const std::atomic<uint8_t>& run, const UdpThreadRecord* self) {
    if (Playing == 0) Playing = 1;
    if (WaitFreeOutBuffer() != 200) ReceiveSilence();
    // The drain is bounded: the queue's length in 40 ms blocks plus 2 s, so a device that stopped
    // taking blocks cannot hold the thread; a stop of the thread ends it at once.
    const uint32_t limitMs = OutQueuedSlots * 40u + 2000u;
    for (uint32_t waited = 0; OutQueuedSlots > 0 && waited < limitMs; waited += 40) {
        if (!WaitWhileRunning(40, run, self)) break;
        if (OutQueuedSlots > 1) OutStart();
    }
    Playing = 0;
    LevelSum = 0;
    LevelCount = 0;
    LevelMean = 0;
    if (RecBufferInst != nullptr) {
        const uint8_t finish = R_FINISH;
        RecBufferInst->Write(&finish, 1);
        RecBufferInst->Writing = 0;
        RecBufferInst->Rewind();
    }
}

void HandOverStoredAudio(const char* thread) {
    if (InRecBufferSending && InRecBuffer != nullptr) {
        InRecBuffer->Live = 1;
        InRecBuffer->ResetWriter();
        InRecBuffer->ResetReader();
        InRecBufferSending = 0;
    }
    const int handed = SendTCPInRecBuffer();
    if (handed == 0) SrvLog(std::string(thread) + ": SendUDPInRecBuffer =" + std::to_string(handed));
}

void SendOwnAnnouncement() {
    platform::CriticalSectionGuard guard(OwnAdvLock);
    SendFile(OwnAdvName);
}
