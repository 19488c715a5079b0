/*
 * Turns the receive sources into starts and ends of transmissions. The mouse and keyboard watch
 * callbacks only store the latest event code in atomics. PollReceiveControl, run from the status
 * tick, takes and clears that code, or reads the parallel status port, as RXMode selects, and
 * calls StartACMRec or EndTransmission. The manual buttons save VoxOn and clear it while their
 * transmission runs, and EndManual restores it. ManualLimitStep ends a manual transmission once it
 * has run longer than PttOffTime.
 */
#include "station/radio/receive_control.h"

#include "platform/abrupt_end.h"
#include "platform/clock.h"
#include "platform/input_watch.h"
#include "station/audio/transmission.h"
#include "station/audio/vox.h"
#include "station/log.h"
#include "station/radio/port_library.h"
#include "station/radio/ptt.h"
#include "station/settings.h"

uintptr_t mhhook = 0;
uintptr_t hhook = 0;
std::atomic<int32_t> MouseEvent{0};
std::atomic<int32_t> KeyEvent{0};
std::atomic<uint8_t> ManualRecording{0};
double ManualStartTime = 0;
std::atomic<int32_t> LptRxData{0};

namespace {

// exchange reads and clears in one step, so an event a watch stores between the read and the clear
// is not lost; of several events within one tick only the latest survives.
int32_t TakeEvent(std::atomic<int32_t>& event) { return event.exchange(0); }

void PollStatusPort() {
    // Copies the function pointer once, so the null check and the call see the same value.
    Inp32Func in = pInp32Func;
    if (in == nullptr) return;
    try {
        // The end's handler never runs inside the library on this thread (it takes the library's lock).
        const platform::AbruptEndHeld held;
        // The status port is one above LptBase.
        LptRxData = in(static_cast<uint16_t>(LptBase + 1));
    } catch (...) {
        SrvLog("InfoTimer1: pInp32Func ERROR");
        return;
    }
    // The comparison is signed. With the default threshold of 128, a reading of 200 starts a
    // transmission and 100 ends a running one.
    if (LptRxData > LptRxThreshold) {
        if (!Recording) StartACMRec();
    } else if (Recording) {
        EndTransmission();
    }
}

// A press starts a transmission; a release ends only one that is running, so a click shorter than
// a tick, or the release that the stop of work leaves behind, sends no stray end to the peer.
void PressAndRelease(int32_t event, int32_t press, int32_t release) {
    if (event == press) {
        if (!Recording) StartACMRec();
    } else if (event == release && Recording) {
        EndTransmission();
    }
}

void EndManual() {
    EndTransmission();
    VoxOn = SavedVoxOn.load();
    ManualRecording = 0;
}

}  // namespace

int32_t GetMouseEvent() { return TakeEvent(MouseEvent); }
int32_t GetKeyEvent() { return TakeEvent(KeyEvent); }

void MouseProc(const platform::MouseWatchEvent& event) {
    if (event.button != platform::WatchedButton::Right) return;
    // 1 on press, 2 on release; other buttons leave the last stored event in place.
    MouseEvent = event.press ? 1 : 2;
}

void KeyboardProc(const platform::KeyWatchEvent& event) {
    using platform::WatchedKey;
    // Of all key releases only F11's is recorded, as 12; the others leave KeyEvent as it was.
    if (!event.down) {
        if (event.key == WatchedKey::F11) KeyEvent = 12;
        return;
    }
    switch (event.key) {
    case WatchedKey::Enter:
        KeyEvent = 2;
        break;
    case WatchedKey::Escape:
        KeyEvent = 1;
        break;
    case WatchedKey::F11:
        KeyEvent = 11;
        break;
    default:
        // A key with no text stores 0; otherwise the first byte goes through uint8_t, so the
        // stored code is 0 to 255 and never negative.
        KeyEvent = event.text.empty() ? 0 : static_cast<uint8_t>(event.text[0]);
        break;
    }
}

bool InstallMouseHook() {
    mhhook = platform::WatchMouse(MouseProc);
    // A 0 handle from the platform reports failure and leaves mhhook at 0, the "none installed"
    // mark.
    return mhhook != 0;
}

bool InstallKeyboardHook() {
    hhook = platform::WatchKeys(KeyboardProc);
    return hhook != 0;
}

void RemoveHooks() {
    platform::RemoveInputWatch(mhhook);
    platform::RemoveInputWatch(hhook);
    // Both handles go back to 0 after removal, matching the header's "0 when none is installed".
    mhhook = 0;
    hhook = 0;
}

void EndTransmission() {
    Recording = 0;
    FinishWriting();
}

void PollReceiveControl() {
    // Modes 1 and 3, and any other value, start or end nothing from this tick.
    switch (RXMode) {
    case 2:
        PollStatusPort();
        break;
    case 4:
        PressAndRelease(GetMouseEvent(), 1, 2);
        break;
    case 5:
        PressAndRelease(GetKeyEvent(), 11, 12);
        break;
    default:
        break;
    }
}

bool StartManualTransmission() {
    // The time is stamped before the Recording check, so it is refreshed even when false is
    // returned.
    ManualStartTime = platform::MonotonicNow();
    if (Recording) return false;
    ManualRecording = 1;
    // Saves VoxOn so EndManual can restore it, then turns VOX off while the manual transmission
    // runs.
    SavedVoxOn = VoxOn.load();
    VoxOn = 0;
    StartACMRec();
    return true;
}

bool StopManualTransmission() {
    // Ends any running transmission, manual or not, and restores VoxOn from SavedVoxOn in either
    // case.
    if (!Recording) return false;
    EndManual();
    return true;
}

bool ManualLimitStep() {
    // Times count in days. The default PttOffTime of 0.0012 is 103.68 s, so a manual transmission
    // ends on the first call after that long.
    if (!ManualRecording || !Recording || platform::MonotonicNow() - ManualStartTime <= PttOffTime) return false;
    EndManual();
    return true;
}
