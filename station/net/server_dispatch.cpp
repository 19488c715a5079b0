// The server's side of the command dispatch: a logged-in peer's commands on its connection, with
// the handlers only the server has (the answer to a keying request, the ping, the relay).
#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/tcp_server.h"
#include "station/log.h"
#include "station/net/command_dispatch.h"
#include "station/net/commands.h"
#include "station/net/dispatch_side.h"
#include "station/net/link.h"
#include "station/net/tcp_transport.h"
#include "station/radio/ptt.h"
#include "station/relay_globals.h"

using platform::net::TcpConnectionPtr;

namespace {

// The connections whose peers have logged in, as handles: a send may pump events that change the
// list, so each send finds its connection again by its handle.
std::vector<int> LoggedInConnections() {
    std::vector<int> handles;
    if (TheLink == nullptr || !TheLink->ServerSocket1->Active()) return handles;
    platform::net::TcpServer& server = *TheLink->ServerSocket1;
    for (int i = 0; i < server.ActiveConnections(); ++i) {
        TcpConnectionPtr connection;
        try {
            connection = server.Connections(i);
        } catch (const std::out_of_range&) {
            break;
        }
        if (connection->Connected() && PeerLoggedIn(connection->SocketHandle()))
            handles.push_back(connection->SocketHandle());
    }
    return handles;
}

}  // namespace

// R_COMMAND_ABON_PTT_ON: the keying tells the linked peers; the asking connection gets the answer
// once more, behind whatever waits in its queue.
void SrvKeyOnRequest(const DispatchSide& side, const Payload&) {
    KeyForPeer();
    const uint8_t answer = R_COMMAND_ABON_PTT_ON_OK;
    int sent = 0;
    {
        platform::CriticalSectionGuard sending(SrvSendLock);
        sent = SrvSendBuf(side.Handle, &answer, 1);
    }
    if (sent != 1) SrvLog("SrvRead: R_COMMAND_ABON_PTT_ON_OK Error Sending  ");
}

void SrvAnswerPing(const DispatchSide& side, const Payload&) {
    const uint8_t answer = R_PING_OK;
    SrvSendBuf(side.Handle, &answer, 1);
}

// R_FILE_NAME: the name is read and not used.
void SrvFileName(const DispatchSide&, const Payload&) {}

// SH_MSG goes back out to every logged-in peer, the sender included; a connection that has not
// logged in gets nothing.
void SrvRelayShMsg(const DispatchSide&, const Payload& payload) {
    const std::optional<std::string> text = ParseShMsg(payload.Message.data(), payload.Message.size());
    if (!text) return;
    const std::vector<uint8_t> message = BuildShMsg(*text);
    const int length = int(message.size());
    try {
        for (const int handle : LoggedInConnections()) {
            if (SrvSendBuf(handle, message.data(), length) != length)
                MemoLog("SrvRead: SH_MSG Error Sending  to " + PeerName(handle));
        }
    } catch (const std::exception&) {
        SrvLog("SrvRead: SH_MSG Sending Error");
    }
}

void ServerDispatch(int socketHandle, const std::vector<uint8_t>& message, const std::string& peerName) {
    size_t at = 1;  // behind the code byte
    bool cutShort = false;
    const DispatchSide side{
        CommandReceiver::ServerTcpReader,
        socketHandle,
        SrvLog,
        "SrvRead",
        "Srv",
        "SRV",
        " OUT   ON",
        1,
        [&](uint8_t* buffer, int count) {
            // After a short read the connection is gone, as for a read on a handle no connection has.
            if (cutShort) return -1;
            const size_t wanted = size_t(std::max(count, 0));
            const size_t given = std::min(wanted, message.size() - at);
            std::copy_n(message.begin() + std::ptrdiff_t(at), given, buffer);
            at += given;
            if (given < wanted) {
                cutShort = true;
                EndShortServerRead(socketHandle, peerName);
            }
            return int(given);
        },
        [socketHandle] {
            const TcpConnectionPtr connection = ServerConnection(socketHandle);
            return connection != nullptr && connection->Connected();
        },
        [socketHandle] {
            if (const TcpConnectionPtr connection = ServerConnection(socketHandle)) connection->Close();
        },
    };
    Dispatch(side, message[0]);
}
