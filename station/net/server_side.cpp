// The server's socket events: a slot in the peer table for each connection, the connection limit,
// the removal of a closed peer, the reset after a socket error, one message per read event (its
// bytes gathered across events), and the re-arming tick Timer4.
#include <string>

#include "common/repeat_damper.h"
#include "platform/application.h"
#include "platform/clock.h"
#include "platform/net/tcp_server.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/net/command_codes.h"
#include "station/net/link.h"
#include "station/net/link_view.h"
#include "station/net/server_frames.h"
#include "station/net/server_login.h"
#include "station/net/tcp_link.h"
#include "station/net/tcp_transport.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

using platform::net::SocketError;
using platform::net::SocketErrorKind;
using platform::net::TcpConnectionPtr;

namespace {

std::string Where(const TcpConnectionPtr& socket) {
    return socket->RemoteAddress() + " P: " + std::to_string(socket->RemotePort()) +
           " H: " + std::to_string(socket->SocketHandle());
}

// The slots held by connections from address that have not logged in.
int UnauthenticatedFrom(const std::string& address) {
    platform::ReadGuard guard(AbonLock);
    int n = 0;
    for (int i = 1; i <= maxAb; ++i)
        if (stABONx[i].Handle != 0 && stABONx[i].IP == address && (stABONx[i].Flags & 2u) == 0) ++n;
    return n;
}

// One line for a flood from one address, then a count: GUI thread only, as the connect event.
RepeatDamper crowdedAddressLog{5.0};

void RefuseCrowdedAddress(const TcpConnectionPtr& socket) {
    const std::string line =
        "SS1ClientConnect: Too many connections not logged in from " + socket->RemoteAddress() + ", disconnecting";
    for (const std::string& text : crowdedAddressLog.Next(line, platform::MonotonicNow())) SrvLog(text);
    try {
        socket->Close();
    } catch (const std::exception&) {
        SrvLog("SS1ClientConnect: Error disconn. overq. client:" + Where(socket));
    }
}

}  // namespace

bool OpenServerSocket() {
    TheLink->ServerSocket1->SetPort(Port1);
    try {
        TheLink->ServerSocket1->Open();
        return true;
    } catch (const SocketError& e) {
        SrvLog(e.what());
        // Not waited for: a client that also stays server goes on connecting meanwhile.
        platform::Application::ShowExceptionNoWait(e.what());
        return false;
    }
}

void CloseServerSocket() { TheLink->ServerSocket1->Close(); }

void DropAfterTrouble(int socketHandle, bool loggedIn) {
    if (loggedIn) {
        TCPServerReset();
        return;
    }
    if (const TcpConnectionPtr connection = ServerConnection(socketHandle)) connection->Close();
}

void SrvCleanAbon(int socketHandle) {
    for (int i = 1; i <= maxAb; ++i) {
        if (stABONx[i].Handle != socketHandle) continue;
        for (int k = i; k <= maxAb; ++k) stABONx[k] = stABONx[k + 1];
        --maxAb;
        return;
    }
    SrvLog("SrvCleanAbon: Handler not found!");
}

// A peer connected: it gets a slot in the peer table, or is dropped beyond the connection limit.
void StationLink::ServerSocket1ClientConnect(const TcpConnectionPtr& socket) {
    SrvTimerAllowed = 0;
    StopSrvTimer();
    const int port = socket->RemotePort();
    const int handle = socket->SocketHandle();
    const std::string address = socket->RemoteAddress();
    const int n = ServerSocket1->ActiveConnections();
    ++ConnectedCount;
    SrvLog("SS1ClientConnect: " + address + " P: " + std::to_string(port) + " H: " + std::to_string(handle));
    {
        platform::WriteGuard guard(AbonLock);
        for (int i = 1; i <= PeerSlots; ++i) {
            stABONx_t& row = stABONx[i];
            if (row.Handle != 0) continue;
            row.Handle = handle;
            row.Port = port;
            row.Flags = static_cast<uint8_t>((row.Flags | 1u) & ~2u);
            row.IP = address;
            row.ReadSeen = 1;
            row.Name = "Unknown";
            row.LastRead = row.LastActive = platform::MonotonicNow();
            row.ConnIndex = FindConnectionIndex(handle);
            if (i > maxAb) maxAb = i;
            break;
        }
    }
    SrvLog("ActConn=" + std::to_string(n) + " Connected=" + std::to_string(ConnectedCount) +
           " maxAb=" + std::to_string(maxAb));
    if (ConnectedCount > MaxHeldConnections) {
        SrvLog("SS1ClientConnect: Too many clients, disconnecting: " + Where(socket));
        try {
            socket->Close();
        } catch (const std::exception&) {
            SrvLog("SS1ClientConnect: Error disconn. overq. client:" + Where(socket));
        }
    } else if (UnauthenticatedFrom(address) > MaxUnauthenticatedPerAddress) {
        RefuseCrowdedAddress(socket);
    }
    SrvTimerAllowed = 1;
    RestartSrvTimer();
}

// A peer's connection closed: its slot goes, and with the linked peer the UDP link and the radio.
void StationLink::ServerSocket1ClientDisconnect(const TcpConnectionPtr& socket) {
    if (ServerMode && InRecBuffer != nullptr && InRecBuffer->WriteCount() > 5) InRecBuffer->Live = 0;
    if (LinkView* view = CurrentLinkView(); ServerMode && view != nullptr) view->PeerControlsDisabled();
    const int handle = socket->SocketHandle();
    // UDP socket 1 is the link of the peer whose login opened it: a stray connection that closes
    // (a probe, a refused login) leaves the live audio alone.
    if (handle == UdpSocket1Owner || handle == UdpPeerHandle) {
        UDPCloseSocket1();
        UdpSocket1Owner = 0;
        // The link is gone: a radio the peer keyed is released (the link being down, no answer goes).
        ReleasePttOfLostLink();
    }
    ServerLoginClosed(handle);
    ServerFrameClosed(handle);
    --ConnectedCount;
    const std::string address = socket->RemoteAddress();
    const int slot = FindPeerSlot(handle, maxAb);
    {
        platform::WriteGuard guard(AbonLock);
        std::string name = "Unknown";
        if (slot > 0) {
            stABONx[slot].Flags &= static_cast<uint8_t>(~2u);
            name = stABONx[slot].Name;
        }
        SrvLog("CLI_Disconn: " + LogSafe(name) + " : " + address + " H: " + std::to_string(handle));
        SrvCleanAbon(handle);
    }
    if (LinkView* view = CurrentLinkView()) view->LinkDownPictureShown();
    LocalAddrText = "Local";
}

// A socket error on a peer's connection: the connection, or for a logged-in peer the server, is reset.
void StationLink::ServerSocket1ClientError(const TcpConnectionPtr& socket, SocketErrorKind, int& errorCode) {
    const int handle = socket->SocketHandle();
    std::string name = "Unknown";
    const int slot = FindPeerSlot(handle, maxAb);
    bool loggedIn = false;
    {
        platform::WriteGuard guard(AbonLock);
        if (slot > 0) {
            loggedIn = (stABONx[slot].Flags & 2u) != 0;
            stABONx[slot].Flags &= static_cast<uint8_t>(~2u);
            name = LogSafe(stABONx[slot].Name);
        }
    }
    const std::string peer = name + " : " + Where(socket);
    const int code = platform::net::WindowsSocketsCode(errorCode);
    SrvLog("SRV_CliError: Try closing: " + peer + " ERR=" + std::to_string(code));
    try {
        DropAfterTrouble(handle, loggedIn);
    } catch (const std::exception&) {
        SrvLog("SRV_CliError: Failure closing: " + peer);
    }
    errorCode = 0;
}

// Bytes from a peer: its login, or one command of a logged-in peer.
void StationLink::ServerSocket1ClientRead(const TcpConnectionPtr& socket) {
    SrvTimerAllowed = 0;
    StopSrvTimer();
    {
        platform::CriticalSectionGuard reading(SrvReadLock);
        const int handle = socket->SocketHandle();
        const int slot = FindPeerSlot(handle, maxAb + 1);
        if (slot < 0) {
            SrvLog("ServerSocket1ClientRead from unknown client, closing " + Where(socket));
            try {
                socket->Close();
            } catch (const std::exception&) {
                SrvLog("ServerSocket1ClientRead, Failure closing unknown: " + Where(socket));
            }
        } else {
            bool loggedIn = false;
            {
                platform::WriteGuard guard(AbonLock);
                stABONx[slot].ReadSeen = 1;
                stABONx[slot].LastRead = platform::MonotonicNow();
                loggedIn = (stABONx[slot].Flags & 2u) != 0;
            }
            SrvReadIdle = 0;
            const bool messageGoesOn = ServerLoginContinue(socket) || ServerFrameContinue(socket);
            SrvReadIdle = 1;
            uint8_t code = 0;
            int taken = 0;
            if (!messageGoesOn) {
                try {
                    taken = socket->ReceiveBuf(&code, 1);
                } catch (const SocketError&) {
                    taken = 0;  // the error event follows
                }
            }
            if (taken == 1) {
                SrvReadIdle = 0;
                if (code == NICPASS) {
                    ServerLoginBegin(socket);
                } else if (loggedIn) {
                    ServerFrameBegin(socket, code);
                } else {
                    // Genuine clients send nothing before their login answer; anything else is
                    // not read as a command.
                    SrvLog("ServerSocket1ClientRead: command before login from " + socket->RemoteAddress() +
                           " code " + std::to_string(code));
                    socket->Close();
                }
                SrvReadIdle = 1;
            }
        }
    }
    SrvTimerAllowed = 1;
    RestartSrvTimer();
}

// The server's read re-arming tick (0.5 s): a peer whose sends have waited IoTimeLimit unread is
// dropped as after a failed send, late logins expire, bytes left unread raise a read event again,
// and the peers' progress in reading our sends is noted.
void StationLink::Timer4Timer() {
    // A stall is timed from the peer's own last progress alone: the read events of others, which
    // may come more often than this tick, never put its drop off.
    DropStalledServerSend();
    if (!SrvReadIdle) return;
    ServerLoginExpire();
    ServerFrameExpire();
    const int n = ServerSocket1->ActiveConnections();
    for (int i = 0; i < n; ++i) {
        TcpConnectionPtr connection;
        try {
            connection = ServerSocket1->Connections(i);
        } catch (const std::out_of_range&) {
            break;
        }
        // Notes what the peer has taken of our sends since, so that a stall is timed from its
        // last byte to within this tick rather than the server tick's 5 s.
        connection->Queued();
        const int waiting = connection->ReceiveLength();
        if (waiting > 0) {
            uint8_t none = 0;
            try {
                connection->ReceiveBuf(&none, 0);
            } catch (const SocketError&) {
            }
        }
        if (waiting > 50000) SrvLog("Timer4: RecLen > 50000");
    }
}
