// The network as the transmitting side of the voice path reaches it (station/audio/audio_hooks.h):
// the link flags, the live datagrams, the one-byte commands to the peer and the two recoveries.
#pragma once

#include <cstdint>

class TransmitLink;

// The one instance, installed by BeginWork.
TransmitLink& NetTransmitLink();

// Sends the one-byte command c to the logged-in, linked peer(s): the server to every connection
// whose peer slot is logged in, the client on its connection. False after a failed send, which
// has then dropped the link (server reset, client reconnection).
bool SendPTTOn(uint8_t c);
