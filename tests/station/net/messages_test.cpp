/*
 * Checks the wire-format builders and parsers of station/net/messages.h against byte vectors laid
 * out by hand. Each test holds a table of rows and runs each row under SCOPED_TRACE, so a failure
 * names its row. Builders are compared with golden bytes and with the sizes at which they refuse
 * input. Parsers are fed whole, short, overlong, mis-coded and zero-patched messages, and they are
 * expected to return nullopt on refusal. The R_FILE frame is tested in two halves: the 4-byte
 * length field and the body after it.
 */
#include "station/net/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each char as one byte with no terminator, so a zero byte inside a text is kept.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Byte i is (i * 7 + 3) mod 256, so byte 0 is 3, byte 1 is 10 and byte 37 is 6. Data that is
// shifted or cut shows up as a mismatch, which a run of one repeated value would hide.
Bytes Counting(size_t count) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = uint8_t(i * 7 + 3);
    return data;
}

// [75][nick][password][four blanks][nick], laid out from the login message's offset table.
Bytes HelloFixture(const std::string& nick, const std::string& password) {
    // With a 3-character nick and an 8-character password this makes 1 + 3 + 8 + 4 + 3 = 19 bytes,
    // the size the login parsers below require.
    return Cat({{75}, Text(nick), Text(password), {32, 32, 32, 32}, Text(nick)});
}

// ---- builders: golden bytes ----

struct GoldenRow {
    const char* name;
    std::function<Bytes()> build;
    Bytes expected;
};

// In the R_FILE rows, N counts the name-length byte, the name and the data. For adv.ad with 100
// bytes that is 1 + 6 + 100 = 107. With the code byte and the 4-byte field the frame is 1 + 4 +
// 107 = 112 bytes. N is written least significant byte first.
TEST(MessageBuilders, LayOutEveryMessageAtItsOffsets) {
    const Bytes fileData = Counting(100);
    const Bytes longData = Counting(300);
    const GoldenRow rows[] = {
        {"login of nick 007: code, nick, password, four blanks, nick",
         [] { return BuildNicpass("007", "Kx7#pQ2z"); },
         {75, '0', '0', '7', 'K', 'x', '7', '#', 'p', 'Q', '2', 'z', ' ', ' ', ' ', ' ', '0', '0', '7'}},
        {"hello datagram is the same 19 bytes", [] { return BuildUdpHello("A1b", "12345678"); },
         {75, 'A', '1', 'b', '1', '2', '3', '4', '5', '6', '7', '8', 32, 32, 32, 32, 'A', '1', 'b'}},
        {"server address 192.168.1.20", [] { return BuildRIp("192.168.1.20"); },
         {233, 12, '1', '9', '2', '.', '1', '6', '8', '.', '1', '.', '2', '0'}},
        {"empty address", [] { return BuildRIp(""); }, {233, 0}},
        {"text message", [] { return BuildShMsg("hi all"); }, {232, 6, 'h', 'i', ' ', 'a', 'l', 'l'}},
        {"announcement every 15 minutes", [] { return BuildRAdvOn(15); }, {130, 15}},
        {"announcement interval 255", [] { return BuildRAdvOn(255); }, {130, 255}},
        {"file adv.ad with 100 bytes: N = 107, 112 bytes in all",
         [&] { return BuildRFile("adv.ad", fileData); },
         Cat({{231, 107, 0, 0, 0, 6}, Text("adv.ad"), fileData})},
        {"file N above one byte is little-endian: 1 + 1 + 300 = 0x012E",
         [&] { return BuildRFile("x", longData); }, Cat({{231, 0x2E, 0x01, 0, 0, 1, 'x'}, longData})},
        {"file with an empty name and no data: N = 1", [] { return BuildRFile("", {}); },
         {231, 1, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.build(), row.expected);
    }
    // Checks the 112 total directly, apart from the table's byte-by-byte comparison.
    EXPECT_EQ(BuildRFile("adv.ad", fileData).size(), 112u);
}

// Refusal is an empty result, hence the size 0. Text is accepted up to 255 characters: 1 code + 1
// length + 255 = 257. An empty name with 114687 data bytes gives N = 1 + 114687 = 114688 and 1 + 4
// + 114688 = 114693 bytes. One more data byte makes N 114689, which is refused.
TEST(MessageBuilders, RefuseInputThatDoesNotFitTheLayout) {
    const std::string text255(255, 'a'), text256(256, 'a');
    const struct {
        const char* name;
        std::function<Bytes()> build;
        size_t expectedSize;  // 0: refused
    } rows[] = {
        {"nick of 2 characters", [] { return BuildNicpass("07", "12345678"); }, 0},
        {"nick of 4 characters", [] { return BuildNicpass("0071", "12345678"); }, 0},
        {"password of 7 characters", [] { return BuildNicpass("007", "1234567"); }, 0},
        {"password of 9 characters", [] { return BuildNicpass("007", "123456789"); }, 0},
        {"no password given", [] { return BuildUdpHello("007", ""); }, 0},
        {"text of 255 characters", [&] { return BuildShMsg(text255); }, 257},
        {"text of 256 characters", [&] { return BuildShMsg(text256); }, 0},
        {"address of 256 characters", [&] { return BuildRIp(text256); }, 0},
        {"R_FILE name of 256 characters", [&] { return BuildRFile(text256, Counting(1)); }, 0},
        {"R_FILE with N = 114688", [] { return BuildRFile("", Bytes(114687)); }, 114693},
        {"R_FILE with N = 114689", [] { return BuildRFile("", Bytes(114688)); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.build().size(), row.expectedSize);
    }
}

// ---- login parsers ----

struct LoginRow {
    const char* name;
    Bytes input;
    std::optional<NicpassFields> expected;
};

// ASSERT_EQ returns from this helper on a mismatch, so got is dereferenced only when both sides
// hold a value.
void ExpectLogin(const std::optional<NicpassFields>& got, const std::optional<NicpassFields>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_EQ(got->Nick, want->Nick);
    EXPECT_EQ(got->Password, want->Password);
}

// Takes the bytes by value and patches the copy, so a row never changes the shared hello. at()
// throws on an offset past the end.
Bytes With(Bytes bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// Offsets below count from the code byte 75.
TEST(LoginParsers, TcpLoginNeedsItsCodeAndAllBytesAndTakesTheTextUpToTheFirstZero) {
    // With the code at offset 0, the nick takes offsets 1-3, the password 4-11, the blanks 12-15
    // and the second nick 16-18. The rows expect the text from offset 1 to end at the first zero
    // and to be split into nick and password. A zero at offset 2 therefore yields nick "0" and an
    // empty password. A zero in the blanks or a changed second nick changes nothing. Trailing
    // bytes after the 19 are ignored.
    const Bytes hello = HelloFixture("007", "Kx7#pQ2z");
    const LoginRow rows[] = {
        {"whole message", hello, NicpassFields{"007", "Kx7#pQ2z"}},
        {"followed by the next message", Cat({hello, {19}}), NicpassFields{"007", "Kx7#pQ2z"}},
        {"18 bytes are short", Bytes(hello.begin(), hello.end() - 1), std::nullopt},
        {"the code alone", {75}, std::nullopt},
        {"nothing arrived", {}, std::nullopt},
        {"another code", With(hello, 0, 76), std::nullopt},
        {"password cut by zero after 3 characters", With(hello, 7, 0), NicpassFields{"007", "Kx7"}},
        {"zero in the nick leaves no password", With(hello, 2, 0), NicpassFields{"0", ""}},
        {"zero at the first byte gives empty texts", With(hello, 1, 0), NicpassFields{"", ""}},
        {"zero in the blanks leaves both whole", With(hello, 13, 0), NicpassFields{"007", "Kx7#pQ2z"}},
        {"second nick is not consulted", With(hello, 18, 'X'), NicpassFields{"007", "Kx7#pQ2z"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectLogin(ParseNicpass(row.input.data(), row.input.size()), row.expected);
    }
}

TEST(LoginParsers, HelloDatagramIsExactly19BytesWithThePasswordAt4To11) {
    // Unlike the TCP login, any size but 19 is refused, even with one extra byte. The first byte
    // is not checked as a code: a 1 there is accepted. A zero there empties both texts.
    const Bytes hello = HelloFixture("007", "Kx7#pQ2z");
    const LoginRow rows[] = {
        {"whole hello", hello, NicpassFields{"007", "Kx7#pQ2z"}},
        {"18 bytes are dropped", Bytes(hello.begin(), hello.end() - 1), std::nullopt},
        {"20 bytes are dropped", Cat({hello, {0}}), std::nullopt},
        {"empty datagram is dropped", {}, std::nullopt},
        {"zero at offset 7 cuts the password", With(hello, 7, 0), NicpassFields{"007", "Kx7"}},
        {"zero at offset 4 empties the password", With(hello, 4, 0), NicpassFields{"007", ""}},
        {"zero at offset 2 ends the text in the nick", With(hello, 2, 0), NicpassFields{"0", ""}},
        {"zero at offset 0 empties both", With(hello, 0, 0), NicpassFields{"", ""}},
        {"zero at offset 12 leaves the password whole", With(hello, 12, 0),
         NicpassFields{"007", "Kx7#pQ2z"}},
        {"only the length marks a hello", With(hello, 0, 1), NicpassFields{"007", "Kx7#pQ2z"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectLogin(ParseUdpHello(row.input.data(), row.input.size()), row.expected);
    }
}

// ---- length-prefixed texts and the announcement flag ----

using TextParser = std::optional<std::string> (*)(const uint8_t*, size_t);

struct TextRow {
    const char* name;
    TextParser parse;
    Bytes input;
    std::optional<std::string> expected;
};

TEST(TextParsers, ReadTheLengthByteAndExactlyThatManyCharacters) {
    // Each text is [code][length][characters]. The parser needs all the length's characters,
    // ignores bytes after them and refuses the other message's code. 233 is the address and 232 is
    // the text message.
    const Bytes address = Cat({{233, 12}, Text("192.168.1.20")});
    const TextRow rows[] = {
        {"address", ParseRIp, address, "192.168.1.20"},
        {"address followed by the next message", ParseRIp, Cat({address, {255}}), "192.168.1.20"},
        {"address one character short", ParseRIp, Bytes(address.begin(), address.end() - 1),
         std::nullopt},
        {"length byte missing", ParseRIp, {233}, std::nullopt},
        {"nothing at all", ParseRIp, {}, std::nullopt},
        {"empty address", ParseRIp, {233, 0}, ""},
        {"address parser refuses a text message", ParseRIp, {232, 1, 'a'}, std::nullopt},
        {"text message", ParseShMsg, Cat({{232, 5}, Text("hello")}), "hello"},
        {"text keeps a zero byte as a character", ParseShMsg, {232, 3, 'a', 0, 'b'},
         std::string("a\0b", 3)},
        {"text with the length byte 255 and all its bytes", ParseShMsg,
         Cat({{232, 255}, Bytes(255, 'z')}), std::string(255, 'z')},
        {"text with the length byte 255 and one byte short", ParseShMsg,
         Cat({{232, 255}, Bytes(254, 'z')}), std::nullopt},
        {"text parser refuses an address", ParseShMsg, {233, 1, 'a'}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.parse(row.input.data(), row.input.size()), row.expected);
    }
}

TEST(TextParsers, AnnouncementFlagIsExactlyTwoBytes) {
    // Code 130 must be followed by exactly one interval byte, and that byte is returned as given,
    // 0 included. A missing or extra byte, or code 131, is refused.
    const struct {
        const char* name;
        Bytes input;
        std::optional<uint8_t> expected;
    } rows[] = {
        {"interval 15", {130, 15}, 15},
        {"interval 0", {130, 0}, 0},
        {"code alone", {130}, std::nullopt},
        {"three bytes", {130, 15, 0}, std::nullopt},
        {"the flag off", {131, 15}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseRAdvOn(row.input.data(), row.input.size()), row.expected);
    }
}

// ---- the file frame ----

TEST(FileParsers, LengthFieldMustFitTheReceiveBuffer) {
    // The field is four bytes, least significant first. {0x00, 0xC0, 0x01, 0x00} reads as
    // 0x0001C000 = 114688, the largest N accepted, and raising its low byte to 0x01 makes 114689,
    // which is refused. 0 is refused. All-0xFF reads as -1 and a top byte of 0x80 is negative as
    // an int32, and both are refused. Fewer than four bytes are refused too.
    const struct {
        const char* name;
        Bytes field;
        std::optional<int32_t> expected;
    } rows[] = {
        {"N = 107", {107, 0, 0, 0}, 107},
        {"N = 1", {1, 0, 0, 0}, 1},
        {"N = 114688", {0x00, 0xC0, 0x01, 0x00}, 114688},
        {"N = 114689", {0x01, 0xC0, 0x01, 0x00}, std::nullopt},
        {"N = 0", {0, 0, 0, 0}, std::nullopt},
        {"N = -1", {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {"N = 0x80000000", {0, 0, 0, 0x80}, std::nullopt},
        {"three bytes", {107, 0, 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseRFileLength(row.field.data(), row.field.size()), row.expected);
    }
}

// When accepted is false the row expects nullopt. expectedName and expectedData are compared only
// for accepted rows.
struct FileRow {
    const char* name;
    Bytes input;
    bool accepted;
    std::string expectedName;
    Bytes expectedData;
};

void ExpectFile(const std::optional<RFileContent>& got, const FileRow& row) {
    ASSERT_EQ(got.has_value(), row.accepted);
    if (!got) return;
    EXPECT_EQ(got->Name, row.expectedName);
    EXPECT_EQ(got->Data, row.expectedData);
}

// The N bytes after the length field: [L][name][data].
TEST(FileParsers, BodyAsFarAsItArrived) {
    // The body is accepted once the L name bytes have arrived, even with no data yet. It is
    // refused while the name itself is short, including L = 255 with only 254 bytes. The name
    // stops at its first zero, but the data still begins after all L bytes. In the last row that
    // gives the name "adv" and the data {1, 2}.
    const Bytes data = Counting(100);
    const FileRow rows[] = {
        {"adv.ad with 100 bytes", Cat({{6}, Text("adv.ad"), data}), true, "adv.ad", data},
        {"data cut short: the name is still known", Cat({{6}, Text("adv.ad")}), true, "adv.ad", {}},
        {"name cut short", Cat({{6}, Text("adv")}), false, "", {}},
        {"nothing arrived", {}, false, "", {}},
        {"name length 255 with a short name", Cat({{255}, Bytes(254, 'n')}), false, "", {}},
        {"empty name", {0, 9, 8}, true, "", {9, 8}},
        {"name cut at a zero byte, data still after all L bytes", {6, 'a', 'd', 'v', 0, 'a', 'd', 1, 2}, true,
         "adv", {1, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectFile(ParseRFileBody(row.input.data(), row.input.size()), row);
    }
}

TEST(Parsers, NullInputIsRefused) {
    // Each size given here is large enough for a message of its kind, so the null pointer alone
    // must cause the refusal.
    EXPECT_FALSE(ParseNicpass(nullptr, 19));
    EXPECT_FALSE(ParseUdpHello(nullptr, 19));
    EXPECT_FALSE(ParseRIp(nullptr, 14));
    EXPECT_FALSE(ParseShMsg(nullptr, 2));
    EXPECT_FALSE(ParseRAdvOn(nullptr, 2));
    EXPECT_FALSE(ParseRFileLength(nullptr, 4));
    EXPECT_FALSE(ParseRFileBody(nullptr, 8));
}

}  // namespace
