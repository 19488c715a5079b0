#include "station/radio/reception_keying.h"

#include "platform/gui.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/buffers.h"
#include "station/audio/playout.h"
#include "station/audio/rec_buffer.h"
#include "station/radio/ptt.h"
#include "station/settings.h"

namespace {

// A replay plays on the speaker alone: it never keys the radio.
bool Replaying() { return RecBufferInst != nullptr && RecBufferInst->Locked; }

bool KeysARadio() { return TXMode == 2 || TXMode == 3; }

class ReceptionKeying final : public PlayoutRadio {
public:
    bool ReadyForPlayout() override { return TXOn || !KeysARadio() || Replaying(); }
    void KeyForPlayout() override {
        platform::RunOnGui([] {
            if (!TXOn && !Replaying()) SetPTTOn();
            // Also when nothing was keyed (a replay began meanwhile): the playout never stays held.
            StartKeyedPlayout();
        });
    }
};

ReceptionKeying& Keying() {
    static ReceptionKeying keying;
    return keying;
}

}  // namespace

void InstallReceptionKeying() { SetPlayoutRadio(&Keying()); }

void ReleaseAfterReception() {
    platform::RunOnGui([] {
        if (TXOn && !Playing && OutBlocksUnheard() == 0 && !ThisPttHeld && !PeerVoiceAwaited()) SetPTTOff();
    });
}
