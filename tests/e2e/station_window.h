// The station's main window on a private X display, pressed where an operator presses it: the
// controls' places are those the window lays them out at, counted from the top of the window's
// client area, which lies under the menu bar. The menu bar's height depends on the font and the
// style, so it is measured: the REMOTE panel's title strip has a colour nothing above it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_display.h"

// Buttons, the marks beside the mute buttons ("~" open, "X" muted), and a bare stretch of the
// window between its panels that no control covers.
enum class Control {
    RemotePtt, RemoteF1, RemoteF2, RemoteF3, RemoteCall, RemoteMic, RemoteMicMark, ThisPtt, ThisMic, ThisMicMark,
    ManualStart, ManualStop, Repeat, Bare
};

// The mark beside a mute button: a green "~" while the audio is open, a red "X" while it is muted.
enum class Mark { Open, Muted, Unclear };

class StationWindow {
public:
    explicit StationWindow(const XDisplay& display) : display_(display) {}

    // Waits (bounded) for the window of the station and for its first painting.
    bool Find(int boundMs);
    // The control's centre on the screen; only after Find.
    XDisplay::Point Centre(Control control) const;

    // The colours (0xRRGGBB) the control shows now, row by row.
    std::vector<uint32_t> Pixels(Control control) const;
    Mark MarkShown(Control mark) const;

    // Moves the pointer over the control and presses, or releases, a mouse button there.
    void Press(Control control, int button = 1) const;
    void Release(int button = 1) const { display_.Release(button); }
    void Click(Control control, int button = 1) const {
        Press(control, button);
        Release(button);
    }
    // A key pressed, or released, while the window has the keyboard.
    void PressKey(const std::string& keysym) const;
    void ReleaseKey(const std::string& keysym) const { display_.ReleaseKey(keysym); }

    // Opens the options panel from the menu bar and turns to its announcement page, waiting
    // (bounded) for each to be painted; false when either was not found. Menu items and tabs
    // are placed by their captions' widths, so they are found by the words painted there.
    bool OpenAnnouncementPage(int boundMs) const;
    // The centre of the announcement page's record button, found by its red caption; only
    // while the page is shown.
    std::optional<XDisplay::Point> AnnouncementRecordButton() const;

private:
    const XDisplay& display_;
    unsigned long window_ = 0;
    XDisplay::Point origin_;  // the window's top-left corner on the screen
    int menuBar_ = 0;         // the client area lies this far below the window's top
};
