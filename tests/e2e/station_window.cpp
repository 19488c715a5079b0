#include "tests/e2e/station_window.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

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
// The options panel's page control, and where the record button lies on its page.
constexpr Rect kPageControl{0 + 8, 8 + 32, 829, 398};
constexpr Rect kRecordButtonOnPage{12, 44, 160, 28};
// The menu bar's items are "EXIT |", "| Network", "Options", ...: the fifth word.
constexpr int kOptionsWord = 4;
// Letters of a word lie closer together than this many blank columns; the blanks between
// words, and the padding between menu items and between tabs, are wider.
constexpr int kLetterGap = 3;
// The tab bar's captions lie within this band at the top of the page control.
constexpr int kTabBand = 26;
// Room for the page's frame under the tab bar, whose height follows the font.
constexpr int kBelowTabsBand = 40;
// How long a click's answer is waited for before the click is made again.
constexpr int kAnswerMs = 3000;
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
    case Control::ThisPtt: return {kThisPanel, {110, 56, 110, 56}};
    case Control::ThisMic: return {kThisPanel, {10, 118, 80, 20}};
    case Control::ThisMicMark: return {kThisPanel, {96, 117, 20, 22}};
    case Control::ManualStart: return {kClientArea, {7, 230, 95, 25}};
    case Control::ManualStop: return {kClientArea, {108, 230, 93, 26}};
    case Control::Repeat: return {kClientArea, {269, 230, 98, 25}};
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

bool Dark(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) < 110 && ((rgb >> 8) & 0xFF) < 110 && (rgb & 0xFF) < 110;
}

bool Red(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return r - std::max(g, b) >= 80;
}

// The words painted in a band of the window: the first and last column of each run of columns
// holding a dark pixel, the runs split by more than kLetterGap blank columns.
std::vector<std::pair<int, int>> Words(const XDisplay& display, unsigned long window, Rect band) {
    const std::vector<uint32_t> pixels = display.Pixels(window, {band.left, band.top}, band.width, band.height);
    std::vector<std::pair<int, int>> words;
    if (pixels.empty()) return words;
    int blanks = kLetterGap + 1;
    for (int x = 0; x < band.width; ++x) {
        bool dark = false;
        for (int y = 0; y < band.height && !dark; ++y) dark = Dark(pixels[static_cast<size_t>(y * band.width + x)]);
        if (!dark) {
            ++blanks;
            continue;
        }
        if (blanks > kLetterGap) words.push_back({band.left + x, band.left + x});
        words.back().second = band.left + x;
        blanks = 0;
    }
    return words;
}

// Polls, bounded, until found() gives a value.
template <typename F>
auto WaitFor(F found, int boundMs) -> decltype(found()) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
        if (auto value = found()) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return {};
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

bool StationWindow::OpenAnnouncementPage(int boundMs) const {
    const auto clickAt = [&](XDisplay::Point inWindow) {
        display_.MoveTo({origin_.x + inWindow.x, origin_.y + inWindow.y});
        display_.Press(1);
        display_.Release(1);
    };
    const auto optionsItem = [&]() -> std::optional<XDisplay::Point> {
        const auto words = Words(display_, window_, {0, 0, display_.Size(window_).x, menuBar_});
        if (static_cast<int>(words.size()) <= kOptionsWord) return std::nullopt;
        return XDisplay::Point{(words[kOptionsWord].first + words[kOptionsWord].second) / 2, menuBar_ / 2};
    };
    // The window widens to show the panel; its last tab's caption ends the row of tab captions.
    const Rect tabs{kPageControl.left, menuBar_ + kPageControl.top, kPageControl.width, kTabBand};
    const auto lastTab = [&]() -> std::optional<XDisplay::Point> {
        if (display_.Size(window_).x < tabs.left + tabs.width) return std::nullopt;
        const auto words = Words(display_, window_, tabs);
        if (words.empty()) return std::nullopt;
        return XDisplay::Point{(words.back().first + words.back().second) / 2, tabs.top + tabs.height / 2};
    };
    // The menu item is disabled for moments (while a playback runs): a click that found it so is
    // made again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::optional<XDisplay::Point> tab;
    // A loaded machine may show the panel only after the answer's wait: once the window has
    // widened, the item is not clicked again (that would close the panel), the tabs are awaited.
    const auto widened = [&] { return display_.Size(window_).x >= tabs.left + tabs.width; };
    while (!tab && std::chrono::steady_clock::now() < end) {
        if (!widened()) {
            const auto options = WaitFor(optionsItem, boundMs);
            if (!options) return false;
            clickAt(*options);
        }
        tab = WaitFor(lastTab, kAnswerMs);
    }
    // The tab's click, too, is made again while the page does not show; the tab bar may still be
    // filling in when its first caption is found.
    const auto pageEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (tab && std::chrono::steady_clock::now() < pageEnd) {
        clickAt(*tab);
        if (WaitFor([&] { return AnnouncementRecordButton(); }, kAnswerMs)) return true;
        if (const auto again = lastTab()) tab = again;
    }
    return false;
}

std::optional<XDisplay::Point> StationWindow::AnnouncementRecordButton() const {
    // The button's column, from the top of the tab bar down past the button.
    const Rect column{kPageControl.left + kRecordButtonOnPage.left, menuBar_ + kPageControl.top,
                      kRecordButtonOnPage.width,
                      kTabBand + kBelowTabsBand + kRecordButtonOnPage.top + kRecordButtonOnPage.height};
    if (display_.Size(window_).x < column.left + column.width) return std::nullopt;
    const std::vector<uint32_t> pixels = display_.Pixels(window_, {column.left, column.top}, column.width, column.height);
    // The caption's topmost red row: the recording label below it is red too.
    for (int y = 0; y < column.height && !pixels.empty(); ++y)
        for (int x = 0; x < column.width; ++x)
            if (Red(pixels[static_cast<size_t>(y * column.width + x)]))
                return XDisplay::Point{origin_.x + column.left + column.width / 2, origin_.y + column.top + y + 4};
    return std::nullopt;
}

Mark StationWindow::MarkShown(Control mark) const {
    bool red = false;
    bool green = false;
    for (const uint32_t rgb : Pixels(mark)) {
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
        // Glyph edges blend into the background: a colour well ahead of the other two counts.
        red = red || Red(rgb);
        green = green || g - std::max(r, b) >= 50;
    }
    if (red == green) return Mark::Unclear;
    return red ? Mark::Muted : Mark::Open;
}
