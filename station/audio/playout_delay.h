// Holds the delay of a live reception near the depth it started at, from above and from below.
// Two sound cards never run at exactly the same rate: when the far one is faster, the queue grows by
// a block every few seconds or minutes, and so does the delay from the mouth to the ear; when it is
// slower, the queue sinks until the card runs dry. A stall of the receiving station leaves the
// audio of the stall queued behind it. After each received block the depth (blocks queued plus
// blocks with the device) is watched over windows:
// - when its lowest value over a whole window was above the start depth plus a margin, the excess
//   goes: a quiet block (a pause, comfort noise) as soon as one is queued or arrives, else after
//   one more window the softest there is, one an arrival;
// - when its highest value over a whole window was below the start depth less the margin, one
//   block of comfort noise is put in after a quiet arrival, else after any arrival within half a
//   window, so that the card never runs dry for a slower far card.
// The lowest value is what the queue held for good: a burst after a network stall raises the depth
// only for a moment and never causes a drop; the highest one likewise for a late block. A queue
// that runs dry stops the watch; the start rule then starts the device again as for any reception.
// Stored audio handed over faster than it plays (the UDP intake tells) is left alone until its
// last block has left the queue: every block of it is to be heard. The live audio queued behind it
// is then held as after a stall.
#pragma once

#include <cstdint>
#include <functional>

#include "station/audio/delay_rules.h"
#include "station/audio/depth_watch.h"

// The live receive path, after each block or silence it queued: watches the depth while the
// reception plays and drops queued quiet blocks while the depth is above its start. The first drop
// of a reception is logged at once; takes OutLock itself.
void HoldPlayoutDelay();
// The reception is over: the watch restarts, and the drops and the blocks put in, if any, are
// logged as one count each.
void EndPlayoutDelayHold();
// Blocks dropped and blocks of comfort noise put in since the last EndPlayoutDelayHold.
int PlayoutDelayDrops();
int PlayoutDelayInsertions();

// Returned by QueueArrivedBlock for a block that the hold took out on arrival.
inline constexpr int ArrivalDropped = -1;
// Queues one received block of decoded audio (bytes at most one slot) under OutLock, which the
// caller holds. A drop that is due takes the arrival itself out when it is quiet (or the wait for
// a quiet one is over); a block that is due to be put in follows it as comfort noise. The slot of
// the block; NoFreeOutSlot when the queue has none free, ArrivalDropped when the hold took it out.
int QueueArrivedBlock(const uint8_t* pcm, int bytes);

// The UDP intake: the next block or silence queued is a record of a hand-over of stored audio
// (hand_over_pace.h). The hold leaves the queue whole until the last such block has left it.
void NoteStoredAudioArriving();
// A block of stored audio noted is still queued.
bool StoredAudioInQueue();

// Tests put a clock of their own in place (an empty function: the monotonic clock).
void SetPlayoutDelayClockForTests(std::function<uint64_t()> clock);
