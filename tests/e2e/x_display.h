// A private X server (Xvfb) for one test, and the pointer of a user in front of it: a station
// started on it shows its real window there, which the test finds by its title, looks at and
// presses as an operator would (XTest events), with nothing in the station made for the test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class XDisplay {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };

    XDisplay() = default;
    ~XDisplay();  // closes the connection, ends the server and reaps it
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Starts Xvfb on a display number it picks itself (-displayfd, never a fixed one) and connects
    // to it; false when it is not up within boundMs.
    bool Start(int boundMs);
    // Ends the server under the programs that use it, as when an X server dies, and waits for
    // it to go; the test's own connection is closed first. Nothing else works after it.
    void Stop();
    // ":N", for the DISPLAY of a program to start there.
    const std::string& Name() const { return name_; }

    // A mapped top-level window whose title is `title`; 0 when none comes within boundMs.
    unsigned long FindWindow(const std::string& title, int boundMs) const;
    // The top-left corner of the window on the screen.
    std::optional<Point> Origin(unsigned long window) const;
    // The window's width and height now; 0 by 0 when they cannot be read.
    Point Size(unsigned long window) const;
    // The colours (0xRRGGBB) of a rectangle of the window, row by row; empty when it cannot be read.
    std::vector<uint32_t> Pixels(unsigned long window, Point corner, int width, int height) const;
    // The topmost row of the window's column x whose pixel is rgb (0xRRGGBB), waiting (bounded)
    // until it has been painted so.
    std::optional<int> FirstRowOfColour(unsigned long window, int x, uint32_t rgb, int boundMs) const;

    // The pointer moved to a point of the screen; a mouse button (1 left, 3 right) pressed or
    // released there. Each returns once the server has handled the event.
    void MoveTo(Point at) const;
    void Press(int button) const;
    void Release(int button) const;
    // The keyboard given to the window, as a window manager gives it to the window clicked on;
    // then a key (an X keysym name: "F11") pressed or released there.
    void Focus(unsigned long window) const;
    void PressKey(const std::string& keysym) const;
    void ReleaseKey(const std::string& keysym) const;

private:
    void* display_ = nullptr;  // the Xlib connection
    int pid_ = 0;
    std::string name_;
};
