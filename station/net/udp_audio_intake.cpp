// The received audio of one UDP receive thread: played at once while the playout queue has room,
// kept in a backlog in arrival order while it has none.
#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "station/audio/formats.h"
#include "station/audio/playout_queue.h"
#include "station/audio/reception.h"
#include "station/net/command_codes.h"
#include "station/net/received_audio.h"
#include "station/net/udp_receive.h"
#include "station/log.h"
#include "station/settings.h"

namespace {

// Each byte of a stored transmission costs at most two here (a silence record gets its length
// byte), so a full store of any mix fits, and the live audio of a playout queue behind it.
constexpr int BacklogBytes = 2 * RecBufferSize + OutSlotCount * (2 + 65);

bool IsSound(uint8_t code) { return code == R_SOUND || code == R_SOUND_LAST; }

}  // namespace

bool IsStreamAudio(uint8_t code) { return IsSound(code) || code == R_SILENCE || code == R_FINISH; }

UdpAudioIntake::UdpAudioIntake(const UdpSide& side, const UdpThreadRecord* self)
    : side_(side), self_(self), backlog_(BacklogBytes), record_(1 + MaxEncodedBlock) {}

UdpAudioIntake::~UdpAudioIntake() {
    if (!backlog_.Empty())
        CliLog(std::string(side_.Name) + ": " + std::to_string(backlog_.Records()) +
               " received audio records not played: the receive thread stopped");
}

void UdpAudioIntake::Take(const uint8_t* data, int size) {
    const uint8_t code = data[0];
    if (IsSound(code) && size - 1 != OutBlockSize) {
        CliLog(std::string(side_.Name) +
               (code == R_SOUND_LAST ? ": R_SOUND_LAST Block read error " : ": R_SOUND Block read error "));
        return;
    }
    const int blockSize = IsSound(code) ? size - 1 : 0;
    // A hand-over at the link-up plays whole: the delay hold leaves the queue it fills alone. What
    // waited on the socket after a stall is live audio, and is held.
    const bool stored = code != R_FINISH && handOver_.Arrived(platform::MonotonicMicros());
    if (code == R_FINISH) handOver_.Finished();
    if (backlog_.Empty() && (code == R_FINISH || PlayoutHasRoom())) {
        if (stored) NoteStoredAudioArriving();
        Play(code, data + 1, blockSize);
        return;
    }
    const int ahead = backlog_.Records();
    if (backlog_.Push(code, data + 1, blockSize)) {
        if (stored) {
            if (storedWaiting_ == 0) liveAhead_ = ahead;
            ++storedWaiting_;
        }
        peak_ = std::max(peak_, backlog_.Records());
        return;
    }
    if (dropped_++ == 0)
        CliLog(std::string(side_.Name) + ": the received audio backlog is full, audio datagrams are dropped");
}

void UdpAudioIntake::WorkOff() {
    while (!backlog_.Empty() && KeepsRunning(*side_.Run, self_)) {
        // The head waits until the queue has room; an end of a reception needs none.
        if (!PlayoutHasRoom() && backlog_.HeadCode() != R_FINISH) return;
        const bool stored = HeadIsStored();
        const int length = backlog_.Take(record_.data());
        if (stored) NoteStoredAudioArriving();
        Play(record_[0], record_.data() + 1, length - 1);
    }
    if (!backlog_.Empty() || peak_ == 0) return;
    CliLog(std::string(side_.Name) + ": received audio worked off, up to " + std::to_string(peak_) +
           " records waited for the playout queue" +
           (dropped_ > 0 ? ", " + std::to_string(dropped_) + " audio datagrams dropped" : ""));
    peak_ = 0;
    dropped_ = 0;
}

void UdpAudioIntake::LinkRaised() { handOver_.LinkUp(platform::MonotonicMicros()); }

bool UdpAudioIntake::HeadIsStored() {
    if (liveAhead_ > 0) {
        --liveAhead_;
        return false;
    }
    if (storedWaiting_ == 0) return false;
    --storedWaiting_;
    return true;
}

void UdpAudioIntake::Play(uint8_t code, const uint8_t* block, int size) {
    switch (code) {
    case R_SOUND:
    case R_SOUND_LAST: DecodeReceivedBlock(block, size, code == R_SOUND_LAST ? 1 : 0); break;
    case R_SILENCE: ReceiveSilence(); break;
    case R_FINISH: EndUdpReception(); break;
    default: break;
    }
}
