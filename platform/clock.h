// Date-time values as day counts: the local clock for stamps and names, a monotonic one for
// intervals and time-outs, so that a step of the system clock neither fires nor freezes them.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Days since 30 December 1899, local time, with the time of day as the fraction.
double Now();
// A day count that only moves forward; its origin has no meaning, only differences do.
double MonotonicNow();
// Milliseconds since an arbitrary origin; wraps like a 32-bit tick counter.
uint32_t GetTickCount();
// Microseconds since an arbitrary origin, for waits that must not end early.
uint64_t MonotonicMicros();

// Splits a local day count into its calendar parts.
struct DateTimeParts {
    int year, month, day, hour, minute, second, millisecond;
};
DateTimeParts DecodeDateTime(double dayCount);
double EncodeDateTime(const DateTimeParts& parts);
// The local date-time text of a log line: "dd.mm.yyyy hh:mm:ss".
const char* FormatDateTime(double dayCount, char (&out)[32]);

// In-process tests replace the clocks; an empty function restores the real one.
void SetLocalClockForTests(std::function<double()> now);
void SetMonotonicClockForTests(std::function<double()> now);

}  // namespace platform
