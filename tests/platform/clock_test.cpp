// Day counts: calendar parts to and from day counts, the log line's date-time text, the clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace {

using platform::DateTimeParts;

// All seven fields must match, milliseconds included.
bool SameParts(const DateTimeParts& a, const DateTimeParts& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

// Trace text with every field, milliseconds included. A 64-byte buffer fits the int fields even at
// their widest.
std::string Text(const DateTimeParts& p) {
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
    return out;
}

TEST(Clock, EncodeGivesTheDayCountsOfTheDateTimeType) {
    struct Case {
        DateTimeParts parts;
        double days;
    };
    // Day 0 is 1899-12-30 at midnight, so 1900-01-01 is 2.0. The fraction is the time of day:
    // 12:00 adds .5 and 06:00 adds .25. The leap day, 2024-02-29, is 45351; 2024-03-05 is five
    // days later, 45356.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
        {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
        {{2024, 3, 5, 6, 0, 0, 0}, 45356.25},
        {{2024, 2, 29, 0, 0, 0, 0}, 45351.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.parts));
        // EXPECT_DOUBLE_EQ allows a few units of last-place error, but each decode must give back
        // the exact parts.
        EXPECT_DOUBLE_EQ(platform::EncodeDateTime(c.parts), c.days);
        EXPECT_TRUE(SameParts(platform::DecodeDateTime(c.days), c.parts))
            << Text(platform::DecodeDateTime(c.days));
    }
}

// Every second of a day and one moment of every day for two centuries survive the round trip,
// so no floating-point rounding turns 09:07:00 into 09:06:59 or a day into the day before.
TEST(Clock, DecodeOfEncodeGivesThePartsBack) {
    int failures = 0;
    // The failure cap keeps a broken decode to a few reports instead of one per second of the day.
    for (int s = 0; s < 86400 && failures < 5; ++s) {
        // The millisecond field (s * 7) % 1000 varies through the day; for example, s = 200 gives
        // 400 ms.
        const DateTimeParts p{2024, 3, 5, s / 3600, s / 60 % 60, s % 60, (s * 7) % 1000};
        const DateTimeParts back = platform::DecodeDateTime(platform::EncodeDateTime(p));
        if (!SameParts(p, back)) {
            ++failures;
            ADD_FAILURE() << Text(p) << " came back as " << Text(back);
        }
    }
    // 73000 days is just under two hundred years. A time of 86399/86400 of a day is 23:59:59.000,
    // the last second before midnight. That is the point most likely to round up into the next
    // day.
    for (double day = 0; day < 73000 && failures < 10; day += 1) {
        const DateTimeParts p = platform::DecodeDateTime(day + 86399.0 / 86400.0);
        if (p.hour != 23 || p.minute != 59 || p.second != 59 || p.millisecond != 0) {
            ++failures;
            ADD_FAILURE() << "day " << day << " 23:59:59 came back as " << Text(p);
        }
        const DateTimeParts back = platform::DecodeDateTime(platform::EncodeDateTime(p));
        if (!SameParts(p, back)) {
            ++failures;
            ADD_FAILURE() << Text(p) << " came back as " << Text(back);
        }
    }
}

TEST(Clock, FormatDateTimeIsDayMonthYearBlankTime) {
    struct Case {
        DateTimeParts parts;
        const char* text;
    };
    // The text leaves out milliseconds and never rounds them: .400 and .999 keep their second.
    const Case cases[] = {
        {{2024, 3, 5, 9, 7, 3, 0}, "05.03.2024 09:07:03"},
        {{1999, 12, 31, 23, 59, 59, 400}, "31.12.1999 23:59:59"},
        {{2024, 2, 29, 0, 0, 0, 999}, "29.02.2024 00:00:00"},
    };
    for (const Case& c : cases) {
        char out[32];
        // FormatDateTime writes into the caller's buffer, and its return value is compared as a C
        // string.
        EXPECT_STREQ(platform::FormatDateTime(platform::EncodeDateTime(c.parts), out), c.text);
    }
}

TEST(Clock, NowIsTheLocalTimeOfDay) {
    const std::time_t t = std::time(nullptr);
    // std::localtime returns a pointer to shared static storage, so the result is copied out at
    // once.
    const std::tm local = *std::localtime(&t);
    const DateTimeParts now = platform::DecodeDateTime(platform::Now());
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections. The 3 s tolerance is
    // given in days, since day counts are compared.
    const double want = platform::EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                  local.tm_hour, local.tm_min, local.tm_sec, 0});
    EXPECT_NEAR(platform::EncodeDateTime(now), want, 3.0 / 86400.0) << Text(now);
}

TEST(Clock, TestOverridesReplaceTheClocksUntilReset) {
    // The overrides return fixed day counts. Passing an empty function afterwards puts the real
    // clocks back, which the checks below confirm.
    platform::SetLocalClockForTests([] { return 45356.25; });
    platform::SetMonotonicClockForTests([] { return 7.5; });
    EXPECT_EQ(platform::Now(), 45356.25);
    EXPECT_EQ(platform::MonotonicNow(), 7.5);
    platform::SetLocalClockForTests({});
    platform::SetMonotonicClockForTests({});
    EXPECT_GT(platform::Now(), 45000.0);
    EXPECT_NE(platform::MonotonicNow(), 7.5);
}

TEST(Clock, TickCountAndMonotonicClockAdvanceWithTheWallClock) {
    const uint32_t tick0 = platform::GetTickCount();
    const double mono0 = platform::MonotonicNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The unsigned subtraction gives the right interval even if the tick count wraps between the
    // two reads.
    const uint32_t ticks = platform::GetTickCount() - tick0;
    // MonotonicNow counts in days, and there are 86400000 ms in a day. The 120 ms sleep is checked
    // with 5 ms of slack below and a loose ceiling above.
    const double monoMs = (platform::MonotonicNow() - mono0) * 86400000.0;
    EXPECT_GE(ticks, 115u);
    EXPECT_LT(ticks, 2000u);
    EXPECT_GE(monoMs, 115.0);
    EXPECT_LT(monoMs, 2000.0);
}

}  // namespace
