// A tick switched off around socket I/O keeps its place in time: switched on again, it fires when
// it was due (at once when that moment passed meanwhile) and then at its full interval again, so
// traffic that comes more often than the interval cannot hold the tick off for good.
#pragma once

class QObject;
class QTimer;

// A stopped coarse timer named name, with interval ms, owned by owner (which may be nullptr).
// Coarse timers are moved by up to 5 % of their interval onto shared boundaries of the clock
// (multiples of 100, 200 and 500 ms, whole seconds), so after a start or a late tick the running
// timers come back onto one 100 ms beat and wake the thread together.
QTimer* NewTick(QObject* owner, const char* name, int interval);

// Stops the timer and notes when its next tick was due; a nested call keeps the first note.
void SuspendTick(QTimer& timer);
// Starts the timer towards the noted tick, or with its full interval when nothing was noted. A
// timer already running is left as it is: starting it again would push its tick back.
void ResumeTick(QTimer& timer);
