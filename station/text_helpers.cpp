/*
 * Builds fixed-width text fields and the two-digit date parts.
 */
#include "station/text_helpers.h"

#include "platform/clock.h"

std::string DateParts[6];

std::string PadRight(const std::string& text, uint16_t width) {
    // "ab" at width 4 gives "ab  "; "abcdef" at width 4 gives "abcd".
    return (text + std::string(70, ' ')).substr(0, width);
}

std::string PadMaskText(const std::string& text, uint16_t width) { return PadRight(text, width); }

std::string TwoDigits(uint16_t n) {
    // Keeps the last two digits: 7 gives "07", 123 gives "23".
    const std::string s = "0" + std::to_string(n);
    return s.substr(s.size() - 2);
}

void SplitNow() {
    const platform::DateTimeParts p = platform::DecodeDateTime(platform::Now());
    const int parts[6] = {p.year, p.month, p.day, p.hour, p.minute, p.second};
    for (int i = 0; i < 6; ++i) DateParts[i] = TwoDigits(static_cast<uint16_t>(parts[i]));
}

// Absolute difference without unsigned wrap: (3, 10) and (10, 3) both give 7.
uint32_t TickDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
