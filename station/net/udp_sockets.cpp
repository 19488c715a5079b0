// UDP sockets 1 and 2: opening, closing, the plain sends of the linked sockets and the client's hello.
#include <mutex>

#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/net/udp.h"
#include "station/net/commands.h"
#include "station/net/udp_link.h"
#include "station/net/udp_receive.h"
#include "station/audio/announcements.h"
#include "station/audio/capture.h"
#include "station/net/tcp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

std::atomic<int> UdpSocket1{0};
std::atomic<int> UdpSocket2{0};
std::atomic<uint8_t> UdpSocket1Open{0};
std::atomic<uint8_t> UdpSocket2Open{0};
std::atomic<uint8_t> UdpLink1{0};
std::atomic<uint8_t> UdpLink2{0};
std::atomic<uint8_t> NoUdpLink{1};
std::atomic<uint32_t> UdpLinkUps{0};
std::atomic<int32_t> UdpPeerHandle{0};
std::atomic<uint32_t> ServerUdpAddress{0};

namespace {

// Per side: the open, link and close steps change the flags and the handle together, so that a
// link-up finishing on its thread never raises the link flag of a socket closed meanwhile.
std::mutex sideState[3];
// Per side: the endpoint the link-up connected the socket to, packed as address << 16 | port; 0
// while no link is up. Written under sideState, read by the side's thread for each datagram.
std::atomic<uint64_t> linkedPeer[3];

uint64_t Packed(const platform::udp::Endpoint& at) { return uint64_t(at.Address) << 16 | at.Port; }

uint32_t AddressOrNone(const std::string& text) {
    uint32_t address = 0;
    return platform::udp::ParseIpv4(text, address) ? address : 0xFFFFFFFFu;
}

int OpenSocketOnce(int side, uint32_t address, uint16_t port, std::atomic<int>& socket,
                   std::atomic<uint8_t>& open) {
    std::lock_guard state(sideState[side]);
    if (open) return side == 1 ? 100 : 101;
    int handle = 0;
    int rc = platform::udp::Create(handle);
    if (rc != 0) return rc;
    rc = platform::udp::Bind(handle, {address, port});
    if (rc != 0) {
        // A socket that cannot be bound is of no use; closing it at once keeps nothing open
        // behind a clear open flag.
        platform::udp::Close(handle);
        return rc;
    }
    socket = handle;
    open = 1;
    return 0;
}

int OpenSocket(int side, uint32_t address, uint16_t port, std::atomic<int>& socket,
               std::atomic<uint8_t>& open) {
    const int rc = OpenSocketOnce(side, address, port, socket, open);
    // The side's thread waits for a wake-up while its socket is closed; now it waits on the socket.
    if (rc == 0) WakeUdpThread(side);
    return rc;
}

void CloseSocket(int side, std::atomic<int>& socket, std::atomic<uint8_t>& open,
                 std::atomic<uint8_t>& link, platform::CriticalSection* senderLock) {
    int handle;
    {
        std::lock_guard state(sideState[side]);
        handle = socket;
        if (handle == 0) return;
        link = 0;
        open = 0;
        linkedPeer[side] = 0;
        if (side == 1) UdpPeerHandle = 0;
    }
    // The receive thread finishes its turn and stops touching the socket.
    platform::SleepMs(30);
    {
        // Senders on socket 2 hold CliSendLock; socket 1's live senders take no station lock, and
        // the layer runs each call whole against the close, so no late send reaches another socket.
        if (senderLock != nullptr) senderLock->Enter();
        platform::udp::Close(handle);
        if (senderLock != nullptr) senderLock->Leave();
    }
    std::lock_guard state(sideState[side]);
    if (socket == handle) socket = 0;
}

}  // namespace

int WinsockStartup(uint8_t, uint8_t) { return 0; }

void WinsockCleanup() {}

int UDPOpenSocket1() {
    return OpenSocket(1, AddressOrNone(LocalIP), Port2, UdpSocket1, UdpSocket1Open);
}

int UDPOpenSocket2() {
    return OpenSocket(2, platform::udp::AnyAddress, ClientPort2, UdpSocket2, UdpSocket2Open);
}

void UDPCloseSocket1() {
    try {
        CloseSocket(1, UdpSocket1, UdpSocket1Open, UdpLink1, nullptr);
    } catch (...) {
        SrvLog("UDPCloseSocket1 ERROR");
    }
}

void UDPCloseSocket2() {
    CancelHelloRepeat();
    try {
        CloseSocket(2, UdpSocket2, UdpSocket2Open, UdpLink2, &CliSendLock);
    } catch (...) {
        SrvLog("UDPCloseSocket2 ERROR");
    }
}

void ResetUdpLinkState() {
    if (UdpSocket1 != 0) UDPCloseSocket1();
    if (UdpSocket2 != 0) UDPCloseSocket2();
    UdpSocket1Open = 0;
    UdpSocket2Open = 0;
    UdpLink1 = 0;
    UdpLink2 = 0;
    NoUdpLink = 1;
    UdpPeerHandle = 0;
    linkedPeer[1] = linkedPeer[2] = 0;
    ServerUdpAddress = 0;
    ServerUdpIP = "127.0.0.1";
}

bool RaiseLinkIfStillOpen(int side, int socket, int32_t peerHandle, const platform::udp::Endpoint& peer) {
    std::lock_guard state(sideState[side]);
    std::atomic<uint8_t>& open = side == 1 ? UdpSocket1Open : UdpSocket2Open;
    std::atomic<int>& current = side == 1 ? UdpSocket1 : UdpSocket2;
    if (!open || current != socket) return false;
    if (side == 1) UdpPeerHandle = peerHandle;
    linkedPeer[side] = Packed(peer);
    (side == 1 ? UdpLink1 : UdpLink2) = 1;
    // Counted before the caller clears NoUdpLink, so a recording that saved NoUdpLink learns of it.
    ++UdpLinkUps;
    return true;
}

bool FromLinkedPeer(int side, const platform::udp::Endpoint& from) {
    const uint64_t peer = linkedPeer[side];
    return peer != 0 && peer == Packed(from);
}

int UdpSend1(const uint8_t* data, int size) {
    const int handle = UdpSocket1;
    return handle == 0 ? -1 : platform::udp::Send(handle, data, size);
}

int UdpSend2(const uint8_t* data, int size) {
    const int handle = UdpSocket2;
    return handle == 0 ? -1 : platform::udp::Send(handle, data, size);
}

int UDPSendPing2() {
    const uint8_t ping = R_PING;
    return UdpSend2(&ping, 1);
}

bool ClientStartUdpLink(const std::string& serverIp) {
    const int opened = UDPOpenSocket2();
    if (opened != 0) CliLog("UDPOpenSocket2 Error = " + std::to_string(opened));

    ServerUdpIP = serverIp;
    uint32_t address = 0;
    const bool valid = platform::udp::ParseIpv4(serverIp, address);
    ServerUdpAddress = valid ? address : 0xFFFFFFFFu;

    const std::vector<uint8_t> hello = BuildUdpHello(StationNIC, StationPassword);
    int sent = -1;
    const int handle = UdpSocket2;
    // No hello to an address that is none: the text came from the peer.
    if (valid && !hello.empty()) {
        platform::CriticalSectionGuard guard(CliSendLock);
        sent = platform::udp::SendTo(handle, hello.data(), int(hello.size()), {address, ServerPort2});
    }
    if (sent < 1) {
        CliLog("CliRD1: Sending NICPASS ERROR! = " + std::to_string(platform::udp::LastError()));
        return false;
    }
    LastAdvTime = LastFinishTime = LastPttTime = platform::MonotonicNow();
    // A lost hello or echo would keep the link down until the next login: it goes out again.
    ArmHelloRepeat(hello, {address, ServerPort2});
    return true;
}
