// PTT, the F lines and the muting of the outgoing audio: the local radio keyed through the
// parallel port or the Scroll Lock key state, and the one-byte commands to the peer.
#pragma once

#include <atomic>
#include <cstdint>

// The answers these routines send (the station's code table; the link checks them against it).
inline constexpr uint8_t AnswerPttOn = 19;   // R_COMMAND_ABON_PTT_ON_OK
inline constexpr uint8_t AnswerPttOff = 20;  // R_COMMAND_ABON_PTT_OFF_OK
inline constexpr uint8_t AnswerF1 = 26;      // R_COMMAND_F1_OK; F2 and F3 follow
inline constexpr uint8_t AnswerOutOff = 29;  // R_COMMAND_OUT_OFF_OK
inline constexpr uint8_t AnswerOutOn = 30;   // R_COMMAND_OUT_ON_OK

// Data bits of the parallel port: PTT, then F1 to F3.
inline constexpr uint16_t PttBit = 1;

extern double LastPttTime;               // monotonic day count of the last keying or unkeying
extern std::atomic<uint8_t> ThisPttHeld; // the THIS panel (or a playback) holds the radio keyed
extern std::atomic<uint8_t> SavedVoxOn;  // VoxOn before a manual transmission suspended it
// The peer keyed this radio and its voice has not started playing yet; cleared by any release
// and by the end of the peer's transmission (any thread).
extern std::atomic<uint8_t> PeerKeyAwaitsVoice;

// Sends the one-byte command c to the logged-in, linked peer(s): the server to every connection
// whose peer slot is logged in, the client on its connection. True exactly when the link was up
// and the send did not fail; a failed send drops the link (server reset, client reconnection).
// Any thread.
bool SendPTTOn(uint8_t c);

// GUI thread. Each call does its whole work, also when the radio is already in that state.
void SetPTTOn();
void SetPTTOff();
// The peer asks for this radio (its PTT, or a stored transmission about to be handed over): keyed
// at once, though its voice fills the jitter queue only some 200 ms later. Until that voice plays,
// for at most RxGapTime, the status tick does not release the radio for want of playing audio;
// without this the start of every remote transmission could be cut off by a release and re-key.
void KeyForPeer();
// True while such a key waits for its voice; seeing the voice play ends the wait. GUI thread.
bool PeerVoiceAwaited();
// Keys the radio and holds it keyed, so that the end of a reception (no audio playing) cannot
// release it meanwhile; or releases it and the hold. For a playback or the call signal.
void HoldPTT(bool on);
// Brings the Scroll Lock toggle to the wanted state by a key press and release.
void SetScrollLockPTT(bool on);
// A 250 ms pulse on an F line and its answer to the peer(s); nothing at all while the F lines are
// off or the port library is missing.
void F1Click();
void F2Click();
void F3Click();

// Any thread: the flag changes at once, the panel follows on the GUI thread.
void SetOutOn();   // mutes this station's outgoing audio
void SetOutOff();  // unmutes it
void ToggleOut();

// The link to the peer was lost: a radio the far station keyed (its commands or its audio) is
// released; one held by this station's own THIS panel stays keyed. GUI thread.
void ReleasePttOfLostLink();
