// The client side of the link: Connect, DisConnect, Reset connections and STOP; the events of
// ClientSocket1 (connect, login on the first write, the first answer, one command per read event,
// disconnect, error); the ping and time-out tick Timer2, the reconnect timer Timer3 with its
// back-off, and the read re-arming tick Timer5.
#include <QTimer>

#include <string>

#include "common/lang_loader.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "station/audio/buffers.h"
#include "station/audio/rec_buffer2.h"
#include "station/options/identity.h"
#include "station/net/command_codes.h"
#include "station/net/command_dispatch.h"
#include "station/net/link.h"
#include "station/net/link_view.h"
#include "station/net/message_limits.h"
#include "station/net/messages.h"
#include "station/net/tcp_link.h"
#include "station/net/tcp_transport.h"
#include "station/net/tick_guard.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

using platform::net::SocketError;
using platform::net::SocketErrorKind;
using platform::net::TcpConnectionPtr;

namespace {

std::string Text(int n) { return LangLoader->GetWrd(n, LangLoader->Choosed); }

void ShowInfo(const std::string& title, const std::string& text, bool animate, bool showStop) {
    if (LinkView* view = CurrentLinkView()) view->InfoShown(title, text, animate, showStop);
}

void HideInfo() {
    if (LinkView* view = CurrentLinkView()) view->InfoHidden();
}

void ZeroLengthRead(const TcpConnectionPtr& connection) {
    uint8_t none = 0;
    try {
        connection->ReceiveBuf(&none, 0);
    } catch (const SocketError&) {
    }
}

// The read event of a login in flight: the server's one-byte answer to the login.
void FirstAnswer(StationLink& link, const TcpConnectionPtr& socket) {
    platform::WriteGuard guard(CliLock);
    uint8_t answer = 0;
    int taken = 0;
    try {
        taken = socket->ReceiveBuf(&answer, 1);
    } catch (const SocketError&) {
        taken = 0;
    }
    CliLog("CliRD1:Server answer: " + std::to_string(answer) + " .");
    if (taken == 1 && answer == R_PASSWORD_OK) {
        CliLog("CliRD1: Connected to server OK");
        if (LinkView* view = CurrentLinkView()) view->LoginShown(true);
        link.Timer2->stop();
        HideInfo();
        CliLoggedIn = 1;
    } else {
        // The connection stays open: the server drops a refused client itself.
        CliLog("CliRD1: Connect to server  FAULT!");
    }
}

}  // namespace

void StartClientConnection() {
    TheLink->ClientSocket1->SetHost(ReconnectHost);
    TheLink->ClientSocket1->SetPort(ServerPort1);
    TheLink->ClientSocket1->Open();
    TheLink->Timer3->start();
}

void CloseClientSocket() {
    if (TheLink->ClientSocket1->Active()) TheLink->ClientSocket1->Close();
}

// What the Connect menu item asks for: the listener of a station that stays server, and the
// client's connection attempt with the panel's wait.
void StationLink::Connect() {
    if ((ServerMode || StayServerOn) && !ServerSocket1->Active()) {
        ShowInfo(Text(30), Text(6), false, false);
        SrvLog("Opening SERVER");
        OpenServerSocket();
        DelayMs(100);
        HideInfo();
    }
    if (ServerMode) return;
    // A login that cannot succeed would make the server drop every peer: no attempt without a password.
    if (!StationPasswordValid()) {
        if (LinkView* view = CurrentLinkView()) view->ErrorReported(NoStationPasswordText);
        return;
    }
    if (LinkView* view = CurrentLinkView()) view->WaitCursorShown();
    ClientSocket1->SetHost(ServerIP);
    ClientSocket1->SetPort(ServerPort1);
    ShowInfo(Text(20), "IP: " + ServerIP, false, false);
    DelayMs(50);
    if (ClientSocket1->Active()) ClientSocket1->Close();
    CliLoggedIn = 0;
    CliAnswerPending = 0;
    CliReadReady = 1;
    DelayMs(30);
    CliAutoReconnect = 1;
    ReconnectAttempts = 0;
    if (LinkView* view = CurrentLinkView()) view->ConnectionAttemptShown();
    ClientSocket1->Open();
    CliTimerAllowed = 1;
    RestartCliTimer();
    Timer3->start();
    ShowInfo(Text(20), "IP: " + ServerIP, true, true);
    DelayMs(50);
}

// What the DisConnect menu item asks for: no reconnection, the client connection and the listener closed.
void StationLink::Disconnect() {
    if (!ServerMode) {
        ShowInfo(Text(31), Text(7), false, false);
        CliLoggedIn = 0;
        CliTimerAllowed = 0;
        StopCliTimer();
        Timer3->stop();
        CliAutoReconnect = 0;
        DelayMs(60);
        if (ClientSocket1->Active()) ClientSocket1->Close();
    }
    DelayMs(60);
    if (ServerMode || StayServerOn) {
        ShowInfo(Text(30), Text(7), false, false);
        TCPServerReset();
        ServerSocket1->Close();
        DelayMs(60);
        if (!ServerSocket1->Active()) SrvLog("Server closed");
    }
    DelayMs(60);
    HideInfo();
}

// What the Reset connections menu item asks for: the server drops every peer, a client reconnects.
void StationLink::ResetConnections() {
    ShowInfo(Text(21), Text(22), false, true);
    if (ServerMode || StayServerOn) {
        TCPServerReset();
    } else {
        TCPClientReconnect();
    }
    DelayMs(2000);
    HideInfo();
}

// The STOP of the info panel during a connection attempt: no more attempts, the connection closed.
void StationLink::StopConnecting() {
    Timer3->stop();
    CliAutoReconnect = 0;
    DelayMs(60);
    if (ClientSocket1->Active()) ClientSocket1->Close();
    DelayMs(60);
}

// The client connection is up: the reconnection timer stops, the login goes out on the first write.
void StationLink::ClientSocket1Connect(const TcpConnectionPtr& socket) {
    LastCliReceive = platform::MonotonicNow();
    CliTimerAllowed = 0;
    StopCliTimer();
    Timer3->stop();
    ReconnectAttempts = 0;
    Timer3->setInterval(ReconnectPeriod * 1000);
    CliLog("S1:Connect: " + std::to_string(socket->LocalPort()));
    CliAnswerPending = 1;
}

// The client connection can be written: the login (NICPASS) goes out once per connection.
void StationLink::ClientSocket1Write(const TcpConnectionPtr& socket) {
    // The login goes out once per connection, whatever write events follow.
    if (socket->SocketHandle() == NicpassSentHandle) return;
    NicpassSentHandle = socket->SocketHandle();
    DelayMs(50);
    CliAnswerPending = 1;
    CliLog("CliWR1: Sending NICPASS");
    CliLoggedIn = 0;
    const std::vector<uint8_t> login = BuildNicpass(StationNIC, StationPassword);
    int taken = 0;
    if (!login.empty()) {
        // Through the connection's queue, as every message goes.
        platform::CriticalSectionGuard sending(CliSendLock);
        taken = CliSendBuf(login.data(), static_cast<int>(login.size()));
    }
    // The reconnection waits with messages running: CliSendLock is left before it.
    if (taken != NicpassMessageSize) {
        CliLog("CliWR1: Sending NICPASS ERROR!");
        TCPClientReconnect();
    }
    CliAnswerPending = 0;
    DelayMs(30);
    CliTimerAllowed = 1;
    RestartCliTimer();
}

// Bytes from the server: the login's answer, then one command per read event.
void StationLink::ClientSocket1Read(const TcpConnectionPtr& socket) {
    CliTimerAllowed = 0;
    StopCliTimer();
    {
        platform::CriticalSectionGuard reading(CliReadLock);
        CliPendingBytes = socket->ReceiveLength();
        LastCliReceive = platform::MonotonicNow();
        platform::ProcessMessages();
        CliAnswerPending = 1;
        if (!CliLoggedIn) {
            FirstAnswer(*this, socket);
        } else if (CliReadReady) {
            // A read event nested inside a command reads nothing; Timer5 brings its bytes back.
            CliReadReady = 0;
            {
                platform::WriteGuard guard(CliLock);
                uint8_t code = 0;
                if (socket->ReceiveLength() > 0 && CliReadBuf(&code, 1) == 1) ClientDispatch(code);
            }
            CliReadReady = 1;
        }
        CliAnswerPending = 0;
    }
    CliTimerAllowed = 1;
    RestartCliTimer();
}

// The client connection closed: the UDP link and the REMOTE panel go down, a reconnection starts.
void StationLink::ClientSocket1Disconnect(const TcpConnectionPtr&) {
    CliLoggedIn = 0;
    UDPCloseSocket2();
    // The link is gone: a radio the server keyed is released (the link being down, no answer goes).
    ReleasePttOfLostLink();
    CliAnswerPending = 1;
    CliReadReady = 1;
    if (!ServerMode && InRecBuffer != nullptr && InRecBuffer->WriteCount() > 5) InRecBuffer->Live = 0;
    Timer2->stop();
    if (LinkView* view = CurrentLinkView()) {
        view->LoginShown(false);
        view->PeerControlsDisabled();
        view->LinkDownPictureShown();
    }
    CliLog("CLI: DIS-Connecting ");
    if (CliAutoReconnect) {
        CliLog("CLI: TRY to RE-CONNECT ");
        ReconnectAttempts = 0;
        Timer3->start();
    }
}

// A socket error on the client connection: it is reconnected or closed.
void StationLink::ClientSocket1Error(const TcpConnectionPtr& socket, SocketErrorKind, int& errorCode) {
    CliLoggedIn = 0;
    // An attempt that never connected is not an active connection: reconnecting from here would
    // set the attempt count back to 0 at every refused attempt and the back-off would never grow.
    const bool active = ClientSocket1->Active() && socket->Connected();
    try {
        if (active) {
            if (CliAutoReconnect) {
                TCPClientReconnect();
            } else {
                ClientSocket1->Close();
            }
        }
    } catch (const std::exception&) {
        CliLog("CLI Error: Error DISCONNECTING ");
    }
    CliLog("CLI_Error: Closing" + std::to_string(platform::net::WindowsSocketsCode(errorCode)));
    errorCode = 0;
    if (CliAutoReconnect) {
        CliLog("CLI Error: TRY to RE-CONNECT ");
        Timer3->start();
    }
}

// The client's tick (0.5 s): the reconnection when the server has read nothing of our sends for
// IoTimeLimit, the ping to the server, and the reconnection after a time-out.
void StationLink::Timer2Timer() {
    static bool running = false;
    TickGuard tick(running);
    if (!tick.Entered()) return;
    if (ReconnectStalledClientSend()) return;
    Timer2TickCount = static_cast<uint8_t>((Timer2TickCount + 1) % PingTicks);
    if (Timer2TickCount != PingTicks - 1) return;

    if (ClientSocket1->Active() && CliLoggedIn && !CliAnswerPending) {
        platform::WriteGuard guard(CliLock);
        platform::CriticalSectionGuard sending(CliSendLock);
        const uint8_t ping = R_PING;
        if (CliSendBuf(&ping, 1) != 1) CliLog("CliTimer2: Error send R_PING");
        if (UdpLink2 && UDPSendPing2() != 1) CliLog("CliTimer2: Error send UDP R_PING");
    }

    const double now = platform::MonotonicNow();
    const bool lost = (ClientSocket1->Active() && now - LastCliReceive > CliTimeOut) ||
                      (UdpLink2 && now - LastUdpReceive > CliTimeOut);
    if (!lost) return;
    try {
        CliLog("Cli TIME-OUT: trying to disconnect");
        const TcpConnectionPtr connection = ClientSocket1->Socket();
        CliPendingBytes = connection->ReceiveLength();
        if (CliPendingBytes > 0)
            CliLog("Cli TIME-OUT: in buffer rest operation " + std::to_string(CliPendingBytes.load()));
        // The read events consume what is left; the drain gives up after about one IoTimeLimit.
        const double start = platform::MonotonicNow();
        while (CliPendingBytes > 0 && platform::MonotonicNow() - start < IoTimeLimit) {
            CliPendingBytes = connection->ReceiveLength();
            if (CliPendingBytes > 0) ZeroLengthRead(connection);
            DelayMs(30);
        }
        TCPClientReconnect();
    } catch (const std::exception&) {
        CliLog("Cli TIME-OUT:  disconnect error!");
    }
}

// The reconnection tick: the next attempt to connect, with its back-off, up to the attempt limit.
void StationLink::Timer3Timer() {
    if (ReconnectAttempts >= ReconnectAttemptsMax) {
        CliLog("CLI Recconnect Timer OFF. Reconnects =" + std::to_string(ReconnectAttempts));
        Timer3->stop();
        return;
    }
    if (!CliAutoReconnect || ClientSocket1->Active()) {
        CliLog("CLI Recconnect Timer: Allready connected");
        return;
    }
    if (ReconnectAttempts <= 32) {
        Timer3->setInterval(ReconnectPeriod * 1000);
    } else if (ReconnectAttempts <= 65) {
        Timer3->setInterval(ReconnectMiddleMs);
    } else {
        Timer3->setInterval(ReconnectLongMs);
    }
    CliLog("CLI Recconnect Timer Attempt = " + std::to_string(ReconnectAttempts));
    CliLoggedIn = 0;
    CliAnswerPending = 0;
    CliReadReady = 1;
    ClientSocket1->SetHost(ReconnectHost);
    ClientSocket1->SetPort(ServerPort1);
    ClientSocket1->Open();
    ++ReconnectAttempts;
    ShowInfo(Text(20), "IP: " + ServerIP, false, true);
    DelayMs(50);
}

// The client's read re-arming tick (0.2 s): bytes left unread raise a read event again.
void StationLink::Timer5Timer() {
    const TcpConnectionPtr connection = ClientSocket1->Socket();
    if (connection->ReceiveLength() > 0) ZeroLengthRead(connection);
}
