// The reception owner (station/audio/reception_events.h) keys and releases the radio through the
// PTT routines of ptt.h; this installs them as its key action.
#pragma once

// BeginWork; until then the owner keys nothing and a playout starts at once.
void InstallReceptionKeying();
