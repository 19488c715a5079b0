/*
 * Replays the stored reception held in RecBuffer through the decoder and the playout queue.
 * PlayRecBuffer checks the buffer and the one-playback guard, mutes the far station when it was
 * not muted yet, pins JitterBuffers to 3, and locks and rewinds the buffer. It then hands a
 * command count to PlayRecordedCommands between two decoder restarts. Afterwards it restores the
 * jitter setting, unlocks the buffer and settles the peer's mute.
 */
#include "station/audio/replay.h"

#include <cstring>

#include "platform/gui.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/buffers.h"
#include "station/audio/formats.h"
#include "station/audio/playout.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/reception.h"
#include "station/audio/rfile_player.h"
#include "station/audio/transmission.h"
#include "station/log.h"
#include "station/relay_globals.h"
#include "station/settings.h"

namespace {

// Early marks a failed block read or an unknown code; only Normal lets a peer that was muted
// before the replay be muted again.
enum class ReplayEnd { Normal, Early };

// Plays the recorded commands in order, count of them, each followed by a 20 ms pause.
ReplayEnd PlayRecordedCommands(RecBuffer& buffer, int count) {
    for (int i = 0; i < count; ++i) {
        uint8_t code = 0;
        buffer.Read(&code, 1);
        switch (code) {
        case StreamSound: {
            WaitFreeOutBuffer();
            uint8_t block[MaxEncodedBlock];
            const int size = OutBlockSize;
            // The block length comes from OutBlockSize, not from the buffer; a length beyond the
            // local block or a short read ends the replay.
            if (size <= 0 || size > MaxEncodedBlock || buffer.Read(block, size) != size) {
                SrvLog("PlayRecBuffer: R_SOUND Block read error ");
                return ReplayEnd::Early;
            }
            platform::CriticalSectionGuard decode(DecodeLock);
            if (OutSrcBuffer != nullptr) {
                std::memcpy(OutSrcBuffer, block, static_cast<size_t>(size));
                OutDecompressBuffer(0);
            }
            break;
        }
        case StreamSilence: {
            WaitFreeOutBuffer();
            platform::CriticalSectionGuard decode(DecodeLock);
            FillSilence(&SilenceFill);
            break;
        }
        case StreamFinish:
            // The finish mark drains the queue while work runs and unlocks the buffer, but the
            // loop still goes on until count commands have been read.
            DrainOutQueue(true, [] { return WorkRunning != 0; });
            PlaybackOver();
            DelayMs(100);
            buffer.Locked = 0;
            break;
        default:
            return ReplayEnd::Early;
        }
        DelayMs(20);
    }
    return ReplayEnd::Normal;
}

}  // namespace

void PlayRecBuffer() {
    RecBuffer* buffer = RecBufferInst;
    if (buffer == nullptr || buffer->Writing || buffer->Count < 3) return;
    const PlaybackScope playback("PlayRecBuffer");
    if (!playback.Acquired()) return;
    PlayerSurroundings* surroundings = CurrentPlayerSurroundings();

    // True when the peer was not muted yet: the replay mutes it now and unmutes it at the end.
    const bool mutedHere = surroundings != nullptr && !surroundings->PeerMuted();
    if (mutedHere) surroundings->SendPeerMute(true);
    const int32_t savedJitterBuffers = JitterBuffers;
    JitterBuffers = 3;
    const int count = buffer->Count;
    OutMode = WMU_PlayOFF;
    buffer->Locked = 1;
    buffer->Rewind();

    // The recording is a stream of its own, and what the decoder hears after it is another.
    RestartDecoderStream();
    const ReplayEnd end = PlayRecordedCommands(*buffer, count);
    RestartDecoderStream();

    JitterBuffers = savedJitterBuffers;
    buffer->Locked = 0;
    if (surroundings == nullptr) return;
    if (mutedHere) surroundings->SendPeerMute(false);
    // The far station was muted before the replay: it is asked again, as the replay found it.
    else if (end == ReplayEnd::Normal) surroundings->SendPeerMute(true);
}
