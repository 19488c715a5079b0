#include "platform/keyboard/keyboard.h"

// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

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

}  // namespace

uint8_t GetScrollLockState() {
    std::lock_guard lock(keyboardMutex);
    if (Display* d = XDisplay()) {
        Bool on = False;
        const Atom name = XInternAtom(d, "Scroll Lock", False);
        if (XkbGetNamedIndicator(d, name, nullptr, &on, nullptr, nullptr)) return on ? 1 : 0;
    }
    StandInNotice();
    return standInState ? 1 : 0;
}

bool SetScrollLockState(bool on) {
    std::lock_guard lock(keyboardMutex);
    if (Display* d = XDisplay()) {
        const Atom name = XInternAtom(d, "Scroll Lock", False);
        const bool ok = XkbSetNamedIndicator(d, name, True, on ? True : False, False, nullptr);
        XFlush(d);
        if (ok) return true;
    }
    StandInNotice();
    standInState = on;
    return true;
}

void SetKeyboardNoticeSink(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(keyboardMutex);
    noticeSink = std::move(fn);
}

}  // namespace platform
