// Stand-ins: no hook watches the mouse or the keyboard yet; installing one always succeeds.
#include "station/radio/receive_control.h"

uintptr_t mhhook = 0;
uintptr_t hhook = 0;
std::atomic<int32_t> MouseEvent{0};
std::atomic<int32_t> KeyEvent{0};

bool InstallMouseHook() { return true; }
bool InstallKeyboardHook() { return true; }
void RemoveHooks() {}
