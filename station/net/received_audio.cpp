#include "station/net/received_audio.h"

#include <algorithm>

#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/playout_delay.h"
#include "station/audio/playout_queue.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/net/command_codes.h"
#include "station/radio/ptt.h"
#include "station/radio/reception_keying.h"
#include "station/relay_globals.h"
#include "station/settings.h"

bool DecodeReceivedBlock(const uint8_t* block, int size, int last) {
    if (size != OutBlockSize) return false;
    platform::CriticalSectionGuard decode(DecodeLock);
    if (OutSrcBuffer == nullptr) return true;  // the playout side is not open
    std::copy(block, block + size, OutSrcBuffer);
    OutDecompressBuffer(last);
    HoldPlayoutDelay();
    return true;
}

void ReceiveSilence() {
    platform::CriticalSectionGuard decode(DecodeLock);
    FillSilence(&SilenceFill);
    HoldPlayoutDelay();
}

bool PlayoutHasRoom() {
    // WaitFreeOutBuffer waits while fewer than two slots are free.
    return !OutQueueOpen || OutFreeSlots >= 2;
}

void EndReception(int silences, const std::function<bool()>& goOn) {
    // Marked on arrival: a new transmission may begin while the queue still drains.
    RestartDecoderStream();
    PeerKeyAwaitsVoice = 0;  // the peer's transmission is over: the radio follows the drain
    // Only a reception that plays or waits in the queue is played to its end. An end without one
    // (its audio was lost on the way, or the reception is already over) would otherwise key the
    // radio for a slot of comfort noise and hold the command stream while it waits.
    if (Playing != 0 || OutBlocksUnheard() > 0) {
        Playing = 1;
        for (int i = 0; i < silences; ++i)
            if (WaitFreeOutBuffer() != 200) ReceiveSilence();
        // A device that stopped taking blocks, or an OutStart that waits out its own limit at every
        // step, cannot hold the receiver longer than the drain's bound.
        DrainOutQueue(true, goOn);
    }
    // The end mark closes the reception being recorded; written after the recording has ended, it
    // would start a new one and leave "Repeat last" nothing to play.
    if (RecBufferInst != nullptr && RecBufferInst->Writing) {
        const uint8_t finish = R_FINISH;
        RecBufferInst->Write(&finish, 1);
    }
    ReceptionOver();
    // The last block has been played: the radio goes free now, not at the next status tick.
    ReleaseAfterReception();
}
