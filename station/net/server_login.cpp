// The login of a server connection (code 75): the password looked up in slots 1 .. 299 of the
// password table, R_PASSWORD_OK and R_IP sent, UDP socket 1 opened, then the Doubler test; a
// refusal answers R_PASSWORD_BAD and drops the connection. The tables change under AbonLock
// (write); SrvSendLock is held for each answer's bytes only, never across a wait, and AbonLock is
// never held while SrvSendLock is awaited.
#include "station/net/server_login.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui.h"
#include "station/net/command_codes.h"
#include "station/net/frame_gather.h"
#include "station/net/message_limits.h"
#include "station/net/messages.h"
#include "station/net/tcp_link.h"
#include "station/net/tcp_transport.h"
#include "station/audio/announcements.h"
#include "station/audio/capture.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

using platform::net::TcpConnectionPtr;

namespace {

long LoginLength(const uint8_t*, size_t) { return NicpassMessageSize; }

// The logins whose bytes are still coming, by socket handle.
FrameGather logins(LoginLength);

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One answer under SrvSendLock, behind whatever waits in the connection's queue (a peer that logs
// in again may still be taking earlier messages): count when it was taken.
int SendOnce(const TcpConnectionPtr& socket, const uint8_t* bytes, int count) {
    platform::CriticalSectionGuard sending(SrvSendLock);
    return SrvSendBuf(socket->SocketHandle(), bytes, count);
}

// The first password slot 1 .. 299 whose password equals the peer's, -1 when none. Only a full
// 8-character password can match: a text cut short by a zero byte, or empty, matches nothing.
int MatchPassword(const std::string& password) {
    if (password.size() != StationPasswordLength) return -1;
    platform::ReadGuard guard(AbonLock);
    for (int i = 1; i < PasswordTableRows; ++i)
        if (stABONS[i].Password == password) return i;
    return -1;
}

// The answers to a matching login: true when both went out, the UDP socket opened and the peer
// is admitted.
bool SendLoginAnswers(const TcpConnectionPtr& socket, int match, const std::string& nick) {
    std::string slotNic;
    {
        platform::ReadGuard guard(AbonLock);
        slotNic = LogSafe(stABONS[match].Nic);
    }
    bool admitted = false;
    const uint8_t ok = R_PASSWORD_OK;
    if (SendOnce(socket, &ok, 1) != 1) {
        // The refusal that follows drops the connection.
        SrvLog("SrvRead: Error Sending OK to " + slotNic);
    } else {
        SrvLog("SrvRead: Sending OK to " + slotNic);
        const std::string address = Trim(socket->LocalAddress());
        LocalAddrText = address;
        LocalIP = address;
        const int r = UDPOpenSocket1();
        if (r != 0) {
            SrvLog("SrvRead: UDPOpenSocket1 Error = " + std::to_string(r));
            // 100: UDP socket 1 is open, another peer holds the link. The refusal's line that
            // follows speaks of the password, which was valid.
            if (r == 100)
                SrvLog("SrvRead: Valid password from " + LogSafe(nick) + " refused: another peer is linked");
        } else {
            UdpSocket1Owner = socket->SocketHandle();
            DelayMs(40);
            const std::vector<uint8_t> rip = BuildRIp(address);
            const int size = static_cast<int>(rip.size());
            if (size > 0 && SendOnce(socket, rip.data(), size) == size) {
                SrvLog("SrvRead: R_IP Sending  ");
                LastAdvTime = LastFinishTime = LastPttTime = platform::MonotonicNow();
                platform::WriteGuard guard(AbonLock);
                stABONS[match].Nic = nick;
                const int slot = FindPeerSlot(socket->SocketHandle(), maxAb);
                if (slot > 0) {
                    stABONx[slot].Name = nick;
                    stABONx[slot].LoginPassword = stABONS[match].Password;
                    stABONx[slot].Flags |= 2u;
                    admitted = true;
                }
            } else {
                SrvLog("SrvRead: R_IP Error Sending  ");
            }
        }
    }
    DelayMs(100);
    return admitted;
}

// Every other slot that carries the new peer's name resets the server; the scan reads the table
// afresh after each reset, whose disconnect events have changed it.
void DoublerTest(int ownHandle) {
    std::string name;
    {
        platform::ReadGuard guard(AbonLock);
        const int own = FindPeerSlot(ownHandle, maxAb);
        if (own < 0) return;
        name = stABONx[own].Name;
    }
    for (int j = 1;; ++j) {
        int handle = 0;
        {
            platform::ReadGuard guard(AbonLock);
            if (j > maxAb) return;
            const stABONx_t& row = stABONx[j];
            if (row.Handle == ownHandle || row.Name != name) continue;
            handle = row.Handle;
            SrvLog("SrvRead: Doubler: Try to Disconnect " + LogSafe(row.Name) + " :" + row.IP +
                   " H:" + std::to_string(row.Handle));
        }
        try {
            TCPServerReset();
        } catch (const std::exception&) {
            platform::WriteGuard guard(AbonLock);
            const int slot = FindPeerSlot(handle, maxAb);
            if (slot < 0) return;
            stABONx_t& row = stABONx[slot];
            if (row.Flags & 1u) {
                row.Flags &= static_cast<uint8_t>(~1u);
                SrvLog("SrvRead: TimeOFF1: ERROR Closing " + LogSafe(row.Name));
            } else {
                SrvLog("SrvRead: TimeOFF1: ERROR Closing, Removing " + LogSafe(row.Name));
                for (int k = slot; k <= maxAb; ++k) stABONx[k] = stABONx[k + 1];
                return;
            }
        }
    }
}

// A refused login: R_PASSWORD_BAD when the connection is still there, then the connection's trouble.
// loggedIn: the peer had logged in before this login began.
void RefuseLogin(int handle, const std::string& nick, bool loggedIn) {
    // The password itself is never logged.
    SrvLog("SrvRead: Illegal password received, closing " + LogSafe(nick));
    if (FindConnectionIndex(handle) >= 0) {
        const uint8_t bad = R_PASSWORD_BAD;
        if (SrvSendBuf(handle, &bad, 1) == 1) SrvLog("SrvRead: Sent R_PASSWORD_BAD");
    }
    try {
        DropAfterTrouble(handle, loggedIn);
    } catch (const std::exception&) {
        SrvLog("SrvRead: Disconnect failure");
    }
}

// The whole NICPASS is there: the password decides.
void FinishLogin(const TcpConnectionPtr& socket, const uint8_t* message) {
    const int handle = socket->SocketHandle();
    std::string nick;
    std::string password;
    if (const auto fields = ParseNicpass(message, NicpassMessageSize)) {
        nick = fields->Nick;
        password = fields->Password;
    }
    std::string where;
    {
        platform::ReadGuard guard(AbonLock);
        const int slot = FindPeerSlot(handle, maxAb);
        if (slot > 0)
            where = stABONx[slot].IP + " P:" + std::to_string(stABONx[slot].Port) +
                    " H:" + std::to_string(stABONx[slot].Handle);
    }
    SrvLog("NICPASS from " + LogSafe(nick) + " : " + where);
    const int match = MatchPassword(password);
    const bool admitted = match > 0 && SendLoginAnswers(socket, match, nick);
    SrvReadIdle = 1;
    if (admitted) {
        DoublerTest(handle);
        return;
    }
    RefuseLogin(handle, nick, PeerLoggedIn(handle));
}

// A login that will not complete: the connection closes (when still open) and the login is refused.
void CutShortLogin(int handle, const std::string& name, bool loggedIn) {
    EndShortServerRead(handle, name);
    RefuseLogin(handle, std::string(), loggedIn);
}

void CutShortLogin(int handle) { CutShortLogin(handle, PeerName(handle), PeerLoggedIn(handle)); }

// Returns whether the connection had a login in progress.
bool LoginStep(const TcpConnectionPtr& socket, const GatherStep& step) {
    if (step.State == GatherState::Whole) FinishLogin(socket, step.Bytes.data());
    if (step.State == GatherState::CutShort) CutShortLogin(socket->SocketHandle());
    return step.State != GatherState::None;
}

}  // namespace

void ServerLoginBegin(const TcpConnectionPtr& socket) { LoginStep(socket, logins.Begin(socket, NICPASS)); }

bool ServerLoginContinue(const TcpConnectionPtr& socket) { return LoginStep(socket, logins.Continue(socket)); }

void ServerLoginExpire() {
    for (const auto& [handle, bytes] : logins.TakeLate()) {
        // A connection gone without its disconnect event (the server was destroyed) has nothing to refuse.
        if (ServerConnection(handle) == nullptr) continue;
        CutShortLogin(handle);
    }
}

void ServerLoginClosed(int socketHandle) {
    if (logins.TakeClosed(socketHandle).State == GatherState::None) return;
    const std::string name = PeerName(socketHandle);
    const bool loggedIn = PeerLoggedIn(socketHandle);
    // The disconnect event is still running: the refusal and any reset come after it.
    platform::RunOnGui([socketHandle, name, loggedIn] { CutShortLogin(socketHandle, name, loggedIn); });
}
