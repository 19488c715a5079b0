// The voice-operated switch, as the start-up and the receive control reach it.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> VoxOn;  // VOX starts and ends transmissions (receive mode 1)
