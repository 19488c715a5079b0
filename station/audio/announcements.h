// The announcements: the own one recorded into OwnAdvName on the options panel, the peer's one
// (PeerAdvName and its variants "2" and "3") played over the local radio at the peer's interval.
#pragma once

#include <atomic>
#include <cstdint>

extern double LastAdvTime;  // monotonic day count of the last announcement played
// Set by PlayAdvertisement while it plays the peer's file (GUI thread): a newer file that arrives
// meanwhile is refused, and the one being played is kept.
extern std::atomic<uint8_t> PeerAdvPlaying;
extern int AdvRotation;     // 1 to 3: which of the peer's files plays next; GUI thread

// AudioSendEnabled and NoUdpLink as they were when AdvRecBtn went down, and the link-up count
// then (VoxOn is kept in SavedVoxOn of the radio routines); written and read by the button's
// handlers on the GUI thread.
extern uint8_t SavedAudioSend;
extern uint8_t SavedNoUdpLink;
extern uint32_t SavedUdpLinkUps;

// Keys the radio, has the far station mute its outgoing audio, plays the peer's announcement and
// releases everything again; GUI thread, returns when the playback has ended.
void PlayAdvertisement();
