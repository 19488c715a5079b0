// What every receiver of the link does with received audio, over UDP and over TCP alike: a block
// decoded into the playout queue, a slot of silence, and the end of a reception.
#pragma once

#include <cstdint>
#include <functional>

// Decodes one SoundBlock into the queue under DecodeLock; nothing while the playout side is closed.
// last marks the final block of a transmission. False when size is not the decoder's block size.
// Both this and ReceiveSilence then hold the delay of the reception near its start depth.
bool DecodeReceivedBlock(const uint8_t* block, int size, int last);
void ReceiveSilence();
// A block or a silence can be queued now without waiting for a free slot (or the queue is closed,
// and the block is dropped at once).
bool PlayoutHasRoom();

// The end of a reception on R_FINISH. While one plays or waits in the queue: up to `silences`
// slots of silence where the queue has room, then the queue drains in 40 ms steps, for at most
// its length in 40 ms blocks plus 2 s and only while goOn() holds. Without one nothing is queued
// and nothing waits. Then the reception's levels are cleared and a recording in progress ends
// with R_FINISH.
// On the GUI thread the steps pump events, so the caller must hold no lock that a worker takes.
void EndReception(int silences, const std::function<bool()>& goOn);
