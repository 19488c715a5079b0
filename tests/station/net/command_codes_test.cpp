/*
 * Checks the command table against a hand-written copy of the protocol's codes: the name of each
 * code, the message length that can be told from its first bytes, and which code each listed
 * reader handles. FindCommand looks up one code, CommandTable returns the whole table and sets its
 * count, ReceiverHandles answers per reader and code, and MessageLength sizes a message from
 * whatever bytes are at hand. MessageLength returns the whole length once it is known, 0 while
 * more bytes are needed and -1 for a message that cannot be valid. The last test walks a stored
 * reception using MessageLength alone, showing that the lengths chain from message to message.
 */
#include "station/net/command_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "station/net/message_limits.h"

namespace {

struct CodeRow {
    int code;
    const char* name;
    // Measured with a buffer holding only the code byte. Fixed-size codes give their full length
    // even then, such as 66 for R_SOUND.
    long lengthFromCodeAlone;  // whole message; 0 where a length prefix must be read first
};

// The protocol's code table, written out by hand.
const CodeRow KnownCodes[] = {
    {1, "R_SOUND", 66},
    {2, "R_SILENCE", 1},
    {3, "R_SILENCE_N", 3},
    {4, "R_SOUND_LAST", 66},
    {12, "R_COMMAND_ABON_PTT_ON", 1},
    {13, "R_COMMAND_ABON_PTT_OFF", 1},
    {14, "R_COMMAND_OUT_OFF", 1},
    {15, "R_COMMAND_OUT_ON", 1},
    {19, "R_COMMAND_ABON_PTT_ON_OK", 1},
    {20, "R_COMMAND_ABON_PTT_OFF_OK", 1},
    {21, "R_COMMAND_ABON_RX_ON", 1},
    {23, "R_COMMAND_F1", 1},
    {24, "R_COMMAND_F2", 1},
    {25, "R_COMMAND_F3", 1},
    {26, "R_COMMAND_F1_OK", 1},
    {27, "R_COMMAND_F2_OK", 1},
    {28, "R_COMMAND_F3_OK", 1},
    {29, "R_COMMAND_OUT_OFF_OK", 1},
    {30, "R_COMMAND_OUT_ON_OK", 1},
    {31, "R_COMMAND_CALL", 1},
    {70, "R_PING", 1},
    {71, "R_PING_OK", 1},
    {75, "NICPASS", 19},
    {76, "R_PASSWORD_OK", 1},
    {77, "R_PASSWORD_BAD", 1},
    {130, "R_ADV_ON", 2},
    {131, "R_ADV_OFF", 1},
    {132, "R_ADV_PLAY_ON", 1},
    {133, "R_ADV_PLAY_OFF", 1},
    {230, "R_FILE_NAME", 0},
    {231, "R_FILE", 0},
    {232, "SH_MSG", 0},
    {233, "R_IP", 0},
    {255, "R_FINISH", 1},
};

TEST(CommandTable, EveryCodeHasItsNameAndPayloadAndNoOtherCodeExists) {
    std::set<int> known;
    for (const auto& row : KnownCodes) {
        SCOPED_TRACE(row.name);
        known.insert(row.code);
        const CommandInfo* info = FindCommand(uint8_t(row.code));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Code, row.code);
        EXPECT_STREQ(info->Name, row.name);
        const uint8_t code = uint8_t(row.code);
        // One byte only: R_SOUND must answer 66 here although 65 bytes are missing, and R_FILE
        // must answer 0.
        EXPECT_EQ(MessageLength(&code, 1), row.lengthFromCodeAlone);
    }
    // All 256 byte values are tried, so a table entry missing from KnownCodes fails here.
    for (int code = 0; code < 256; ++code) {
        if (!known.count(code)) {
            EXPECT_EQ(FindCommand(uint8_t(code)), nullptr) << code;
        }
    }
    // The count also catches a second entry for a code already listed, which the lookups above
    // would not notice.
    size_t count = 0;
    CommandTable(count);
    EXPECT_EQ(count, std::size(KnownCodes));
}

// Both ends are included: Range(23, 31) gives nine codes, 23 through 31.
std::vector<int> Range(int first, int last) {
    std::vector<int> codes;
    for (int c = first; c <= last; ++c) codes.push_back(c);
    return codes;
}

std::vector<int> Join(std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct ReceiverRow {
    const char* name;
    CommandReceiver receiver;
    std::vector<int> codes;
};

// Every reader is checked against all 256 codes in both directions: a listed code must be handled
// and any other code must not be.
TEST(CommandTable, EachReceiverHandlesExactlyItsCodes) {
    const ReceiverRow rows[] = {
        {"server TCP reader", CommandReceiver::ServerTcpReader,
         Join({{1, 2, 4, 12, 13, 14, 15, 19, 20, 21}, Range(23, 31),
               {70, 75, 132, 133, 230, 231, 232, 255}})},
        {"client TCP reader", CommandReceiver::ClientTcpReader,
         Join({{1, 2, 4, 12, 13, 14, 15, 19, 20, 21}, Range(23, 31),
               {71, 132, 133, 231, 232, 233, 255}})},
        {"server UDP thread", CommandReceiver::ServerUdpThread, {1, 2, 4, 70, 130, 131, 255}},
        {"client UDP thread", CommandReceiver::ClientUdpThread, {1, 2, 4, 130, 131, 255}},
        {"recording file player", CommandReceiver::RFilePlayer, {1, 2, 4, 255}},
        {"replay of the last reception", CommandReceiver::RecBufferReplay, {1, 2, 255}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int code = 0; code < 256; ++code) {
            const bool listed = std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end();
            EXPECT_EQ(ReceiverHandles(row.receiver, uint8_t(code)), listed) << "code " << code;
        }
    }
}

struct LengthRow {
    const char* name;
    std::vector<uint8_t> bytes;
    long expected;
};

// The fill byte 0x55 (85) is no code in the table, so the filled bytes never look like a message
// head.
std::vector<uint8_t> WithFill(std::vector<uint8_t> head, size_t fill) {
    head.resize(head.size() + fill, 0x55);
    return head;
}

// R_FILE is code, 4-byte little-endian N, then N bytes, so 5 + N: 0x0133 gives 312. N is accepted
// up to 0x0001C000 (114688); 114689, 0 and 0xFFFFFFFF (read as negative) give -1. Three of the
// four N bytes give 0.
TEST(MessageLength, FollowsThePayloadRuleOfEachCode) {
    const LengthRow rows[] = {
        {"sound block: code and 65 bytes", WithFill({1}, 65), 66},
        {"last sound block", WithFill({4}, 65), 66},
        {"sound block length is known from the code alone", {1}, 66},
        {"silence is the code alone", {2}, 1},
        {"reserved silence run carries a 16-bit count", {3, 10, 0}, 3},
        {"finish is the code alone", {255, 1, 2}, 1},
        {"login: code and 18 bytes", {75}, 19},
        {"announcement flag with its interval", {130, 15}, 2},
        {"address: code, length, 12 characters", WithFill({233, 12}, 12), 14},
        {"text with length 0", {232, 0}, 2},
        {"length byte not yet there", {232}, 0},
        {"file frame N = 107", WithFill({231, 107, 0, 0, 0}, 107), 112},
        {"file frame N = 0x0133 little-endian", {231, 0x33, 0x01, 0, 0}, 5 + 0x133},
        {"file frame N at the receive buffer size", {231, 0x00, 0xC0, 0x01, 0x00}, 5 + 114688},
        {"file frame N one past the receive buffer", {231, 0x01, 0xC0, 0x01, 0x00}, -1},
        {"file frame N = 0", {231, 0, 0, 0, 0}, -1},
        {"file frame N negative", {231, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"file frame N not complete", {231, 107, 0, 0}, 0},
        {"code outside the table", {5, 1, 2}, -1},
        {"nothing at hand", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MessageLength(row.bytes.data(), row.bytes.size()), row.expected);
    }
}

// 66 + 1 + 66 + 1 = 134 bytes.
TEST(MessageLength, WalksAStoredReceptionMessageByMessage) {
    // [R_SOUND][block] [R_SILENCE] [R_SOUND][block] [R_FINISH], as a reception is stored.
    std::vector<uint8_t> stream = WithFill({1}, 65);
    stream.push_back(2);
    auto second = WithFill({1}, 65);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.push_back(255);

    std::vector<uint8_t> codes;
    size_t at = 0;
    while (at < stream.size()) {
        const long length = MessageLength(stream.data() + at, stream.size() - at);
        // Stops the walk on 0 or -1: 0 would repeat at the same offset forever, and -1 cast to
        // size_t would throw the offset far past the end.
        ASSERT_GT(length, 0);
        codes.push_back(stream[at]);
        at += size_t(length);
    }
    // The last length has to land exactly on the end, with no bytes left over or overrun.
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(codes, (std::vector<uint8_t>{1, 2, 1, 255}));
}

}  // namespace
