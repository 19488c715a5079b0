// The client's side of the command dispatch: the server's commands after the login, with the
// handlers only the client has (the answer to a keying request, the ping's answer, R_IP).
#include <optional>
#include <string>

#include "platform/gui.h"
#include "platform/net/tcp_client.h"
#include "station/log.h"
#include "station/net/command_dispatch.h"
#include "station/net/dispatch_side.h"
#include "station/net/link.h"
#include "station/net/messages.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"
#include "station/net/transmit_peer.h"
#include "station/net/udp_link.h"
#include "station/radio/ptt.h"

void CliKeyOnRequest(const DispatchSide&, const Payload&) {
    KeyForPeer();
    if (!SendPTTOn(R_COMMAND_ABON_PTT_ON_OK)) CliLog("CliRead: R_COMMAND_ABON_PTT_ON_OK Error Sending  ");
}

void CliPingAnswered(const DispatchSide&, const Payload&) { platform::ProcessMessages(); }

// A relayed SH_MSG is read and not shown.
void CliShMsg(const DispatchSide&, const Payload&) {}

// R_IP: the server's address for the UDP half of the link.
void CliServerAddress(const DispatchSide&, const Payload& payload) {
    const std::optional<std::string> address = ParseRIp(payload.Message.data(), payload.Message.size());
    if (address) ClientStartUdpLink(*address);
}

void ClientDispatch(uint8_t code) {
    const DispatchSide side{
        CommandReceiver::ClientTcpReader,
        0,
        CliLog,
        "CliRead",
        "CLI",
        "CLI",
        " OUT  ON",
        2,
        [](uint8_t* buffer, int count) { return CliReadBuf(buffer, count); },
        [] {
            if (TheLink == nullptr || !CliLoggedIn) return false;
            const platform::net::TcpConnectionPtr connection = TheLink->ClientSocket1->Socket();
            return connection != nullptr && connection->Connected();
        },
        [] { TCPClientReconnect(); },
    };
    Dispatch(side, code);
}
