// The receive control: what tells this station that its radio receives (the parallel port's status
// line, the right mouse button, F11, the manual "PTT  START" and "PTT  STOP" buttons), so that it
// starts and ends its transmissions to the peer. Everything here runs on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {
struct MouseWatchEvent;
struct KeyWatchEvent;
}  // namespace platform

// The mouse and keyboard watches of receive modes 4 and 5; 0 when none is installed.
extern uintptr_t mhhook;
extern uintptr_t hhook;
// The latest event of each, until the status tick takes it: mouse 1 right button pressed,
// 2 released; key 11 F11 pressed, 12 released, 2 Enter, 1 Esc, or the character another key typed.
extern std::atomic<int32_t> MouseEvent;
extern std::atomic<int32_t> KeyEvent;

extern std::atomic<uint8_t> ManualRecording;  // the running transmission was started by "PTT  START"
extern double ManualStartTime;                // monotonic day count of the last "PTT  START"
extern std::atomic<int32_t> LptRxData;        // the last status-port value, signed

// The event, cleared when it was not 0.
int32_t GetMouseEvent();
int32_t GetKeyEvent();
void MouseProc(const platform::MouseWatchEvent& event);
void KeyboardProc(const platform::KeyWatchEvent& event);
bool InstallMouseHook();
bool InstallKeyboardHook();
void RemoveHooks();

// Recording := 0 and FinishWriting: the one way every source ends a transmission.
void EndTransmission();
// The status tick runs this first: the receive source that RXMode names starts or ends a
// transmission.
void PollReceiveControl();

// "PTT  START": true when it started a transmission (the buttons then swap).
bool StartManualTransmission();
// "PTT  STOP" and the manual limit: true when they ended one (the buttons swap back).
bool StopManualTransmission();
bool ManualLimitStep();
