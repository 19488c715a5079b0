// The radio released when the program ends without its shutdown (an abort, a crash, a fatal error
// of the toolkit, a lost display): the data port cleared at once from wherever the end comes,
// a signal handler included, and no port write after it.
#pragma once

#include <cstdint>

#include "station/radio/port_library.h"

// Every write to the data port goes through here: the port library's Out32 at LptBase, unless the
// radio has been released for the end. The library is looked up at each write: a wait that pumps
// may let the stop of work release it. GUI thread.
void WriteDataPort(uint16_t value);

// The Out32 entry and the data port's address kept where a signal handler can reach them: set
// once the library is loaded, taken back before it goes (waiting for a release under way).
void ArmRadioRelease(Out32Func out, uint16_t port);
void DisarmRadioRelease();
// The library said at its load that it refused the port: the end's write goes nowhere. Until the
// next arming.
void MarkPortRefused();

// Async-signal-safe, any thread: from now on no port write is made, and the data port is cleared
// (PTT and the F lines) once a write under way has ended. True when the port was written, false
// when nothing is armed, the write failed or the library refused the port.
bool ReleaseRadioAtOnce();

// Nothing armed and nothing released, as at a start: for a new start in the same process (the
// in-process tests).
void ResetRadioRelease();

// The station's last word (platform::LastWord): the radio released, then why the program ends
// written into the server log.
void StationLastWord(const char* reason);
