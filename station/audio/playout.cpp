// Stand-ins: this station has no output device yet; the queue stays empty and never plays.
#include "station/audio/playout.h"

std::atomic<uintptr_t> hWaveOut{0};
std::atomic<uint32_t> OutQueuedSlots{0};
std::atomic<uint8_t> Playing{0};

void OutInit() {}
void OutFinish() {}
int WaitFreeOutBuffer() { return 0; }
bool OutStart() { return true; }
