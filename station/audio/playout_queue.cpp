/*
 * Keeps the playout queue as a prefix of busy slots in one block of memory. A block is written
 * into the first free slot and then marked queued. It leaves from the head or from any busy slot,
 * and the busy slots after it move down by one, so the prefix holds. OutQueuedSlots and
 * OutFreeSlots change together on each mark and drop, and ResetOutQueue sets both afresh.
 */
#include "station/audio/playout_queue.h"

#include <cstring>

#include "station/audio/levels.h"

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

uint64_t OutTakenBlocks = 0;

void TakeOutHead() {
    // Only a head that held a block is counted, so taking from an empty queue leaves
    // OutTakenBlocks as it is.
    if (cBufBusy[0] != 0) ++OutTakenBlocks;
    DropOutSlot(0);
}

void DropOutSlot(int slot) {
    if (slot < 0 || slot >= OutSlotCount || cBufBusy[slot] == 0) return;
    // Only the busy slots after it move down: a block's worth each, not the whole queue's room.
    int last = slot;
    while (last + 1 < OutSlotCount && cBufBusy[last + 1] != 0) ++last;
    const size_t later = size_t(last - slot);
    if (cBuf != nullptr) std::memmove(cBuf + slot * OutSlotBytes, cBuf + (slot + 1) * OutSlotBytes, later * OutSlotBytes);
    std::memmove(cBufBusy + slot, cBufBusy + slot + 1, later);
    cBufBusy[last] = 0;
    --OutQueuedSlots;
    ++OutFreeSlots;
}

int QuietestOutSlot(int* level) {
    if (cBuf == nullptr) return NoFreeOutSlot;
    int quietest = NoFreeOutSlot;
    int lowest = 0;
    for (int slot = 0; slot < OutSlotCount && cBufBusy[slot] != 0; ++slot) {
        const int slotLevel = BufferLevel(cBuf + slot * OutSlotBytes, OutSlotBytes);
        // The first busy slot always sets quietest, and the strict comparison keeps the first of
        // equal levels.
        if (quietest == NoFreeOutSlot || slotLevel < lowest) {
            quietest = slot;
            lowest = slotLevel;
        }
    }
    if (level != nullptr && quietest != NoFreeOutSlot) *level = lowest;
    return quietest;
}

void ResetOutQueue(bool open) {
    std::memset(cBufBusy, 0, sizeof cBufBusy);
    OutQueuedSlots = 0;
    OutFreeSlots = open ? OutSlotCount : 0;
    OutQueueOpen = open ? 1 : 0;
}
