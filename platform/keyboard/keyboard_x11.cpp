#include "platform/keyboard/keyboard.h"

// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::mutex keyboardMutex;
Display* display = nullptr;
bool probed = false;
bool standInState = false;
bool noticeGiven = false;
std::function<void(const std::string&)> noticeSink;

// Opens our own connection to the X server when the application runs on X11.
Display* XDisplay() {
    if (!probed) {
        probed = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) display = XOpenDisplay(nullptr);
    }
    return display;
}

void StandInNotice() {
    if (noticeGiven) return;
    noticeGiven = true;
    if (noticeSink) noticeSink("Keyboard: no X server, Scroll Lock kept by the station itself");
}

bool ReadIndicator(Display* d, bool& on) {
    Bool state = False;
    const Atom name = XInternAtom(d, "Scroll Lock", False);
    if (!XkbGetNamedIndicator(d, name, nullptr, &state, nullptr, nullptr)) return false;
    on = state != False;
    return true;
}

bool WriteIndicator(Display* d, bool on) {
    const Atom name = XInternAtom(d, "Scroll Lock", False);
    const bool ok = XkbSetNamedIndicator(d, name, True, on ? True : False, False, nullptr);
    XSync(d, False);
    return ok;
}

// The key event goes through the X server as a real key would; XSync lets the server act on it
// before the LED is looked at.
void FakeScrollLockKey(Display* d, bool down) {
    const KeyCode code = XKeysymToKeycode(d, XK_Scroll_Lock);
    if (code == 0) return;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
}

}  // namespace

uint8_t GetScrollLockState() {
    std::lock_guard lock(keyboardMutex);
    bool on = false;
    if (Display* d = XDisplay(); d != nullptr && ReadIndicator(d, on)) return on ? 1 : 0;
    StandInNotice();
    return standInState ? 1 : 0;
}

bool SetScrollLockState(bool on) {
    std::lock_guard lock(keyboardMutex);
    if (Display* d = XDisplay(); d != nullptr && WriteIndicator(d, on)) return true;
    StandInNotice();
    standInState = on;
    return true;
}

void PressScrollLockKey() {
    std::lock_guard lock(keyboardMutex);
    if (Display* d = XDisplay()) FakeScrollLockKey(d, true);
}

void ReleaseScrollLockKey(bool ledOn) {
    std::lock_guard lock(keyboardMutex);
    if (Display* d = XDisplay()) {
        FakeScrollLockKey(d, false);
        bool now = false;
        if (ReadIndicator(d, now) && (now == ledOn || WriteIndicator(d, ledOn))) return;
    }
    StandInNotice();
    standInState = ledOn;
}

void SetKeyboardNoticeSink(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(keyboardMutex);
    noticeSink = std::move(fn);
}

}  // namespace platform
