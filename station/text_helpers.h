// Padding and the two-digit date parts the log file names and the fields are built from.
#pragma once

#include <cstdint>
#include <string>

extern std::string DateParts[6];    // two-digit year, month, day, hour, minute, second; by SplitNow

std::string PadRight(const std::string& text, uint16_t width);
std::string PadMaskText(const std::string& text, uint16_t width);
std::string TwoDigits(uint16_t n);
void SplitNow();
uint32_t TickDiff(uint32_t a, uint32_t b);
