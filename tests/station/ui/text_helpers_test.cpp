// The small text routines: padding, two-digit parts, tick differences, safe log texts.
#include <gtest/gtest.h>

#include <string>

#include "station/log.h"
#include "station/text_helpers.h"
#include "tests/station/ui/ui_test_support.h"

namespace {

// Padding never goes past 70 blanks, whatever the width. Width 100 on "abc" gives 73 characters,
// and width 65535 on "x" gives 71. Text longer than the width is cut, so width 0 yields an empty
// string. Both routines must meet the same table.
TEST(TextHelpers, PadRightAndPadMaskTextPadWithAtMostSeventyBlanksOrCut) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t width;
        std::string want;
    };
    const Case cases[] = {
        {"short text gains blanks", "abc", 5, "abc  "},
        {"long text is cut", "0123456789", 4, "0123"},
        {"text of the width stays", "abcde", 5, "abcde"},
        {"padding stops after 70 blanks", "abc", 100, "abc" + std::string(70, ' ')},
        {"empty text to 70", "", 70, std::string(70, ' ')},
        {"empty text to 71 gets only 70", "", 71, std::string(70, ' ')},
        {"width 0 is empty", "abc", 0, ""},
        {"widest width", "x", 65535, "x" + std::string(70, ' ')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadRight(c.text, c.width), c.want) << c.name;
        EXPECT_EQ(PadMaskText(c.text, c.width), c.want) << c.name;
    }
}

TEST(TextHelpers, TwoDigitsKeepsTheLastTwoCharactersOfZeroAndTheNumber) {
    struct Case {
        uint16_t n;
        const char* want;
    };
    // Only the last two digits survive: 100 gives "00", 2024 gives "24" and 65535 gives "35". A
    // single digit gains a leading zero, as 7 gives "07".
    for (const Case& c : {Case{0, "00"}, Case{7, "07"}, Case{12, "12"}, Case{59, "59"}, Case{100, "00"},
                          Case{2024, "24"}, Case{65535, "35"}}) {
        EXPECT_EQ(TwoDigits(c.n), c.want) << c.n;
    }
}

TEST(TextHelpers, TickDiffIsTheLargerMinusTheSmaller) {
    struct Case {
        uint32_t a, b, want;
    };
    // The larger value minus the smaller, never a wrapped difference. For 0 and 0xFFFFFFFF the
    // result is 0xFFFFFFFF, where modular b − a would give 1.
    for (const Case& c : {Case{5, 3, 2}, Case{3, 5, 2}, Case{7, 7, 0}, Case{0, 0xFFFFFFFFu, 0xFFFFFFFFu},
                          Case{0xFFFFFFF0u, 0x10u, 0xFFFFFFE0u}}) {
        EXPECT_EQ(TickDiff(c.a, c.b), c.want) << c.a << " " << c.b;
    }
}

TEST(TextHelpers, SplitNowFillsTheSixTwoDigitPartsOfTheLocalTime) {
    // The clock stays fixed until the test's scope ends. The year keeps its last two digits, so
    // the parts run 24, 03, 05, 09, 07, 03 for year, month, day, hour, minute and second.
    FixedLocalClock clock({2024, 3, 5, 9, 7, 3, 0});
    SplitNow();
    const char* want[6] = {"24", "03", "05", "09", "07", "03"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(DateParts[i], want[i]) << "part " << i;
}

TEST(TextHelpers, LogSafeEscapesControlCharactersAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    // Bytes below 0x20 and 0x7F become \x with two upper-case hex digits. A backslash is doubled,
    // so an escape and literal text cannot look alike. Bytes of 0x80 and above pass through
    // unchanged.
    const Case cases[] = {
        {"plain text unchanged", "Opening SERVER 1.2.3.4", "Opening SERVER 1.2.3.4"},
        {"line breaks cannot forge a log line", "a\r\n01.01.2024 00:00:00: b", "a\\x0D\\x0A01.01.2024 00:00:00: b"},
        {"tab, escape and delete", "\t\x1B\x7F", "\\x09\\x1B\\x7F"},
        {"zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"bytes above ASCII pass", "\xD0\x9F\xC0\xFF", "\xD0\x9F\xC0\xFF"},
        {"a backslash cannot pose as an escape", "\\x0D", "\\\\x0D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSafe(c.text), c.want) << c.name;
    }
}

}  // namespace
