// The announcements: the peer's one played over the radio at its interval.
#pragma once

#include <atomic>
#include <cstdint>

extern double LastAdvTime;  // monotonic day count of the last announcement played
// Set by PlayAdvertisement while it plays the peer's file (GUI thread): a newer file that arrives
// meanwhile is refused, and the one being played is kept.
extern std::atomic<uint8_t> PeerAdvPlaying;

void PlayAdvertisement();   // keys the radio, plays the peer's announcement
