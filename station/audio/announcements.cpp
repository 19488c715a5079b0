// Stand-in: no announcement is played yet; the schedule only stamps its time.
#include "station/audio/announcements.h"

double LastAdvTime = 0;
std::atomic<uint8_t> PeerAdvPlaying{0};

void PlayAdvertisement() {}
