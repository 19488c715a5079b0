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
// Receives the one line that tells the stand-in is in use (the station logs it).
void SetKeyboardNoticeSink(std::function<void(const std::string&)> fn);

}  // namespace platform
