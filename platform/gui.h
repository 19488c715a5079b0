// The GUI thread and the hand-over to it: pumping the event loop, queued calls from workers.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Call once on the thread that owns the windows, before any worker starts.
void MarkGuiThread();
bool IsGuiThread();

// Runs the pending events of the GUI thread once; does nothing on other threads.
void ProcessMessages();
// As ProcessMessages, but sleeps in the event loop until at least one event has come.
void WaitForMessages();

// Queues fn to run on the GUI thread and returns at once; calls from one thread keep their order.
void RunOnGui(std::function<void()> fn);
// As RunOnGui, but fn runs once at least ms milliseconds from now (a single-shot timer of the GUI
// thread's event loop).
void RunOnGuiAfter(uint32_t ms, std::function<void()> fn);

// A plain sleep that pumps nothing.
void SleepMs(uint32_t ms);

}  // namespace platform

// Waits at least ms milliseconds; on the GUI thread the event loop keeps running meanwhile, on
// other threads it only sleeps. Keeps the design's name, as every part of the station calls it.
void DelayMs(uint32_t ms);
