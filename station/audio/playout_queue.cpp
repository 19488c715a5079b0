#include "station/audio/playout_queue.h"

#include <cstring>

platform::CriticalSection OutLock;

uint8_t* cBuf = nullptr;
uint8_t cBufBusy[OutSlotCount] = {};
std::atomic<uint32_t> OutQueuedSlots{0};
std::atomic<uint32_t> OutFreeSlots{0};
std::atomic<uint8_t> OutQueueOpen{0};

int FindFreeOutSlot() {
    for (int slot = 0; slot < OutSlotCount; ++slot)
        if (cBufBusy[slot] == 0) return slot;
    return NoFreeOutSlot;
}

void MarkOutSlotQueued(int slot) {
    cBufBusy[slot] = 1;
    ++OutQueuedSlots;
    --OutFreeSlots;
}

void TakeOutHead() {
    if (cBufBusy[0] == 0) return;
    if (cBuf != nullptr) std::memmove(cBuf, cBuf + OutSlotBytes, size_t{OutSlotCount - 1} * OutSlotBytes);
    std::memmove(cBufBusy, cBufBusy + 1, OutSlotCount - 1);
    cBufBusy[OutSlotCount - 1] = 0;
    --OutQueuedSlots;
    ++OutFreeSlots;
}

void ResetOutQueue(bool open) {
    std::memset(cBufBusy, 0, sizeof cBufBusy);
    OutQueuedSlots = 0;
    OutFreeSlots = open ? OutSlotCount : 0;
    OutQueueOpen = open ? 1 : 0;
}
