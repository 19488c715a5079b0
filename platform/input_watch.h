// Watching the mouse buttons and keys that reach the program's own windows, as the receive
// control needs them: an application-wide filter on the GUI thread that sees each press and
// release once, ignores auto-repeat and never takes an event away from its window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class WatchedButton { Left, Right, Other };
struct MouseWatchEvent {
    bool press = false;  // false: a release
    WatchedButton button = WatchedButton::Other;
};

enum class WatchedKey { Enter, Escape, F11, Other };
struct KeyWatchEvent {
    bool down = false;   // false: the key goes up
    WatchedKey key = WatchedKey::Other;
    std::string text;    // what the key types with the current keyboard state, UTF-8; may be empty
};

// Each returns a handle for RemoveInputWatch, or 0 when there is no application to watch.
// GUI thread only; fn runs there.
uintptr_t WatchMouse(std::function<void(const MouseWatchEvent&)> fn);
uintptr_t WatchKeys(std::function<void(const KeyWatchEvent&)> fn);
void RemoveInputWatch(uintptr_t handle);

}  // namespace platform
