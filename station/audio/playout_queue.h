// The playout queue: 199 slots of one decoded 40 ms block each, first in first out. The busy slots
// are always a prefix (0 to OutQueuedSlots - 1); the head is slot 0, and taking it moves every later
// slot down by one. Everything here is guarded by OutLock; the counters are atomics so that the
// waits may read them without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locks.h"

// Guards the playout queue, the output device and its two buffers (playout.h).
extern platform::CriticalSection OutLock;

inline constexpr int OutSlotCount = 199;
inline constexpr int OutSlotBytes = 640;   // one block of 8000 Hz 16-bit mono PCM
inline constexpr int NoFreeOutSlot = 200;  // FindFreeOutSlot on a full queue

extern uint8_t* cBuf;                           // OutSlotCount slots; allocated by OutOpen, 0 when closed
extern uint8_t cBufBusy[OutSlotCount];          // 1 = the slot holds a block
extern std::atomic<uint32_t> OutQueuedSlots;    // blocks waiting
extern std::atomic<uint32_t> OutFreeSlots;      // free slots; 0 while the queue is closed
extern std::atomic<uint8_t> OutQueueOpen;       // cBuf is allocated; set and cleared under OutLock
extern uint64_t OutTakenBlocks;                 // heads taken since the start, never reset

// The caller holds OutLock for each of these.
int FindFreeOutSlot();                          // first free slot, or NoFreeOutSlot
void MarkOutSlotQueued(int slot);               // the slot's block was just written
void TakeOutHead();                             // slot 0 leaves; the rest moves down
void DropOutSlot(int slot);                     // a busy slot leaves; the later ones move down
// The busy slot whose block is the quietest (the first of equals), or NoFreeOutSlot when none is;
// its level (levels.h) into *level when given.
int QuietestOutSlot(int* level = nullptr);
// Empties the queue; with open false it is closed as well (OutFreeSlots 0).
void ResetOutQueue(bool open);
