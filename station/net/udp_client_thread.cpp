// UdpReadThread2: the client side of the link on UDP socket 2.
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/net/udp.h"
#include "station/net/commands.h"
#include "station/net/link_view.h"
#include "station/net/udp_link.h"
#include "station/net/received_audio.h"
#include "station/net/udp_receive.h"
#include "station/net/tcp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

namespace {

constexpr const char* ThreadName = "UdpReadThread2";

// Every send on socket 2 holds CliSendLock, as the capture thread's and the ping's do.
void SendLocked(int socket, const std::vector<uint8_t>& message) {
    platform::CriticalSectionGuard guard(CliSendLock);
    platform::udp::Send(socket, message.data(), int(message.size()));
}

// The hello goes out again every HelloRepeatMs until the echo comes, HelloRepeats times at most.
constexpr int HelloRepeats = 10;
constexpr int HelloRepeatMs = 1000;

// The hello still waiting for its echo; written by R_IP on the GUI thread, by the close of socket 2
// and by this thread, so it has its own lock (taken alone: nothing is sent or logged under it).
struct PendingHello {
    bool Armed = false;
    std::vector<uint8_t> Hello;
    platform::udp::Endpoint To;
    int Repeats = 0;  // repeats sent so far
    double Due = 0;   // monotonic day count of the next repeat
};
std::mutex helloMutex;
PendingHello pendingHello;

double AfterRepeatInterval(double now) { return now + HelloRepeatMs / 86400000.0; }

// Sends the hello again when it is due; the milliseconds until it is due next, -1 when none waits.
int RepeatHelloWhenDue(int socket) {
    std::vector<uint8_t> hello;
    platform::udp::Endpoint to;
    {
        std::lock_guard lock(helloMutex);
        if (!pendingHello.Armed || socket == 0) return -1;
        if (UdpLink2) {
            // An R_IP that came while the link was up: the link needs no echo.
            pendingHello.Armed = false;
            return -1;
        }
        const double now = platform::MonotonicNow();
        if (const int waitMs = MsUntil(pendingHello.Due, now); waitMs > 0) return waitMs;
        if (pendingHello.Repeats == HelloRepeats) {
            pendingHello.Armed = false;
        } else {
            ++pendingHello.Repeats;
            pendingHello.Due = AfterRepeatInterval(now);
            hello = pendingHello.Hello;
            to = pendingHello.To;
        }
    }
    if (hello.empty()) {
        CliLog(std::string(ThreadName) + ": no echo of the hello after " + std::to_string(HelloRepeats) +
               " repeats, the audio link stays down");
        return -1;
    }
    {
        platform::CriticalSectionGuard guard(CliSendLock);
        platform::udp::SendTo(socket, hello.data(), int(hello.size()), to);
    }
    return HelloRepeatMs;
}

// Only the server that R_IP named, at its UDP port, may answer the hello.
bool FromServer(const platform::udp::Endpoint& from) {
    return from.Address == ServerUdpAddress && from.Port == ServerPort2;
}

void LinkUp(int socket, const uint8_t* data, int size, const platform::udp::Endpoint& from) {
    const std::optional<NicpassFields> echo = ParseUdpHello(data, size_t(size));
    if (!echo || echo->Password != StationPassword || !FromServer(from)) return;
    if (platform::udp::Connect(socket, from) != 0) return;
    CliLog(std::string(ThreadName) + ": connected to " + platform::udp::FormatIpv4(from.Address) + ": " +
           std::to_string(from.Port) + " OK");
    DelayMs(100);

    if (!RaiseLinkIfStillOpen(2, socket, 0, from)) return;
    CancelHelloRepeat();
    NoUdpLink = 0;
    if (LinkView* view = CurrentLinkView()) view->UdpLinkPictureShown();
    LastUdpReceive = platform::MonotonicNow();

    if (!ServerMode) {
        if (OwnAdvOn == 1) {
            SetOutOn();
            SendOwnAnnouncement();
            SetOutOff();
        } else {
            SendLocked(socket, {R_ADV_OFF});
        }
        HandOverStoredAudio(ThreadName);
        if (LinkView* view = CurrentLinkView()) view->PeerControlsEnabled();
    }
    if (OwnAdvOn == 1) SendLocked(socket, BuildRAdvOn(OwnAdvInterval));
}

void StampLinked() {
    const double now = platform::MonotonicNow();
    LastUdpReceive = now;
    LastCliReceive = now;
}

// Any datagram but the stream's audio, which the receive loop takes.
void Linked(int, const uint8_t* data, int size) {
    switch (data[0]) {
    case R_ADV_ON: ReceiveAdvOn(ThreadName, data, size); break;
    case R_ADV_OFF: ReceiveAdvOff(ThreadName, data, size); break;
    default: break;  // R_PING, R_PING_OK, R_SILENCE_N, anything else
    }
}

const UdpSide ClientSide{ThreadName, &UdpThreadRun2, &UdpSocket2Open, &UdpSocket2, &UdpLink2, 2, LinkUp, Linked,
                         StampLinked, RepeatHelloWhenDue};

}  // namespace

void ArmHelloRepeat(const std::vector<uint8_t>& hello, const platform::udp::Endpoint& to) {
    {
        std::lock_guard lock(helloMutex);
        pendingHello = {true, hello, to, 0, AfterRepeatInterval(platform::MonotonicNow())};
    }
    // The thread learns when the first repeat is due.
    WakeUdpThread(2);
}

void CancelHelloRepeat() {
    std::lock_guard lock(helloMutex);
    pendingHello.Armed = false;
}

uint32_t UdpReadThread2(void* self) {
    return RunReceiveLoop(ClientSide, static_cast<UdpThreadRecord*>(self));
}
