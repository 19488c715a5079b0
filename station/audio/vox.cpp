// The VOX switch's flag; with no capture yet, VOX never starts a transmission.
#include "station/audio/vox.h"

std::atomic<uint8_t> VoxOn{0};
