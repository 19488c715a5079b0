/*
 * Turns the system clock and the steady clock into day counts, adding the zone offset so that the
 * fraction reads as local time of day, and converts day counts to and from calendar parts and log
 * text. Now and MonotonicNow first look for a test replacement under one shared mutex and fall
 * back to the real clock; GetTickCount and MonotonicMicros read the steady clock directly and
 * ignore any replacement.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 as a day count from 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;

std::mutex clockMutex;
std::function<double()> localOverride;
std::function<double()> monotonicOverride;

double RealNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The sub-second part that time_t drops: at 12.345678 s past a whole second, micros is 345678.
    const double micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    // tm_gmtoff is the zone's offset at that moment, summer time included, so in a zone two hours
    // ahead 7200 s are added and the day count reads as local time.
    const double localSeconds = static_cast<double>(seconds) + local.tm_gmtoff + micros / 1e6;
    return kUnixEpochDays + localSeconds / kSecondsPerDay;
}

double RealMonotonic() {
    using namespace std::chrono;
    const auto since = steady_clock::now().time_since_epoch();
    return duration_cast<duration<double>>(since).count() / kSecondsPerDay;
}

}  // namespace

double Now() {
    {
        std::lock_guard lock(clockMutex);
        // The replacement runs while the mutex is held, so it must not call SetLocalClockForTests
        // or SetMonotonicClockForTests itself.
        if (localOverride) return localOverride();
    }
    return RealNow();
}

double MonotonicNow() {
    {
        std::lock_guard lock(clockMutex);
        if (monotonicOverride) return monotonicOverride();
    }
    return RealMonotonic();
}

uint32_t GetTickCount() {
    using namespace std::chrono;
    // Truncating to 32 bits makes the count wrap every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t MonotonicMicros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

DateTimeParts DecodeDateTime(double dayCount) {
    // The 0.5 rounds to the nearest millisecond: day count 25569.5 gives 43200000.5, so ms is
    // 43200000, which decodes as 12:00:00.000 on 1 January 1970.
    const double totalMs = (dayCount - kUnixEpochDays) * kSecondsPerDay * 1000.0 + 0.5;
    const long long ms = static_cast<long long>(totalMs >= 0 ? totalMs : totalMs - 1);
    // For negative ms this rounds down rather than toward zero: ms -1 gives second -1 and
    // millisecond 999, not second 0.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    // gmtime_r, not localtime_r: the day count already holds the local offset, and a second shift
    // would count it twice.
    gmtime_r(&seconds, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(((ms % 1000) + 1000) % 1000)};
}

double EncodeDateTime(const DateTimeParts& p) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // timegm applies no zone, so the result stays in the same local frame that Now and
    // DecodeDateTime use.
    const std::time_t seconds = timegm(&tm);
    return kUnixEpochDays + (static_cast<double>(seconds) + p.millisecond / 1000.0) / kSecondsPerDay;
}

const char* FormatDateTime(double dayCount, char (&out)[32]) {
    const DateTimeParts p = DecodeDateTime(dayCount);
    std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                  p.minute, p.second);
    return out;
}

void SetLocalClockForTests(std::function<double()> now) {
    std::lock_guard lock(clockMutex);
    localOverride = std::move(now);
}

void SetMonotonicClockForTests(std::function<double()> now) {
    std::lock_guard lock(clockMutex);
    monotonicOverride = std::move(now);
}

}  // namespace platform
