#include "station/net/tcp_transport.h"

#include <QTimer>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/repeat_damper.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "station/net/link.h"
#include "station/net/message_limits.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_link.h"
#include "station/net/tick_schedule.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/log.h"

using platform::net::SocketError;
using platform::net::TcpConnectionPtr;

platform::CriticalSection SrvSendLock;
platform::CriticalSection CliSendLock;

TcpConnectionPtr ServerConnection(int socketHandle) {
    return TheLink != nullptr ? TheLink->ServerSocket1->FindConnection(socketHandle) : nullptr;
}

namespace {

TcpConnectionPtr ClientConnection() {
    return TheLink != nullptr ? TheLink->ClientSocket1->Socket() : nullptr;
}

// Ends the suspension of a tick however the routine leaves.
struct SrvTimerEnd {
    ~SrvTimerEnd() {
        SrvTimerAllowed = 1;
        RestartSrvTimer();
    }
};
struct CliTimerEnd {
    ~CliTimerEnd() { RestartCliTimer(); }
};

bool TimeLeft(double start) { return platform::MonotonicNow() - start < IoTimeLimit; }

// The first byte of the oldest message the connection still holds queued when its queue has not
// moved for IoTimeLimit; -1 while it has none or moves.
int StalledFirstByte(const TcpConnectionPtr& connection) {
    if (connection == nullptr) return -1;
    const platform::net::TcpConnection::Outgoing queued = connection->Queued();
    if (queued.bytes <= 0 || TimeLeft(queued.movedAt)) return -1;
    return queued.firstByte;
}

// How one attempt for a whole message ended.
struct SendOutcome {
    int last = -1;         // length when taken; -1 when nothing was taken; 0 when the connection broke
    bool raised = false;   // the connection is broken
    bool refused = false;  // an open connection's queue would not take it: full, or standing still
};

// One attempt for the whole message: it goes out, or waits in the connection's outgoing queue
// behind the earlier ones. Nothing is taken without a connection, by a queue that has not moved
// for IoTimeLimit, or by one that would grow past OutgoingQueueLimit.
SendOutcome SendOrQueue(const TcpConnectionPtr& connection, const uint8_t* message, int length) {
    SendOutcome outcome;
    if (connection == nullptr) return outcome;
    if (StalledFirstByte(connection) >= 0) {
        outcome.refused = true;
        return outcome;
    }
    try {
        outcome.last = connection->SendWhole(message, length, OutgoingQueueLimit);
    } catch (const SocketError&) {
        outcome.raised = true;
        outcome.last = 0;
        return outcome;
    }
    // SendWhole refuses a connection that is not open as well; that one has nothing to drop.
    outcome.refused = outcome.last < 0 && connection->Connected();
    return outcome;
}

// The lines of messages that did not go out, one damper for each log: a peer that keeps the
// station sending while it takes nothing gets one line and a count, not a line per message.
struct UnsentLog {
    explicit UnsentLog(int (*to)(const std::string&)) : log(to) {}
    int (*const log)(const std::string&);
    std::mutex mutex;
    RepeatDamper damper{5.0};
};
UnsentLog serverUnsent{SrvLog};
UnsentLog clientUnsent{CliLog};

void WriteDamped(UnsentLog& unsent, const std::string& line, bool flush) {
    std::vector<std::string> out;
    {
        std::lock_guard guard(unsent.mutex);
        out = flush ? unsent.damper.Flush() : unsent.damper.Next(line, platform::MonotonicNow());
    }
    // Written outside the damper's lock: a log line may show a box that waits.
    for (const std::string& text : out) unsent.log(text);
}

// The line of a message that did not go out, by the count of the last attempt; peer is the
// server's " to " and name, empty on the client.
void LogUnsentMessage(UnsentLog& unsent, const std::string& routine, uint8_t code, const std::string& peer,
                      int last) {
    const std::string what = last < 0 ? ": Send error (Sent<0) command " : ": Send error (Sent != FinalLen) command ";
    WriteDamped(unsent, routine + what + std::to_string(code) + peer, false);
}

// The server's connections whose queue refused a message, each waiting for its drop.
std::mutex refusedMutex;
std::set<int> refusedHandles;

// A peer whose queue refuses a message is dropped as after any failed send (the whole server when
// it had logged in), rather than refused message by message: it is that peer that does not read.
// The drop runs on the GUI thread from its event loop, once however many sends were refused
// meanwhile, so no caller is reset under its own locks or in the middle of its loop.
void DropRefusedPeer(int socketHandle) {
    {
        std::lock_guard guard(refusedMutex);
        if (!refusedHandles.insert(socketHandle).second) return;
    }
    platform::RunOnGui([socketHandle] {
        {
            std::lock_guard guard(refusedMutex);
            refusedHandles.erase(socketHandle);
        }
        if (ServerConnection(socketHandle) == nullptr) return;  // gone meanwhile
        WriteDamped(serverUnsent, std::string(), true);
        try {
            DropAfterTrouble(socketHandle, PeerLoggedIn(socketHandle));
        } catch (const std::exception& e) {
            SrvLog(std::string("TCPServerReset: ") + e.what());  // the listener did not reopen
        }
    });
}

// A read attempt that moved no byte waits a millisecond before the next one, so a full or empty
// socket is retried without spinning a core for the whole time limit.
void PauseWhenIdle(int moved) {
    if (moved <= 0) platform::SleepMs(1);
}

// The message must hold its code byte and leave the reserve free; log names the routine's log.
bool SendLengthFits(int length, int (*log)(const std::string&), const std::string& routine) {
    if (length + MessageReserve > MessageBufferSize) {
        log(routine + ": Too long Buf to send");
        return false;
    }
    if (length < 1) {
        log(routine + ": Too short Buf to send");
        return false;
    }
    return true;
}

}  // namespace

int FindConnectionIndex(int socketHandle) {
    if (TheLink == nullptr) return -1;
    platform::net::TcpServer& server = *TheLink->ServerSocket1;
    const int n = server.ActiveConnections();
    for (int i = 0; i < n; ++i) {
        try {
            if (server.Connections(i)->SocketHandle() == socketHandle) return i;
        } catch (const std::out_of_range&) {
            return -1;  // the list shrank under a worker's scan
        }
    }
    return -1;
}

int FindPeerSlot(int socketHandle, int count) {
    platform::ReadGuard guard(AbonLock);
    const int last = std::min(count, PeerTableRows - 1);
    for (int i = 1; i <= last; ++i)
        if (stABONx[i].Handle == socketHandle) return i;
    return -1;
}

std::string PeerName(int socketHandle) {
    platform::ReadGuard guard(AbonLock);
    const int slot = FindPeerSlot(socketHandle, maxAb);
    return slot > 0 ? LogSafe(stABONx[slot].Name) : std::string("Unknown");
}

bool PeerLoggedIn(int socketHandle) {
    platform::ReadGuard guard(AbonLock);
    const int slot = FindPeerSlot(socketHandle, maxAb);
    return slot > 0 && (stABONx[slot].Flags & 2u) != 0;
}

// The ticks keep their schedule across these switches: a tick that fell due while socket I/O ran
// comes right after it, so steady traffic does not hold the pings and time-outs off.
void StopSrvTimer() {
    if (platform::IsGuiThread() && TheLink != nullptr) SuspendTick(*TheLink->Timer1);
}

void RestartSrvTimer() {
    if (platform::IsGuiThread() && TheLink != nullptr && SrvTimerAllowed) ResumeTick(*TheLink->Timer1);
}

void StopCliTimer() {
    if (platform::IsGuiThread() && TheLink != nullptr) SuspendTick(*TheLink->Timer2);
}

void RestartCliTimer() {
    if (platform::IsGuiThread() && TheLink != nullptr && CliTimerAllowed) ResumeTick(*TheLink->Timer2);
}

int SrvSendBuf(int socketHandle, const uint8_t* message, int length) {
    StopSrvTimer();
    SrvTimerEnd end;
    if (!SendLengthFits(length, SrvLog, "SrvSendBuf")) return -1;
    if (FindConnectionIndex(socketHandle) < 0) return -1;
    const std::string peer = " to " + PeerName(socketHandle);
    const SendOutcome sent = SendOrQueue(ServerConnection(socketHandle), message, length);
    if (sent.raised) SrvLog("SrvSendBuf: Send error command " + std::to_string(message[0]) + peer);
    if (sent.last != length) LogUnsentMessage(serverUnsent, "SrvSendBuf", message[0], peer, sent.last);
    if (sent.refused) DropRefusedPeer(socketHandle);
    // No events run here: the send waits for nothing, and a handler that let others run inside each
    // of its sends could be held up for good by peers whose own handlers send in their turn (a
    // stream of refused logins kept a valid login from its second answer).
    return sent.last == length ? length : sent.last;
}

int SrvReadBuf(int socketHandle, uint8_t* buffer, int count) {
    StopSrvTimer();
    SrvTimerEnd end;
    const double start = platform::MonotonicNow();
    if (FindConnectionIndex(socketHandle) < 0) return -1;
    const std::string name = PeerName(socketHandle);
    const TcpConnectionPtr connection = ServerConnection(socketHandle);
    if (connection == nullptr) return -1;

    int got = 0;
    while (got < count && TimeLeft(start)) {
        int r = 0;
        try {
            r = connection->ReceiveBuf(buffer + got, count - got);
        } catch (const SocketError&) {
            SrvLog("SrvReadBuf: ERROR from " + name);
            break;
        }
        if (r > 0) got += r;
        // A peer that has closed sends nothing more: waiting out the limit would only stall the
        // window.
        if (r == 0 || !connection->Connected()) break;
        PauseWhenIdle(r);
    }
    if (got == count) {
        platform::WriteGuard guard(AbonLock);
        const int slot = FindPeerSlot(socketHandle, maxAb);
        if (slot > 0) stABONx[slot].LastRead = start;
        return count;
    }
    EndShortServerRead(socketHandle, name);
    return got;
}

void EndShortServerRead(int socketHandle, const std::string& name) {
    SrvLog("SrvReadBuf: Not complete Reading " + name);
    if (const TcpConnectionPtr again = ServerConnection(socketHandle)) {
        try {
            again->Close();
        } catch (const std::exception&) {
            SrvLog("SrvReadBuf: ERROR Closing " + name);
        }
    }
}

int CliSendBuf(const uint8_t* message, int length) {
    StopCliTimer();
    CliTimerEnd end;
    if (!SendLengthFits(length, CliLog, "CliSendBuf")) return -1;
    const SendOutcome sent = SendOrQueue(ClientConnection(), message, length);
    if (sent.raised) CliLog("CliSendBuf: Send error command " + std::to_string(message[0]));
    if (sent.last == length) return length;
    LogUnsentMessage(clientUnsent, "CliSendBuf", message[0], "", sent.last);
    return sent.last;
}

bool DropStalledServerSend() {
    if (TheLink == nullptr || !TheLink->ServerSocket1->Active()) return false;
    platform::net::TcpServer& server = *TheLink->ServerSocket1;
    const int n = server.ActiveConnections();
    for (int i = 0; i < n; ++i) {
        TcpConnectionPtr connection;
        try {
            connection = server.Connections(i);
        } catch (const std::out_of_range&) {
            return false;
        }
        const int firstByte = StalledFirstByte(connection);
        if (firstByte < 0) continue;
        const int handle = connection->SocketHandle();
        LogUnsentMessage(serverUnsent, "SrvSendBuf", static_cast<uint8_t>(firstByte), " to " + PeerName(handle), -1);
        WriteDamped(serverUnsent, std::string(), true);
        try {
            DropAfterTrouble(handle, PeerLoggedIn(handle));
        } catch (const std::exception& e) {
            SrvLog(std::string("TCPServerReset: ") + e.what());  // the listener did not reopen
        }
        return true;
    }
    return false;
}

bool ReconnectStalledClientSend() {
    const int firstByte = StalledFirstByte(ClientConnection());
    if (firstByte < 0) return false;
    LogUnsentMessage(clientUnsent, "CliSendBuf", static_cast<uint8_t>(firstByte), "", -1);
    WriteDamped(clientUnsent, std::string(), true);
    TCPClientReconnect();
    return true;
}

int CliReadBuf(uint8_t* buffer, int count) {
    StopCliTimer();
    CliTimerEnd end;
    const double start = platform::MonotonicNow();
    const TcpConnectionPtr connection = ClientConnection();
    const bool gui = platform::IsGuiThread();
    int got = 0;
    while (got < count && connection != nullptr && TimeLeft(start)) {
        int r = 0;
        try {
            r = connection->ReceiveBuf(buffer + got, count - got);
        } catch (const SocketError&) {
            CliLog("CliReadBuf: ERROR from ");
            break;
        }
        if (gui) platform::ProcessMessages();
        if (r > 0) got += r;
        if (r == 0 || !connection->Connected()) break;
        PauseWhenIdle(r);
    }
    if (got == count) return count;
    CliLog("CliReadBuf: Not complete Reading " + std::to_string(CliPendingBytes.load()));
    if (connection != nullptr) {
        try {
            connection->Close();
        } catch (const std::exception&) {
            CliLog("CliReadBuf: ERROR Closing ");
        }
    }
    return got;
}

void TCPServerReset() {
    if (!platform::IsGuiThread()) {
        platform::RunOnGui([] {
            try {
                TCPServerReset();
            } catch (const std::exception& e) {
                SrvLog(std::string("TCPServerReset: ") + e.what());
            }
        });
        return;
    }
    if (TheLink == nullptr) return;
    platform::net::TcpServer& server = *TheLink->ServerSocket1;
    UDPCloseSocket1();
    int n = server.ActiveConnections();
    int closing = 0;
    try {
        // The last accepted connection closes first; each close runs its disconnect event here.
        for (int i = 0; i < n; ++i) {
            closing = n - 1 - i;
            const TcpConnectionPtr connection = server.Connections(closing);
            if (connection->Connected()) connection->Close();
        }
    } catch (const std::exception&) {
        const int now = server.ActiveConnections();
        SrvLog("TCPServerReset ERROR. Conn=" + std::to_string(now) + " HH=" + std::to_string(closing));
        n = now;
    }
    SrvLog("TCPServerReset: Disconn: " + std::to_string(n));
    server.Close();
    DelayMs(500);
    platform::SleepMs(200);
    if (ServerMode || StayServerOn) server.Open();
}

void TCPClientReconnect() {
    if (!platform::IsGuiThread()) {
        platform::RunOnGui([] { TCPClientReconnect(); });
        return;
    }
    if (TheLink == nullptr) return;
    platform::net::TcpClient& client = *TheLink->ClientSocket1;
    CliLoggedIn = 0;
    CliTimerAllowed = 0;
    StopCliTimer();
    UDPCloseSocket2();
    client.Close();
    DelayMs(100);
    if (!client.Active()) {
        CliAutoReconnect = 1;
        ReconnectAttempts = 0;
        CliAnswerPending = 0;
        CliReadReady = 1;
        client.SetHost(ServerIP);
        client.SetPort(ServerPort1);
        TheLink->Timer3->setInterval(ReconnectPeriod * 1000);
        TheLink->Timer3->stop();
        CliTimerAllowed = 1;
        TheLink->Timer3->start();
    }
    CliLog("TCPClientReconnect");
}
