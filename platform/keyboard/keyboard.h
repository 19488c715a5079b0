// The keyboard's Scroll Lock state, read and set through the X server's named indicator; off X11
// (offscreen, Wayland) a stand-in that keeps its own state and says so once in its log line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The state byte of the Scroll Lock key: 1 when on, 0 when off.
uint8_t GetScrollLockState();
bool SetScrollLockState(bool on);
// A synthetic press and release of the Scroll Lock key. After the release the Scroll Lock LED is
// in the state ledOn: where the keymap does not tie the LED to the key, the layer sets it itself,
// since a radio interface may be wired to the LED.
void PressScrollLockKey();
void ReleaseScrollLockKey(bool ledOn);
// Receives the one line that tells the stand-in is in use (the station logs it).
void SetKeyboardNoticeSink(std::function<void(const std::string&)> fn);

}  // namespace platform
