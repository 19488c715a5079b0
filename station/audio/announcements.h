// The announcements: the peer's one played over the radio at its interval.
#pragma once

extern double LastAdvTime;  // monotonic day count of the last announcement played

void PlayAdvertisement();   // keys the radio, plays the peer's announcement
