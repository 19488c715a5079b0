// What the two UDP receive threads share: the receive loop, their thread records, and the linked
// steps that are the same on both sides. Used by udp_*.cpp only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/net/udp.h"
#include "station/audio/hand_over_pace.h"
#include "station/audio/playout_delay.h"
#include "station/net/audio_backlog.h"

// One receive thread's own record, kept alive by the thread itself and by its start routine.
struct UdpThreadRecord {
    std::atomic<bool> Finished{false};  // the thread has left its loop
    std::atomic<bool> Stop{false};      // ends the thread at its next turn, whatever its run flag
    platform::udp::WakeEvent Wake;      // ends the thread's wait: a stop, or its socket opened
};

// One side of the link as the receive loop sees it.
struct UdpSide {
    const char* Name;              // "UdpReadThread" or "UdpReadThread2", the prefix of its log lines
    std::atomic<uint8_t>* Run;     // UdpThreadRun / UdpThreadRun2
    std::atomic<uint8_t>* Open;    // UdpSocket1Open / UdpSocket2Open
    std::atomic<int>* Socket;      // UdpSocket1 / UdpSocket2
    std::atomic<uint8_t>* Link;    // UdpLink1 / UdpLink2
    int Number;                    // 1 or 2
    // A datagram read while the link flag is clear; one read while it is set, of any code but the
    // stream's audio (IsStreamAudio), which the loop hands to the thread's UdpAudioIntake.
    void (*LinkUp)(int socket, const uint8_t* data, int size, const platform::udp::Endpoint& from);
    void (*Linked)(int socket, const uint8_t* data, int size);
    // Notes the receive time of a datagram read while linked, before it is handled.
    void (*Stamp)();
    // Work due by time rather than by a datagram, run before each wait (nullptr: none): returns
    // the milliseconds until it is due again, or -1.
    int (*Due)(int socket);
};

// The receive loop of one UDP thread; returns the thread's exit code, 0.
uint32_t RunReceiveLoop(const UdpSide& side, UdpThreadRecord* self);
// Whole milliseconds from now to a later monotonic day count (rounded up), 0 once it has come.
int MsUntil(double when, double now);
// Ends the wait of side 1's or side 2's thread, so that it looks at its flags and socket again.
void WakeUdpThread(int side);
// The run flag is set and the thread has not been told to stop.
bool KeepsRunning(const std::atomic<uint8_t>& run, const UdpThreadRecord* self);

// Raises the link flag of side 1 or 2, but only while the socket that the link-up connected is
// still the open one: a close that came during the link-up leaves the flag clear. Notes the peer
// the socket was connected to; side 1 also the TCP handle of the peer whose hello it accepted.
bool RaiseLinkIfStillOpen(int side, int socket, int32_t peerHandle, const platform::udp::Endpoint& peer);
// The datagram came from the peer that the link of side 1 or 2 was raised for. A connected socket
// still holds what other senders had queued before its connect, so each read is compared.
bool FromLinkedPeer(int side, const platform::udp::Endpoint& from);

// The codes of the audio stream: R_SOUND, R_SOUND_LAST, R_SILENCE and R_FINISH.
bool IsStreamAudio(uint8_t code);

// The received audio of one receive thread, in arrival order. A datagram is played at once (decoded
// into the playout queue, a silence slot, the end of the reception) while nothing waits before it
// and the queue has room for it without a wait; otherwise it joins a backlog that WorkOff plays as
// the queue frees slots, so that the thread goes on reading its socket while a hand-over arrives
// faster than it plays. A backlog that is full drops the datagram; the drops are counted and
// logged, and so is the largest backlog of each run once it has been worked off.
class UdpAudioIntake {
public:
    UdpAudioIntake(const UdpSide& side, const UdpThreadRecord* self);
    ~UdpAudioIntake();
    UdpAudioIntake(const UdpAudioIntake&) = delete;
    UdpAudioIntake& operator=(const UdpAudioIntake&) = delete;

    // The link came up: a hand-over of stored audio may follow (hand_over_pace.h).
    void LinkRaised();
    // One audio datagram of the linked stream; a sound block of the wrong size is logged and dropped.
    void Take(const uint8_t* data, int size);
    // Plays what waits for as long as the queue has room and the thread keeps running.
    void WorkOff();
    bool Waiting() const { return !backlog_.Empty(); }

private:
    void Play(uint8_t code, const uint8_t* block, int size);
    // The head of the backlog is a record of a hand-over; counts it as taken.
    bool HeadIsStored();

    const UdpSide& side_;
    const UdpThreadRecord* self_;
    AudioBacklog backlog_;
    std::vector<uint8_t> record_;  // the head record being played
    HandOverPace handOver_;        // tells stored audio handed over from live audio
    // The records of a hand-over are one run in the backlog: liveAhead_ records wait before it.
    int liveAhead_ = 0;
    int storedWaiting_ = 0;
    int peak_ = 0;                 // the most records that waited in this run of the backlog
    int dropped_ = 0;              // datagrams dropped in this run
};

// The linked steps that both threads take alike; thread is the log prefix.
void ReceiveAdvOn(const char* thread, const uint8_t* data, int size);
void ReceiveAdvOff(const char* thread, const uint8_t* data, int size);
// The end of a reception on R_FINISH: noted for the reception owner, never waited for.
void EndUdpReception();

// The client's hello goes out again every second until the echo brings the link up; the repeats
// are sent by thread 2. Armed after the first hello went out, ended by the link-up, by the close of
// socket 2 or after the last repeat, which is logged.
void ArmHelloRepeat(const std::vector<uint8_t>& hello, const platform::udp::Endpoint& to);
void CancelHelloRepeat();

// At link-up: the hand-over trigger and SendTCPInRecBuffer, logged under thread's name.
void HandOverStoredAudio(const char* thread);
// Sends the own announcement file under OwnAdvLock.
void SendOwnAnnouncement();
