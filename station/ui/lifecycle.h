// Starting and stopping the station's work: sockets, hooks, port library, audio, UDP threads.
#pragma once

#include <atomic>
#include <cstdint>

// Inside BeginWork or FinishWork; a close asked for meanwhile waits for them.
extern std::atomic<int32_t> LifecycleBusy;
extern std::atomic<uint8_t> CloseRequested;  // a close came while the station started or stopped
extern std::atomic<uint8_t> InFormClose;     // FormClose is running
extern std::atomic<uint8_t> CloseDone;       // FormClose has run; the window may close

// Marks the station as busy starting or stopping for one scope; a close that came meanwhile
// follows as soon as the outermost scope ends.
class LifecycleScope {
public:
    LifecycleScope();
    ~LifecycleScope();
    LifecycleScope(const LifecycleScope&) = delete;
    LifecycleScope& operator=(const LifecycleScope&) = delete;
};

// rereadOptions: the options file is read again near the end, for the settings it holds now; a
// start that has just read it passes false, so that a damaged file gives its box once.
void BeginWork(bool rereadOptions = true);
void FinishWork();

// Puts the life-cycle flags above and those of relay_globals.h back to their load-time values.
void ResetLifecycleState();
