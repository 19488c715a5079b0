// The receive control: the hooks that watch the mouse button or a key, and their events.
#pragma once

#include <atomic>
#include <cstdint>

// Thread mouse and keyboard hooks of the receive control; 0 when none is installed.
extern uintptr_t mhhook;
extern uintptr_t hhook;
extern std::atomic<int32_t> MouseEvent;
extern std::atomic<int32_t> KeyEvent;

bool InstallMouseHook();
bool InstallKeyboardHook();
void RemoveHooks();
