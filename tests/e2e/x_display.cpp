// The one e2e helper that speaks X11: the private server, the window search, the pixels and XTest.
#include "tests/e2e/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// Reads the display number Xvfb writes to fd once it accepts connections; empty after boundMs.
std::string ReadDisplayNumber(int fd, int boundMs) {
    // Reads one byte at a time. poll waits only for the time left, and a timeout or interrupted
    // read loops back to the deadline check. End of file ends the read with whatever digits
    // arrived, which is empty when Xvfb exits before writing.
    std::string number;
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (::poll(&ready, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) continue;
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        number.push_back(c);
    }
    return number;
}

std::string TitleOf(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // Asks for _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units. With 8-bit data, count is the
    // byte count. data is freed whether or not the call succeeded.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    // The fallback to WM_NAME serves windows whose _NET_WM_NAME is missing or empty.
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

void FakeKey(Display* display, const std::string& keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    // XSync flushes the event and waits until the server has handled it, so later requests see the
    // key state.
    XSync(display, False);
}

uint32_t RgbOf(const XImage* image, unsigned long pixel) {
    // Each mask's lowest set bit places the channel; Xvfb's 24-bit screen has 8 bits a channel.
    const auto channel = [pixel](unsigned long mask) {
        if (mask == 0) return 0u;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        return static_cast<unsigned>((pixel & mask) >> shift) & 0xFFu;
    };
    return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
}

}  // namespace

XDisplay::~XDisplay() { Stop(); }

// Both the connection and the pid are reset, so a second Stop, or the destructor after Stop, does
// nothing more.
void XDisplay::Stop() {
    if (display_ != nullptr) XCloseDisplay(AsDisplay(display_));
    display_ = nullptr;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = 0;
}

bool XDisplay::Start(int boundMs) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    // With -displayfd, Xvfb picks a free display and writes its number, then a newline, to this
    // descriptor, which the child inherits. -nolisten tcp leaves only local connections.
    const std::string fd = std::to_string(pipeEnds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    pid_ = child;
    ::close(pipeEnds[1]);
    const std::string number = ReadDisplayNumber(pipeEnds[0], boundMs);
    ::close(pipeEnds[0]);
    // pid_ is already set, so Stop still ends an Xvfb that gave no number.
    if (number.empty()) return false;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    return display_ != nullptr;
}

unsigned long XDisplay::FindWindow(const std::string& title, int boundMs) const {
    Display* display = AsDisplay(display_);
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    // The do-while makes one pass even with boundMs 0. Only the root's direct children that are
    // viewable and whose title matches exactly are found. The search retries every 50 ms and
    // returns 0 on timeout.
    do {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && TitleOf(display, children[i]) == title)
                    found = children[i];
            }
            if (children != nullptr) XFree(children);
        }
        if (found != 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return 0;
}

std::optional<XDisplay::Point> XDisplay::Origin(unsigned long window) const {
    Display* display = AsDisplay(display_);
    Window child = 0;
    Point at;
    // A zero return from the translation gives nullopt. Otherwise the result is the window's
    // top-left corner in root coordinates.
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &at.x, &at.y, &child) == 0)
        return std::nullopt;
    return at;
}

XDisplay::Point XDisplay::Size(unsigned long window) const {
    XWindowAttributes attributes;
    // A failed query returns Point{}.
    if (XGetWindowAttributes(AsDisplay(display_), window, &attributes) == 0) return {};
    return {attributes.width, attributes.height};
}

// The result is row-major, so (x, y) is at y·width + x, with corner relative to the window.
// Non-positive sizes or a failed XGetImage give an empty vector.
std::vector<uint32_t> XDisplay::Pixels(unsigned long window, Point corner, int width, int height) const {
    std::vector<uint32_t> colours;
    if (width <= 0 || height <= 0) return colours;
    XImage* image = XGetImage(AsDisplay(display_), window, corner.x, corner.y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) colours.push_back(RgbOf(image, XGetPixel(image, x, y)));
    XDestroyImage(image);
    return colours;
}

std::optional<int> XDisplay::FirstRowOfColour(unsigned long window, int x, uint32_t rgb, int boundMs) const {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    do {
        XWindowAttributes attributes;
        // The height is reread on each pass, because the window can resize while the search waits.
        // An x outside the width skips the pass, and the column is scanned top down for an exact
        // RGB match.
        if (XGetWindowAttributes(AsDisplay(display_), window, &attributes) != 0 && x < attributes.width) {
            const std::vector<uint32_t> column = Pixels(window, {x, 0}, 1, attributes.height);
            for (size_t y = 0; y < column.size(); ++y)
                if (column[y] == rgb) return static_cast<int>(y);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return std::nullopt;
}

void XDisplay::MoveTo(Point at) const {
    // Coordinates are on the root of the default screen, so callers add a window's Origin to a
    // point inside it.
    XTestFakeMotionEvent(AsDisplay(display_), DefaultScreen(AsDisplay(display_)), at.x, at.y, CurrentTime);
    XSync(AsDisplay(display_), False);
}

void XDisplay::Press(int button) const {
    XTestFakeButtonEvent(AsDisplay(display_), static_cast<unsigned>(button), True, CurrentTime);
    XSync(AsDisplay(display_), False);
}

void XDisplay::Release(int button) const {
    XTestFakeButtonEvent(AsDisplay(display_), static_cast<unsigned>(button), False, CurrentTime);
    XSync(AsDisplay(display_), False);
}

void XDisplay::Focus(unsigned long window) const {
    // RevertToParent hands the focus to the window's parent if the window stops being viewable.
    XSetInputFocus(AsDisplay(display_), window, RevertToParent, CurrentTime);
    XSync(AsDisplay(display_), False);
}

// Pressing and releasing are separate calls, so a test can hold a key across other actions.
void XDisplay::PressKey(const std::string& keysym) const { FakeKey(AsDisplay(display_), keysym, true); }

void XDisplay::ReleaseKey(const std::string& keysym) const { FakeKey(AsDisplay(display_), keysym, false); }
