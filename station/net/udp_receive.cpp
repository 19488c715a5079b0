// The receive loop of both UDP threads, their start and end, and the linked steps they share.
#include "station/net/udp_receive.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/repeat_damper.h"
#include "platform/abrupt_end.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/net/commands.h"
#include "station/net/link_view.h"
#include "station/net/udp_link.h"
#include "station/audio/playout.h"
#include "station/audio/reception.h"
#include "station/audio/record_file.h"
#include "station/net/file_send.h"
#include "station/net/received_audio.h"
#include "station/net/store_forward.h"
#include "station/net/tcp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"
#include "station/options/options_file.h"

namespace {

// Turns that read a datagram are at least this far apart, so a flood is read at most 50 times a
// second; a thread sleeps in its wait on the socket until a datagram, a wake-up or due work comes,
// and waits out a turn only for a datagram that came within it.
constexpr int TurnMs = 20;
// How long JoinUdpThreads waits for one thread: a thread busy with a link-up may be inside a file
// send or a hand-over, each bounded by its own time limits.
constexpr uint32_t JoinLimitMs = 10000;
// Audio datagrams read in one turn at most: four times what a hand-over brings.
constexpr int AudioPerTurn = 8;

// The current thread of each side (index 1 and 2). Started and joined on the GUI thread; the open
// routines read them to wake a thread, from whichever thread opens a socket.
std::mutex recordsMutex;
std::shared_ptr<UdpThreadRecord> threadRecords[3];

std::shared_ptr<UdpThreadRecord> CurrentRecord(int side) {
    std::lock_guard lock(recordsMutex);
    return threadRecords[side];
}

void TellToStop(const std::shared_ptr<UdpThreadRecord>& record) {
    if (record == nullptr) return;
    record->Stop = true;
    record->Wake.Signal();
}

bool StartThread(int side, uint32_t (*procedure)(void*)) {
    // A thread of an earlier start that is still busy leaves at its next turn.
    TellToStop(CurrentRecord(side));
    auto record = std::make_shared<UdpThreadRecord>();
    // Known before the thread runs, so that an open right after the start wakes this thread.
    {
        std::lock_guard lock(recordsMutex);
        threadRecords[side] = record;
    }
    try {
        std::thread([record, procedure] {
            const platform::AbruptEndStack endStack;
            procedure(record.get());
            record->Finished = true;
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(recordsMutex);
        threadRecords[side] = nullptr;
        return false;
    }
    return true;
}

void WaitForThread(int side, const char* name) {
    const std::shared_ptr<UdpThreadRecord> record = CurrentRecord(side);
    if (record == nullptr) return;
    const double limit = platform::MonotonicNow() + JoinLimitMs / 86400000.0;
    while (!record->Finished && platform::MonotonicNow() < limit) platform::SleepMs(5);
    if (!record->Finished) {
        TellToStop(record);
        SrvLog(std::string("JoinUdpThreads: ") + name + " still busy, it ends at its next turn");
    }
    std::lock_guard lock(recordsMutex);
    if (threadRecords[side] == record) threadRecords[side] = nullptr;
}

// The datagrams of other senders that a linked thread dropped: one line for a sender, then a
// count while the same sender keeps on.
class StrangerLog {
public:
    void Dropped(const UdpSide& side, const platform::udp::Endpoint& from) {
        Write(damper_.Next(std::string(side.Name) + ": datagram from " + platform::udp::FormatIpv4(from.Address) +
                               ": " + std::to_string(from.Port) + " dropped, not the linked peer",
                           platform::MonotonicNow()));
    }
    ~StrangerLog() { Write(damper_.Flush()); }

private:
    static void Write(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) CliLog(line);
    }
    RepeatDamper damper_{5.0};
};

// One turn's reads, none of which waits. One datagram a turn, as a flood of anything else is
// read; but while linked, audio that follows audio is read on in the same turn, up to
// AudioPerTurn datagrams: a hand-over brings two a turn, and a thread that was held up catches up
// before the socket's buffer overflows. Taking audio costs a copy at most; it is decoded at the
// playout queue's pace. An empty datagram is taken and dropped, and ends the turn.
void ReadTurn(const UdpSide& side, int socket, std::vector<uint8_t>& buffer, platform::udp::Endpoint& from,
              UdpAudioIntake& audio, StrangerLog& strangers) {
    for (int read = 0; read < AudioPerTurn; ++read) {
        const int size = platform::udp::ReceiveFrom(socket, buffer.data(), int(buffer.size()), from);
        if (size <= 0) return;
        if (!*side.Link) {
            side.LinkUp(socket, buffer.data(), size, from);
            if (*side.Link) audio.LinkRaised();
            return;
        }
        // What another sender had queued before the link-up connected the socket is still read
        // from it: taken off the queue and dropped, and the next datagram read in the same turn.
        if (!FromLinkedPeer(side.Number, from)) {
            strangers.Dropped(side, from);
            continue;
        }
        side.Stamp();
        if (!IsStreamAudio(buffer[0])) {
            side.Linked(socket, buffer.data(), size);
            return;
        }
        audio.Take(buffer.data(), size);
        // The audio played may have waited; a close meanwhile leaves the rest to the closing socket.
        if (!*side.Open || *side.Socket != socket || !*side.Link) return;
    }
}

}  // namespace

int MsUntil(double when, double now) {
    const double ms = (when - now) * 86400000.0;
    return ms > 0 ? int(ms) + 1 : 0;
}

bool KeepsRunning(const std::atomic<uint8_t>& run, const UdpThreadRecord* self) {
    return run != 0 && (self == nullptr || !self->Stop);
}

uint32_t RunReceiveLoop(const UdpSide& side, UdpThreadRecord* self) {
    using platform::udp::WaitResult;
    // The receive buffer, the sender of the last datagram and the received audio belong to the
    // thread.
    std::vector<uint8_t> buffer(UdpDatagramReadSize);
    platform::udp::Endpoint from;
    UdpAudioIntake audio(side, self);
    StrangerLog strangers;
    double nextRead = 0;  // the turn of the last datagram ends here
    for (;;) {
        // Cleared before the flags are read, so a wake-up given after this point ends the wait.
        self->Wake.Clear();
        if (!KeepsRunning(*side.Run, self)) return 0;
        audio.WorkOff();
        const int socket = *side.Open ? int(*side.Socket) : 0;
        int dueMs = side.Due != nullptr ? side.Due(socket) : -1;
        // Audio that waits for room in the playout queue is looked at again after a turn.
        if (audio.Waiting()) dueMs = dueMs < 0 ? TurnMs : std::min(dueMs, TurnMs);
        const WaitResult woke = platform::udp::WaitReadable(socket, self->Wake, dueMs);
        if (woke == WaitResult::Failed) platform::SleepMs(TurnMs);
        if (woke != WaitResult::Readable) continue;
        // A close that began during the wait: the datagram is left to the closing socket.
        if (!*side.Open || *side.Socket != socket) continue;
        // A datagram waits within the turn of the last one: the rest of that turn is waited out
        // first, and only a stop ends it early. A datagram that comes later is read at once, so
        // datagrams 40 ms apart wake the thread once each.
        if (const int restMs = MsUntil(nextRead, platform::MonotonicNow()); restMs > 0) {
            platform::udp::WaitReadable(0, self->Wake, restMs);
            continue;
        }
        nextRead = platform::MonotonicNow() + TurnMs / 86400000.0;
        ReadTurn(side, socket, buffer, from, audio, strangers);
    }
}

void WakeUdpThread(int side) {
    if (const std::shared_ptr<UdpThreadRecord> record = CurrentRecord(side)) record->Wake.Signal();
}

bool StartUdpReadThread() { return StartThread(1, UdpReadThread); }

bool StartUdpReadThread2() { return StartThread(2, UdpReadThread2); }

void JoinUdpThreads() {
    // Their run flags are clear: both threads leave their waits at once.
    WakeUdpThread(1);
    WakeUdpThread(2);
    WaitForThread(1, "UdpReadThread");
    WaitForThread(2, "UdpReadThread2");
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
    if (LinkView* view = CurrentLinkView()) view->PeerAdvOffered(true);
    if (!WriteOptions()) CliLog(std::string(thread) + ": R_ADV_ON KQ1write error ");
}

void ReceiveAdvOff(const char* thread, const uint8_t*, int size) {
    if (size != 1) {
        CliLog(std::string(thread) + ": R_ADV_OFF Block read error ");
        return;
    }
    PeerAdvOn = 0;
    if (LinkView* view = CurrentLinkView()) view->PeerAdvOffered(false);
    if (!WriteOptions()) CliLog(std::string(thread) + ": R_ADV_OFF KQ1write error ");
}

void EndUdpReception() { EndReception(1); }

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
    {
        platform::CriticalSectionGuard guard(OwnAdvLock);
        // A file still being recorded is not whole yet; a later link-up sends it.
        if (OwnAdvBeingRecorded()) return;
        SendFile(OwnAdvName);
    }
    // The pause after the send, made with the file's lock left.
    DelayMs(30);
}
