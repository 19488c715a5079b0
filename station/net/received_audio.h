// What every receiver of the link does with received audio, over UDP and over TCP alike: a block
// decoded into the playout queue, a slot of silence, and the end of a reception.
#pragma once

#include <cstdint>

// Decodes one SoundBlock into the queue under DecodeLock; nothing while the playout side is closed.
// last marks the final block of a transmission. False when size is not the decoder's block size.
// Both this and ReceiveSilence then hold the delay of the reception near its start depth.
bool DecodeReceivedBlock(const uint8_t* block, int size, int last);
void ReceiveSilence();
// A block or a silence can be queued now without waiting for a free slot (or the queue is closed,
// and the block is dropped at once).
bool PlayoutHasRoom();

// The end of a reception on R_FINISH, never waited for. While one plays or waits in the queue:
// up to `silences` slots of silence where the queue has room now, a dry device started for its
// last blocks; the recording in progress ends with R_FINISH; the reception owner is told, and it
// releases the radio and ends the reception once the device has played the last block. Without a
// reception it ends at once. Any thread.
void EndReception(int silences);
