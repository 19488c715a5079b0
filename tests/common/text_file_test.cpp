/*
 * Checks the text helpers on fixed inputs: UTF-8 validation of well-formed and malformed
 * sequences, Windows-1251 conversion to UTF-8, the choice DecodeTextBytes makes between the two,
 * and the splitting of text into lines on CR, LF and CR LF.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextFile, Utf8Validity) {
    struct {
        const char* behaviour;
        std::string bytes;
        bool valid;
    } const rows[] = {
        {"plain ASCII", "Hello, world", true},
        {"two-, three- and four-byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two-byte slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate half", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"stray continuation byte", "a\x80z", false},
        {"sequence cut short at the end", "ab\xE2\x82", false},
        {"sequence broken by ASCII", "\xE2\x82z", false},
    };
    // The row's behaviour text is streamed into the failure message, so a failing row names itself
    // among the others.
    for (const auto& row : rows) EXPECT_EQ(IsValidUtf8(row.bytes), row.valid) << row.behaviour;
}

TEST(TextFile, Windows1251Letters) {
    // Every Cyrillic letter of the code page, with the signs the Russian texts use.
    std::string bytes;
    // The 64 bytes from 0xC0 through 0xFF go in ascending order, so the expected string lists the
    // capitals and then the small letters in that same order, and any byte mapped out of place
    // shows as a mismatch.
    for (int b = 0xC0; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
    EXPECT_EQ(Cp1251ToUtf8(bytes),
              "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
    EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8\xB9\x88\x96\xAB\xBB\xA0"), "Ёё№€–«»\u00A0");
    EXPECT_EQ(Cp1251ToUtf8("\xA5\xB4\xAA\xBA\xAF\xBF\xB2\xB3\xA1\xA2"), "ҐґЄєЇїІіЎў");
    EXPECT_EQ(Cp1251ToUtf8("plain"), "plain");
}

// A leading byte-order mark is dropped before the rest is judged, so bytes after the mark that are
// not UTF-8 are still decoded as Windows-1251; empty input gives empty output.
TEST(TextFile, DecodeChoosesTheEncoding) {
    EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBFText"), "Text");
    EXPECT_EQ(DecodeTextBytes("\xD0\x94\xD0\xB0"), "Да");  // valid UTF-8 stays as it is
    EXPECT_EQ(DecodeTextBytes("\xC4\xE0"), "Да");          // not UTF-8: Windows-1251
    EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBF\xC4\xE0"), "Да");
    EXPECT_EQ(DecodeTextBytes(""), "");
}

// A break ends a line rather than separating two, so a final break adds no empty line, yet a text
// of one break still gives one empty line; CR LF counts as one break, but LF CR counts as two.
TEST(TextFile, LineSplitting) {
    struct {
        const char* behaviour;
        std::string text;
        std::vector<std::string> lines;
    } const rows[] = {
        {"empty text has no lines", "", {}},
        {"one line break is one empty line", "\r\n", {""}},
        {"lone CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"no final break", "a\r\nb", {"a", "b"}},
        {"final break adds nothing", "a\nb\n", {"a", "b"}},
    };
    for (const auto& row : rows) EXPECT_EQ(SplitTextLines(row.text), row.lines) << row.behaviour;
}

}  // namespace
