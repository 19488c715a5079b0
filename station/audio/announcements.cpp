#include "station/audio/announcements.h"

#include <string>

#include "platform/files.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/playout_queue.h"
#include "station/audio/reception.h"
#include "station/audio/rfile_player.h"
#include "station/relay_globals.h"
#include "station/settings.h"

double LastAdvTime = 0;
std::atomic<uint8_t> PeerAdvPlaying{0};
int AdvRotation = 1;
uint8_t SavedAudioSend = 0;
uint8_t SavedNoUdpLink = 0;
uint32_t SavedUdpLinkUps = 0;

namespace {

// The peer's base file under PeerAdvLock, or a variant (which nothing writes) without it.
void PlayPeerFile(int rotation) {
    if (rotation > 1) {
        const std::string variant = PeerAdvName + std::to_string(rotation);
        if (platform::FileExists(variant)) {
            PlayRFile(variant);
            return;
        }
    }
    platform::CriticalSectionGuard guard(PeerAdvLock);
    // The playback pumps messages: a new file from the peer that arrives meanwhile is refused.
    PeerAdvPlaying = 1;
    PlayRFile(PeerAdvName);
    PeerAdvPlaying = 0;
}

void AdvanceRotation() { AdvRotation = AdvRotation >= 3 ? 1 : AdvRotation + 1; }

// Gives back what an announcement took: the far station's mute and label, then the radio.
class AdvertisementRelease {
public:
    AdvertisementRelease(PlayerSurroundings& surroundings, bool mutedHere)
        : surroundings_(surroundings), mutedHere_(mutedHere) {}
    ~AdvertisementRelease() {
        // A played-out announcement leaves the reception state set; with it the status tick would
        // key the radio again for a few seconds of comfort noise after the release.
        if (OutQueuedSlots == 0) PlaybackOver();
        if (mutedHere_) surroundings_.SendPeerMute(false);
        surroundings_.SendPeerAdvPlaying(false);
        surroundings_.HoldRadio(false);
        surroundings_.ShowAdvPlaying(false);
    }
    AdvertisementRelease(const AdvertisementRelease&) = delete;
    AdvertisementRelease& operator=(const AdvertisementRelease&) = delete;

private:
    PlayerSurroundings& surroundings_;
    bool mutedHere_;
};

}  // namespace

void PlayAdvertisement() {
    if (!PeerAdvOn || !PlayAllowed) return;
    PlayerSurroundings* surroundings = CurrentPlayerSurroundings();
    if (surroundings == nullptr) {
        PlayPeerFile(AdvRotation);
        AdvanceRotation();
        return;
    }
    surroundings->HoldRadio(true);
    surroundings->ShowAdvPlaying(true);
    // R_ADV_PLAY_ON goes out only together with the mute request.
    const bool mutedHere = !surroundings->PeerMuted();
    if (mutedHere) {
        surroundings->SendPeerMute(true);
        surroundings->SendPeerAdvPlaying(true);
    }
    // However the playback ends (played, failed, stopped with the station), all is released.
    const AdvertisementRelease release(*surroundings, mutedHere);
    PlayPeerFile(AdvRotation);
    AdvanceRotation();
}
