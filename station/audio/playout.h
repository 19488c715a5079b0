// The playout queue and the output device, as the start-up and the UDP receive threads reach them.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uintptr_t> hWaveOut;      // the open output device, 0 when none
extern std::atomic<uint32_t> OutQueuedSlots; // blocks waiting in the playout queue
extern std::atomic<uint8_t> Playing;         // a reception is being played

void OutInit();
void OutFinish();
int WaitFreeOutBuffer();                     // 0, or 200 when no two slots freed up in time
bool OutStart();                             // hands the head of the queue to the device
