// The network as the transmitting side of the voice path reaches it (station/audio/audio_hooks.h):
// the link flags, the live datagrams, the one-byte commands to the peer and the two recoveries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// SendPTTOn, the one-byte command sender, lives with the radio routines and sends through the link.
#include "station/radio/ptt.h"

class TransmitLink;

// The one instance, installed by BeginWork.
TransmitLink& NetTransmitLink();

// The window's server socket (listener) and client socket are active.
bool ServerSocketActive();
bool ClientSocketActive();

// Visits, in index order, every accepted connection of the active server whose peer is logged in
// on that very connection, holding SrvSendLock and, inside it, AbonLock for reading; visit returns
// false to end the visit. False when the server is not active. What visit throws passes through.
bool VisitLoggedInPeers(const std::function<bool(int handle)>& visit);

// After a failed send: "<routine>: Srv Connection Lost  " and the server's reset, or
// "<routine>: Cli Connection Lost  " and the client's reconnection, by the station's mode.
void DropLinkAfterFailure(const std::string& routine);
