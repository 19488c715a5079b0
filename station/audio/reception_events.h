// The station's one reception owner (reception_owner.h) under its lock: the playout, the receive
// paths, the radio's requests and the status tick tell it what happened, and it alone keys and
// releases the radio, through the key action the radio installs. The port is written on the GUI
// thread; a decision made on another thread is handed to it and never waited for.
#pragma once

#include <cstdint>
#include <functional>

// Writes the port for on (PTT keyed or released), then the radio's state and what follows it (the
// panel, the answers to the peers). GUI thread; may wait with the event loop running, so it runs
// with no lock held.
using RadioKeyAction = std::function<void(bool on)>;
// nullptr: nothing keys (the voice path alone, a station starting): a playout starts at once.
void SetRadioKeyAction(RadioKeyAction action);

// The playout (under OutLock): blocks go to a device that holds none. True: it may play them now;
// false: it holds them paused, and StartKeyedPlayout lets it run once the radio is keyed.
bool OwnerPlayoutStarts();
// A block or a silence was queued (any thread).
void OwnerBlockQueued();
// The device returned a played buffer (its worker, under OutLock); unheard: the blocks still
// queued or with the device.
void OwnerBufferPlayed(uint32_t unheard);
// R_FINISH from the peer, over TCP or UDP (any thread): the queue plays out, then the release.
void OwnerFinish();
// The link to the peer is lost (GUI thread): what is queued plays out keyed, then the release.
void OwnerLinkLost();
// The status tick (GUI thread): the time-outs; a stalled last block is started.
void OwnerTick();
// THIS panel, a playback, the call signal (on), and their release. GUI thread.
void OwnerThisPtt(bool on);
// The far operator's REMOTE PTT (command 12, a hand-over's key) and its release (command 13).
// GUI thread.
void OwnerRemotePtt(bool on);
// The work stops or starts: every request and the reception end, the radio is released. GUI thread.
void OwnerStop();
