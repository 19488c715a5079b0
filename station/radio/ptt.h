// PTT, the F lines and the muting of the outgoing audio.
#pragma once

#include <atomic>
#include <cstdint>

extern double LastPttTime;  // monotonic day count of the last PTT change
// The THIS panel's PTT button or an announcement holds the radio keyed: the end of a reception
// does not unkey it. GUI thread.
extern std::atomic<uint8_t> ThisPttHeld;

void SetPTTOn();
void SetPTTOff();
void SetOutOn();
void SetOutOff();
