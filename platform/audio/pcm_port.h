// The sound-system end of a wave device: one backend per file (ALSA, or a file-backed double for
// tests). The device above it keeps the buffer queue. A port that paces itself (a sound card on
// its own crystal) sets the pace of its device; one that moves frames at once (a file) is paced by
// the device on the host clock. Every port call but Interrupt comes from the device's own worker
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/mm_result.h"
#include "platform/wave_format.h"

namespace platform {

enum class PcmDirection { Capture, Playback };

struct PcmTransfer {
    long frames = 0;     // frames moved; negative: the system error code of a fault it could not mend
    bool xrun = false;   // the sound system ran over or dry and was restarted
};

class PcmPort {
public:
    virtual ~PcmPort() = default;
    // Moves at most `frames` frames, waiting at most about waitMs for the sound system (or until
    // Interrupt).
    virtual PcmTransfer Read(uint8_t* data, uint32_t frames, int waitMs) = 0;
    virtual PcmTransfer Write(const uint8_t* data, uint32_t frames, int waitMs) = 0;
    // Playback: frames written and not yet played; -1 when the sound system cannot tell.
    virtual long Pending() = 0;
    // Playback: the owner's audio ends with what was written so far; what the sound system holds
    // back for more plays now.
    virtual void EndOfStream() {}
    // Throws buffered audio away; the next transfer starts the stream afresh.
    virtual void Drop() = 0;
    // True once when the sound system ran dry or over outside a transfer (Pending found it, and
    // everything written has played); the next transfer starts the stream afresh.
    virtual bool TakeXrun() { return false; }

    // True when transfers and Pending follow the sound system's own clock: a read waits for
    // captured frames, a write for room, Pending falls as the card plays.
    virtual bool PacesItself() const { return false; }
    // True when PacesItself is a guess from how the sound system describes itself (ALSA's chain
    // of plugins): the device then watches how fast the port really moves audio.
    virtual bool PaceIsGuessed() const { return false; }
    // Ports that pace themselves, playback: waits until at most `frames` frames are still to play,
    // about waitMs at most, or until Interrupt.
    virtual void WaitPending(long frames, int waitMs) {
        (void)frames;
        (void)waitMs;
    }
    // Ends the worker's current or next wait in the port at once; any thread may call it.
    virtual void Interrupt() {}
};

// How the failure text of an open begins on a machine without a sound card.
inline constexpr const char* kNoSoundDevice = "no sound device found";

// Opens device number `device` (0 = the system's default) of a direction in a PCM format; on a
// failure returns its code with a text saying why.
using PcmOpener = std::function<MmResult(PcmDirection direction, uint32_t device, const WaveFormat& format,
                                         std::unique_ptr<PcmPort>& port, std::string& error)>;

MmResult OpenAlsaPcm(PcmDirection direction, uint32_t device, const WaveFormat& format,
                     std::unique_ptr<PcmPort>& port, std::string& error);

// The opener every wave device uses: ALSA unless a test put its own in place (empty: ALSA again).
MmResult OpenPcm(PcmDirection direction, uint32_t device, const WaveFormat& format, std::unique_ptr<PcmPort>& port,
                 std::string& error);
void SetPcmOpenerForTests(PcmOpener opener);

// Lines about the sound devices (open failures, overruns and underruns, sound-system messages) go
// to one sink that the program registers; it may be called from any device thread.
using WaveLogSink = std::function<void(const std::string& line)>;
void SetWaveLogSink(WaveLogSink sink);
void WaveLog(const std::string& line);

}  // namespace platform
