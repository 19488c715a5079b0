// UdpReadThread: the server side of the link on UDP socket 1.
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

constexpr const char* ThreadName = "UdpReadThread";

// The TCP handle of the logged-in peer that a hello names: the peer's nick, the password this
// peer logged in with and, unless address is nullptr, its address; 0 when there is none. So no
// third host, and no peer with another slot's password, can take over the link.
int32_t PeerOfHello(const NicpassFields& hello, const std::string* address) {
    platform::ReadGuard read(AbonLock);
    for (int slot = 1; slot <= maxAb && slot < PeerTableRows; ++slot) {
        const stABONx_t& peer = stABONx[slot];
        if ((peer.Flags & 3) == 3 && peer.Handle != 0 && peer.Name == hello.Nick &&
            !peer.LoginPassword.empty() && peer.LoginPassword == hello.Password &&
            (address == nullptr || peer.IP == *address))
            return peer.Handle;
    }
    return 0;
}

// The linked peer's slot gets the time stamps, wherever the slot has moved to meanwhile; the
// others keep theirs, so a connection that never logs in still meets its login time-out.
void StampLinkedPeer(bool lastRead) {
    const int32_t handle = UdpPeerHandle;
    if (handle == 0) return;
    platform::WriteGuard write(AbonLock);
    const double now = platform::MonotonicNow();
    for (int slot = 1; slot <= maxAb && slot < PeerTableRows; ++slot) {
        if (stABONx[slot].Handle != handle) continue;
        if (lastRead) stABONx[slot].LastRead = now;
        stABONx[slot].LastActive = now;
        return;
    }
}

void SendByte(int socket, uint8_t code) { platform::udp::Send(socket, &code, 1); }

// The server's answer to the client's announcement flag: its own file over TCP (muted around it
// after R_ADV_ON), then its flag.
void AnswerPeerFlag(int socket, bool withMute) {
    if (withMute) SetOutOn();
    SendOwnAnnouncement();
    if (withMute) SetOutOff();
    const std::vector<uint8_t> flag = BuildRAdvOn(OwnAdvInterval);
    platform::udp::Send(socket, flag.data(), int(flag.size()));
}

void LinkUp(int socket, const uint8_t* data, int size, const platform::udp::Endpoint& from) {
    const std::optional<NicpassFields> hello = ParseUdpHello(data, size_t(size));
    if (!hello) return;
    const std::string address = platform::udp::FormatIpv4(from.Address);
    const int32_t peerHandle = PeerOfHello(*hello, &address);
    if (peerHandle == 0) return;
    if (platform::udp::Connect(socket, from) != 0) return;
    if (platform::udp::Send(socket, data, size) != size) return;
    SrvLog(std::string(ThreadName) + ": " + address + ": " + std::to_string(from.Port) + " connected OK");
    DelayMs(100);

    if (!RaiseLinkIfStillOpen(1, socket, peerHandle, from)) return;
    NoUdpLink = 0;
    if (LinkView* view = CurrentLinkView()) view->UdpLinkPictureShown();
    StampLinkedPeer(false);

    if (!ServerMode) return;
    if (OwnAdvOn != 1) SendByte(socket, R_ADV_OFF);
    HandOverStoredAudio(ThreadName);
    if (LinkView* view = CurrentLinkView()) view->PeerControlsEnabled();
}

// A hello of the linked peer again: its first echo was lost, so the client repeats it. The echo
// goes out again; the link is up already, so nothing else happens and nothing is logged.
void AnswerRepeatedHello(int socket, const uint8_t* data, int size) {
    const std::optional<NicpassFields> hello = ParseUdpHello(data, size_t(size));
    if (hello && UdpPeerHandle != 0 && PeerOfHello(*hello, nullptr) == UdpPeerHandle)
        platform::udp::Send(socket, data, size);
}

void StampLinked() { StampLinkedPeer(true); }

// Any datagram but the stream's audio, which the receive loop takes.
void Linked(int socket, const uint8_t* data, int size) {
    switch (data[0]) {
    case R_PING: SendByte(socket, R_PING_OK); break;
    case R_ADV_ON:
        ReceiveAdvOn(ThreadName, data, size);
        if (OwnAdvOn == 1 && ServerMode) AnswerPeerFlag(socket, true);
        break;
    case R_ADV_OFF:
        ReceiveAdvOff(ThreadName, data, size);
        if (OwnAdvOn == 1) AnswerPeerFlag(socket, false);
        break;
    case NICPASS: AnswerRepeatedHello(socket, data, size); break;
    default: break;  // R_SILENCE_N, R_PING_OK, anything else
    }
}

const UdpSide ServerSide{ThreadName, &UdpThreadRun, &UdpSocket1Open, &UdpSocket1, &UdpLink1, 1, LinkUp, Linked,
                         StampLinked, nullptr};

}  // namespace

uint32_t UdpReadThread(void* self) {
    return RunReceiveLoop(ServerSide, static_cast<UdpThreadRecord*>(self));
}
