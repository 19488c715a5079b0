// The network as the transmitting side of the voice path reaches it (station/audio/audio_hooks.h):
// the link flags, the live datagrams, the one-byte commands to the peer and the two recoveries.
#pragma once

#include <cstdint>

// SendPTTOn, the one-byte command sender, lives with the radio routines and sends through the link.
#include "station/radio/ptt.h"

class TransmitLink;

// The one instance, installed by BeginWork.
TransmitLink& NetTransmitLink();
