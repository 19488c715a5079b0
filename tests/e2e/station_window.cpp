#include "tests/e2e/station_window.h"

#include <cstdint>

namespace {

constexpr const char* kTitle = "Olvix  Relay  DEMO";

struct Rect {
    int left, top, width, height;
};

// The REMOTE panel and the THIS panel in the client area, and the title strip of the first.
constexpr Rect kClientArea{0, 0, 924, 580};
constexpr Rect kRemotePanel{8, 8, 360, 217};
constexpr Rect kThisPanel{8, 268, 359, 143};
constexpr Rect kRemoteStrip{2, 2, 356, 22};
constexpr uint32_t kRemoteStripRgb = 0xC0C8D8;

struct Place {
    const Rect& panel;
    Rect inPanel;
};

Place PlaceOf(Control control) {
    switch (control) {
    case Control::RemotePtt: return {kRemotePanel, {110, 80, 110, 70}};
    case Control::RemoteF1: return {kRemotePanel, {10, 66, 50, 28}};
    case Control::RemoteF2: return {kRemotePanel, {10, 100, 50, 28}};
    case Control::RemoteF3: return {kRemotePanel, {10, 134, 50, 28}};
    case Control::RemoteCall: return {kRemotePanel, {10, 32, 70, 25}};
    case Control::RemoteMic: return {kRemotePanel, {10, 180, 80, 22}};
    case Control::RemoteMicMark: return {kRemotePanel, {96, 180, 20, 22}};
    case Control::ThisMic: return {kThisPanel, {10, 118, 80, 20}};
    case Control::ThisMicMark: return {kThisPanel, {96, 117, 20, 22}};
    case Control::ManualStart: return {kClientArea, {7, 230, 95, 25}};
    case Control::ManualStop: return {kClientArea, {108, 230, 93, 26}};
    case Control::Bare: return {kClientArea, {378, 60, 66, 120}};
    }
    return {kRemotePanel, {0, 0, 0, 0}};
}

// The control's rectangle in the window.
Rect InWindow(Control control, int menuBar) {
    const Place place = PlaceOf(control);
    return {place.panel.left + place.inPanel.left, menuBar + place.panel.top + place.inPanel.top, place.inPanel.width,
            place.inPanel.height};
}

}  // namespace

bool StationWindow::Find(int boundMs) {
    window_ = display_.FindWindow(kTitle, boundMs);
    if (window_ == 0) return false;
    const auto origin = display_.Origin(window_);
    // A column of the strip left of its centred caption. The strip's sunken frame may put the
    // first row of its colour one pixel low: well within every control's half height.
    const int column = kRemotePanel.left + kRemoteStrip.left + 8;
    const auto strip = display_.FirstRowOfColour(window_, column, kRemoteStripRgb, boundMs);
    if (!origin || !strip) return false;
    menuBar_ = *strip - kRemotePanel.top - kRemoteStrip.top;
    origin_ = *origin;
    return menuBar_ >= 0;
}

XDisplay::Point StationWindow::Centre(Control control) const {
    const Rect rect = InWindow(control, menuBar_);
    return {origin_.x + rect.left + rect.width / 2, origin_.y + rect.top + rect.height / 2};
}

std::vector<uint32_t> StationWindow::Pixels(Control control) const {
    const Rect rect = InWindow(control, menuBar_);
    return display_.Pixels(window_, {rect.left, rect.top}, rect.width, rect.height);
}

void StationWindow::Press(Control control, int button) const {
    display_.MoveTo(Centre(control));
    display_.Press(button);
}

void StationWindow::PressKey(const std::string& keysym) const {
    display_.Focus(window_);
    display_.PressKey(keysym);
}
