#include "station/net/received_audio.h"

#include <algorithm>

#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/playout_delay.h"
#include "station/audio/playout_queue.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/audio/reception_events.h"
#include "station/net/command_codes.h"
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

void EndReception(int silences) {
    // Marked on arrival: a new transmission may begin while the queue still drains.
    RestartDecoderStream();
    // Only a reception that plays or waits in the queue is played to its end. An end without one
    // (its audio was lost on the way, or the reception is already over) would otherwise key the
    // radio for a slot of comfort noise.
    const bool receiving = Playing != 0 || OutBlocksUnheard() > 0;
    if (receiving) {
        Playing = 1;
        // Never waited for: silences only where the queue has room now.
        for (int i = 0; i < silences && PlayoutHasRoom(); ++i) ReceiveSilence();
        // The last blocks on a device that ran dry are fewer than a start needs: they start now.
        if (OutQueuedSlots > 0 && OutMode != WMU_PlayON) OutStart();
        // The transmission's audio ends with what is queued now: a sound server is told at once,
        // so that it plays the tail it would otherwise keep back for more.
        EndOutStream();
    }
    // The end mark closes the reception being recorded.
    if (RecBufferInst != nullptr && RecBufferInst->Writing) {
        const uint8_t finish = R_FINISH;
        RecBufferInst->Write(&finish, 1);
    }
    // The reception owner releases the radio once the device has played the last block, and ends
    // the reception then; without one it is over now.
    if (!receiving) ReceptionOver();
    OwnerFinish();
}
