// The info panel (messages, waits with a swinging bar and a STOP button), the central error report
// and the locking of the main menu during long operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern std::atomic<uint8_t> InfoStopped;      // ends the animation of the panel
extern int32_t InfoStep;                      // step of the swinging bar, +10 or -10
extern std::atomic<int32_t> InfoPanelPurpose; // 1 a client connection attempt, 3 an error report

void ReportError(const std::string& text);
// With animate it returns only when the panel is stopped (HideInfoPanel or STOP).
void ShowInfoPanel(const std::string& title, const std::string& text, bool animate, bool showStop);
void HideInfoPanel();
void DisableMainMenu();
void EnableMainMenu();
