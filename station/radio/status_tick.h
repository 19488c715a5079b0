// The steps of the 100 ms status tick that keep the playout and the local radio in step with the
// reception, and the level meters. The window's tick calls them in order and shows what they give;
// they run on the GUI thread and may nest (each waits with the event loop running).
#pragma once

#include <cstdint>

extern int32_t MeterTicks;  // ticks since the last meter update
extern double MeterSum;     // InputLevel summed since then; restarts at 1.0

// What the meters show after a third tick.
struct MeterReading {
    int trackLevel = 0;   // the level track bars of the options panel, at most 2000
    int volBar = 0;       // the REMOTE level bar, 0 without the link
    int levelBar = 0;     // the input level bar
    int memoryBar = -1;   // the store-and-forward buffer's fill in percent; -1 without the buffer
};
// Counts one tick; true on every third, with the reading in out.
bool MeterStep(bool linkUp, MeterReading& out);

// Pushes a stalled playout and ends a reception that is over.
void PlayoutWatchdog();
// The reception owner's tick (reception_events.h): its time-outs, among them the break after
// PttOffTime of keying in one go. The watchdog above is its outer bound, never a second decider.
void FollowReception();
