// What the voice path needs of the rest of the station without depending on it: the error report
// of the window and the network link. The start-up installs both; until then errors go to the
// client log alone and no peer is reachable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/locks.h"

// The central error report. The capture thread calls it too, so the installed report must hand
// its panel and its wait to the GUI thread instead of waiting itself.
using ErrorReporter = std::function<void(const std::string& text)>;
void SetAudioErrorReporter(ErrorReporter reporter);
void AudioReportError(const std::string& text);

// The link as the transmitting side sees it. Called on the capture thread and the GUI thread.
class TransmitLink {
public:
    virtual ~TransmitLink() = default;
    // No UDP link has come up since the program started.
    virtual bool NoUdpLink() = 0;
    // Server side: the UDP link 1 is up and the listener is active.
    virtual bool ServerLinkUp() = 0;
    // Server side: the listener is active and holds at least one connection.
    virtual bool ServerHasConnections() = 0;
    // Client side: UDP link 2 is up; the login was answered; the TCP connection is active.
    virtual bool ClientLinkUp() = 0;
    virtual bool ClientLoggedIn() = 0;
    virtual bool ClientConnected() = 0;
    // The lock that every client send is made under: the connection's and UDP socket 2's.
    virtual platform::CriticalSection& ClientSendLock() = 0;
    // One datagram on the linked socket: the bytes sent, or -1. The client's send is made by a
    // caller holding ClientSendLock. Either may throw.
    virtual int SendServerDatagram(const uint8_t* data, int size) = 0;
    virtual int SendClientDatagram(const uint8_t* data, int size) = 0;
    // A one-byte command to every logged-in peer (server, under SrvSendLock and AbonLock for
    // reading), calling sent(ok) per peer; a false answer of sent ends the loop. May throw.
    virtual void SendServerCommand(uint8_t code, const std::function<bool(bool ok)>& sent) = 0;
    // A one-byte command on the client connection by a caller holding ClientSendLock: 1 when sent;
    // may throw.
    virtual int SendClientCommand(uint8_t code) = 0;
    // The peer is told that this station starts transmitting.
    virtual void SendRxOn() = 0;
    virtual void ServerReset() = 0;
    virtual void ClientReconnect() = 0;
};

// nullptr: no link (tests of the encoder alone, a station still starting).
void SetTransmitLink(TransmitLink* link);
TransmitLink* CurrentTransmitLink();

// After a failed send: "<routine>: Srv Connection Lost  " and the server's reset, or
// "<routine>: Cli Connection Lost  " and the client's reconnection, by the station's mode.
void LinkLostAfterFailure(TransmitLink& link, const std::string& routine);

// What the players (the replay, the file player, the announcement) need of the window, the radio
// and the link. Called on the GUI thread only.
class PlayerSurroundings {
public:
    virtual ~PlayerSurroundings() = default;
    // The far station's outgoing audio is muted: MicLabel shows "X".
    virtual bool PeerMuted() = 0;
    // Asks the far station to mute (on) or unmute its outgoing audio; a peer that is not
    // connected gets nothing.
    virtual void SendPeerMute(bool on) = 0;
    // Tells the far station that an announcement is playing here (it shows AdvLabel), or no longer.
    virtual void SendPeerAdvPlaying(bool on) = 0;
    // Keys the local radio and holds it against the receive control (on), or releases it.
    virtual void HoldRadio(bool on) = 0;
    // ThisAdvLabel enabled and shown (on), or disabled.
    virtual void ShowAdvPlaying(bool on) = 0;
    virtual void EnableMainMenu(bool on) = 0;
};

// nullptr: the players run without a window, a radio or a peer.
void SetPlayerSurroundings(PlayerSurroundings* surroundings);
PlayerSurroundings* CurrentPlayerSurroundings();
