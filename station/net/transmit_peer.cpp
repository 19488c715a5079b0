/*
 * Adapts the station's global sockets, flags, locks and peer table to the TransmitLink interface
 * of the voice path, after static checks that the codes the audio side writes equal the station's
 * wire codes. NetLink holds no state of its own: each override reads the current globals at call
 * time. A one-byte server command reaches every logged-in peer through VisitLoggedInPeers, which
 * takes SrvSendLock first and AbonLock inside it. DropLinkAfterFailure hands the shared NetLink to
 * LinkLostAfterFailure.
 */
#include "station/net/transmit_peer.h"

#include <functional>

#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/transmission.h"
#include "station/log.h"
#include "station/net/command_codes.h"
#include "station/net/link.h"
#include "station/net/tcp_state.h"
#include "station/net/tcp_transport.h"
#include "station/net/udp_link.h"
#include "station/relay_globals.h"
#include "station/settings.h"

// The transmitting side writes the station's own codes.
static_assert(StreamSound == R_SOUND && StreamSilence == R_SILENCE && StreamSoundLast == R_SOUND_LAST &&
              StreamFinish == R_FINISH && StreamRxOn == R_COMMAND_ABON_RX_ON);
// So do the radio routines' answers.
static_assert(AnswerPttOn == R_COMMAND_ABON_PTT_ON_OK && AnswerPttOff == R_COMMAND_ABON_PTT_OFF_OK &&
              AnswerF1 == R_COMMAND_F1_OK && AnswerF1 + 1 == R_COMMAND_F2_OK && AnswerF1 + 2 == R_COMMAND_F3_OK &&
              AnswerOutOff == R_COMMAND_OUT_OFF_OK && AnswerOutOn == R_COMMAND_OUT_ON_OK);

namespace {

// The one byte to every logged-in peer; sent(ok) for each, and a false answer ends the loop. May
// throw.
void SendToLoggedInPeers(uint8_t code, const std::function<bool(bool ok)>& sent) {
    // sent receives true only when SrvSendBuf reports exactly one byte written; its answer is
    // returned to the visit, so false stops the loop.
    VisitLoggedInPeers([code, &sent](int handle) { return sent(SrvSendBuf(handle, &code, 1) == 1); });
}

class NetLink final : public TransmitLink {
public:
    bool NoUdpLink() override { return ::NoUdpLink != 0; }
    // Both the UDP link flag and the active TCP listener are needed; either alone counts as down.
    bool ServerLinkUp() override { return UdpLink1 != 0 && ServerSocketActive(); }
    bool ServerHasConnections() override {
        // ServerSocketActive is tested first, so TheLink and ServerSocket1 are known non-null
        // before they are dereferenced.
        return ServerSocketActive() && TheLink->ServerSocket1->ActiveConnections() > 0;
    }
    bool ClientLinkUp() override { return UdpLink2 != 0; }
    // Only the value 1 counts as logged in; any other value reads as not logged in.
    bool ClientLoggedIn() override { return CliLoggedIn == 1; }
    bool ClientConnected() override { return ClientSocketActive(); }
    platform::CriticalSection& ClientSendLock() override { return CliSendLock; }
    int SendServerDatagram(const uint8_t* data, int size) override { return UdpSend1(data, size); }
    int SendClientDatagram(const uint8_t* data, int size) override { return UdpSend2(data, size); }
    void SendServerCommand(uint8_t code, const std::function<bool(bool ok)>& sent) override {
        SendToLoggedInPeers(code, sent);
    }
    int SendClientCommand(uint8_t code) override { return CliSendBuf(&code, 1); }
    // RX_ON goes through the radio routines' SendPTTOn rather than straight through the client
    // socket.
    void SendRxOn() override { SendPTTOn(R_COMMAND_ABON_RX_ON); }
    void ServerReset() override { TCPServerReset(); }
    void ClientReconnect() override { TCPClientReconnect(); }
};

}  // namespace

bool ServerSocketActive() {
    return TheLink != nullptr && TheLink->ServerSocket1 != nullptr && TheLink->ServerSocket1->Active();
}

bool ClientSocketActive() {
    return TheLink != nullptr && TheLink->ClientSocket1 != nullptr && TheLink->ClientSocket1->Active();
}

bool VisitLoggedInPeers(const std::function<bool(int handle)>& visit) {
    if (!ServerSocketActive()) return false;
    platform::CriticalSectionGuard sending(SrvSendLock);
    // Lock order is SrvSendLock outside, AbonLock inside.
    platform::ReadGuard reading(AbonLock);
    platform::net::TcpServer& server = *TheLink->ServerSocket1;
    for (int i = 0; i < server.ActiveConnections(); ++i) {
        const platform::net::TcpConnectionPtr connection = server.Connections(i);
        const int handle = connection->SocketHandle();
        const int slot = FindPeerSlot(handle, maxAb);
        // Skipped: a dropped connection, a handle with no slot (-1), a slot without bit 2 of
        // Flags, or a slot whose stored Handle differs.
        if (!connection->Connected() || slot < 0 || (stABONx[slot].Flags & 2) == 0 || stABONx[slot].Handle != handle)
            continue;
        if (!visit(handle)) break;
    }
    // True even when no peer was visited.
    return true;
}

TransmitLink& NetTransmitLink() {
    // A function-local static: built on the first call, with initialisation made thread-safe by
    // the language.
    static NetLink link;
    return link;
}

void DropLinkAfterFailure(const std::string& routine) { LinkLostAfterFailure(NetTransmitLink(), routine); }
