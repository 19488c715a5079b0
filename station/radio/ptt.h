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
extern std::atomic<uint8_t> ThisPttHeld; // the THIS panel (or a playback) holds the radio (HoldPTT)
extern std::atomic<uint8_t> SavedVoxOn;  // VoxOn before a manual transmission suspended it

// Sends the one-byte command c to the logged-in, linked peer(s): the server to every connection
// whose peer slot is logged in, the client on its connection. True exactly when the link was up
// and the send did not fail; a failed send drops the link (server reset, client reconnection).
// Any thread.
bool SendPTTOn(uint8_t c);

// The reception owner's key action (reception_events.h), and nobody else's: the port written,
// then TXOn, the THIS panel and the answer to the peer(s). GUI thread. Each call does its whole
// work, also when the radio is already in that state.
void SetPTTOn();
void SetPTTOff();
// The requests that the reception owner weighs with the reception's own (docs/architecture.md,
// "Who keys the radio"). GUI thread; each is carried out before it returns.
// The peer asks for this radio (its PTT, or a stored transmission about to be handed over): keyed
// at once; the key waits for the peer's voice at most RxGapTime, then the reception holds it.
void KeyForPeer();
// Command 13: the peer's request ends; a reception that plays keeps the radio keyed.
void ReleaseForPeer();
// The THIS panel, a playback or the call signal holds the radio keyed (on), or no longer.
void HoldPTT(bool on);
// The work starts or stops: every request and reception end, the radio is released.
void ReleasePttForStop();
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

// The link to the peer was lost: the peer's request ends, what its audio left queued plays out
// keyed, then the radio is released; one held by this station's own THIS panel stays keyed. GUI
// thread.
void ReleasePttOfLostLink();
